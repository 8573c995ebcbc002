// A stress battery through the module's entry points, as a host drives it: every sample rate and
// block length a host may use (and a length changing every call), hostile input, random
// automation of every parameter from a second thread, state chunks saved and restored from a
// third, and the editor painting on a fourth while audio renders. Every output sample must be
// finite and every parameter within its range; the sanitizer builds add "no report".
//
// It runs for OVELLE_STRESS_SECONDS seconds (default 3), spread over all the combinations; the
// seed it prints can be given back through OVELLE_STRESS_SEED to repeat a run.
#include "host/ModuleHost.h"
#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/aax/AAX_NativeParent.h"
#include "platform/aax/AAX_StateChunk.h"
#include "tests/module/ModuleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRates[] = {8000, 22050, 44100, 48000, 96000, 192000, 384000};
// 0: a different length every call.
constexpr int kBlocks[] = {1, 17, 64, 512, 4096, 8192, 0};
constexpr int kMaxBlock = 8192;

double StressSeconds()
{
    const char* text = std::getenv("OVELLE_STRESS_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? s : 3.0;
}

// Input a host may hand over: music-like noise, with non-finite, huge and denormal samples
// scattered through it or filling whole blocks.
class HostileInput
{
public:
    explicit HostileInput(uint32_t seed) : mRandom(seed) {}

    void Fill(float* out, int frames)
    {
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  1e30f,
                                  -1e30f,
                                  std::numeric_limits<float>::max(),
                                  1e-40f,
                                  -1e-42f,
                                  std::numeric_limits<float>::denorm_min()};
        const int n = int(std::size(specials));
        const int mode = Pick(8);
        for (int i = 0; i < frames; ++i)
        {
            float v = float(mUniform(mRandom));
            if (mode == 0)
                v = specials[Pick(n)]; // a whole block of them
            else if (mode == 1 && Pick(64) == 0)
                v = specials[Pick(n)];
            else if (mode == 2)
                v = 0.0f; // silence, so what the loop holds decays into denormals
            out[i] = v;
        }
    }

private:
    int Pick(int n) { return int(mRandom() % uint32_t(n)); }

    std::mt19937 mRandom;
    std::uniform_real_distribution<double> mUniform{-1.0, 1.0};
};

struct ParameterView
{
    std::string id;
    std::string name;
    double min = 0.0;
    double max = 0.0;
};

std::vector<ParameterView> Parameters(ovelle::Instance& inst)
{
    std::vector<ParameterView> all;
    for (int32_t i = 0; i < inst.Parameters().GetNumberOfParameters(); ++i)
    {
        const AAX_IParameter* p = inst.Parameters().GetParameter(i);
        all.push_back({p->Identifier(), p->Name(), p->MinimumAsDouble(), p->MaximumAsDouble()});
    }
    return all;
}

// Random host automation of every parameter, the bypass included, until told to stop. Most
// values are uniform; some are the ends of the range, and some are values a broken host might
// send, which must be refused or clamped.
void Automate(ovelle::Instance* inst, const std::vector<ParameterView>* params, uint32_t seed,
              const std::atomic<bool>* stop)
{
    std::mt19937 random(seed);
    const double odd[] = {
        0.0, 1.0, -1.0, 2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300};
    while (!stop->load(std::memory_order_relaxed))
    {
        const ParameterView& p = (*params)[random() % params->size()];
        double v = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        if (random() % 8 == 0)
            v = odd[random() % std::size(odd)];
        // The bypass mostly stays off, so the effect is what gets rendered.
        if (p.name == "Master Bypass")
            inst->SetBypass(random() % 4 == 0);
        else
            inst->SetParameter(p.id, v);
        std::this_thread::yield();
    }
}

// What a session does while audio plays: saves the state chunk, checks every value in it against
// its parameter's range, and now and then restores an earlier one. Counts what went wrong.
struct Session
{
    std::atomic<long> faults{0};
    std::mutex lock;
    std::string first;

    void Fault(const std::string& what)
    {
        if (faults.fetch_add(1) == 0)
        {
            std::lock_guard<std::mutex> hold(lock);
            first = what;
        }
    }

    void Run(ovelle::Instance* inst, uint32_t seed, const std::atomic<bool>* stop)
    {
        std::mt19937 random(seed);
        AAX_CEffectParameters& params = inst->Parameters();
        int32_t count = 0;
        AAX_CTypeID id = 0;
        if (params.StateChunkCount(&count) != AAX_SUCCESS || count < 1 || params.StateChunkIdAt(0, &id) != AAX_SUCCESS)
            return Fault("no state chunk");
        std::vector<uint8_t> kept;
        while (!stop->load(std::memory_order_relaxed))
        {
            uint32_t size = 0;
            if (params.StateChunkSize(id, &size) != AAX_SUCCESS)
                return Fault("no chunk size");
            std::vector<uint8_t> record(AAX_kChunkDataOffset + size, 0);
            AAX_SetChunkId(record.data(), id);
            if (params.CopyStateChunk(id, record.data(), uint32_t(record.size())) != AAX_SUCCESS)
                return Fault("chunk not copied");
            CheckValues(params, record);
            if (kept.empty() || random() % 3 == 0)
                kept = record;
            if (random() % 2 == 0 && params.ApplyStateChunk(id, kept.data(), uint32_t(kept.size())) != AAX_SUCCESS)
                Fault("a saved chunk was refused");
            std::this_thread::yield();
        }
    }

    // The block is a count and one double per parameter, in host identifier order "1", "2", ...
    void CheckValues(AAX_CEffectParameters& params, const std::vector<uint8_t>& record)
    {
        const int32_t size = AAX_ChunkDataSize(record.data());
        const uint8_t* data = AAX_ChunkData(record.data());
        int32_t n = 0;
        if (size < 4)
            return Fault("chunk too short");
        std::memcpy(&n, data, 4);
        if (n < 1 || 4 + 8 * int64_t(n) > size)
            return Fault("chunk count " + std::to_string(n));
        for (int32_t i = 0; i < n; ++i)
        {
            double v = 0.0;
            std::memcpy(&v, data + 4 + 8 * i, 8);
            const AAX_IParameter* p = params.GetParameterByID(std::to_string(i + 1).c_str());
            if (!p)
                return Fault("no parameter " + std::to_string(i + 1));
            if (!(v >= p->MinimumAsDouble() && v <= p->MaximumAsDouble()))
                Fault(p->Name() + " = " + std::to_string(v) + " in a saved chunk");
        }
    }
};

// What a host's editor thread does meanwhile: creates the editor object through the editor
// factory, binds it to the instance and opens its view on an offscreen parent, where the view
// keeps painting what the other threads change; now and then it moves the view to another
// parent, as a host does when its window is hidden and shown. The view is removed and the
// editor object released before the instance goes.
struct EditorHost
{
    struct Offscreen
    {
        explicit Offscreen(int w, int h) : pixels(size_t(w) * size_t(h))
        {
            parent.kind = AAX_NativeParent::kOffscreen;
            parent.pixels = pixels.data();
            parent.width = parent.stride = w;
            parent.height = h;
        }
        std::vector<uint32_t> pixels;
        AAX_NativeParent parent;
    };

    std::atomic<uint64_t> frames{0};
    std::atomic<bool> firstFrame{false};
    int opened = 0;
    std::string fault;

    void Run(const AAX_CRecordingEffect& effect, ovelle::Instance* inst, uint32_t seed, const std::atomic<bool>* stop)
    {
        std::mt19937 random(seed);
        const AAX_CFactoryCallback factory = effect.FindFactory(AAX_kFactoryGUI);
        auto* gui = factory ? static_cast<AAX_CEffectGUI*>(factory()) : nullptr;
        if (!gui)
        {
            fault = "no editor object";
            firstFrame.store(true);
            return;
        }
        int32_t w = 0, h = 0;
        if (gui->Initialize(&inst->Parameters()) != AAX_SUCCESS || gui->GetViewSize(&w, &h) != AAX_SUCCESS || w <= 0 ||
            h <= 0)
            fault = "the editor refused its instance";
        std::unique_ptr<Offscreen> screens[2];
        for (auto& screen : screens)
            screen = std::make_unique<Offscreen>(std::max(w, 1), std::max(h, 1));
        while (fault.empty() && !stop->load(std::memory_order_relaxed))
        {
            AAX_NativeParent& parent = screens[opened % 2]->parent;
            if (gui->SetViewContainer(&parent) != AAX_SUCCESS)
            {
                fault = "the view did not open";
                break;
            }
            ++opened;
            // A few ticks of painting, then (mostly) on to the other parent.
            const uint64_t before = parent.frames.load(std::memory_order_acquire);
            const uint64_t ticks = 1 + random() % 6;
            uint64_t shown = 0;
            while (!stop->load(std::memory_order_relaxed) && shown < ticks)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                shown = parent.frames.load(std::memory_order_acquire) - before;
                if (shown > 0)
                    firstFrame.store(true);
            }
            frames.fetch_add(shown);
            if (random() % 4 != 0 && gui->SetViewContainer(nullptr) != AAX_SUCCESS)
                fault = "the view did not close";
        }
        if (gui->SetViewContainer(nullptr) != AAX_SUCCESS)
            fault = "the view did not close";
        gui->Release();
        firstFrame.store(true);
    }
};

struct Combination
{
    int rate;
    int block; // 0: changing
    int channels;
};

// Renders one combination for `seconds` (at least a few blocks) with automation running.
void RunCombination(const Combination& c, double seconds, uint32_t seed)
{
    SCOPED_TRACE("rate " + std::to_string(c.rate) + ", block " +
                 (c.block ? std::to_string(c.block) : std::string("changing")) + ", channels " +
                 std::to_string(c.channels));
    ovelle::Module& module = TheModule();
    const AAX_CRecordingComponent* component = module.ComponentForChannels(c.channels);
    ASSERT_NE(component, nullptr);
    std::string error;
    auto inst = ovelle::Instance::Create(*module.Effect(), *component, double(c.rate), &error);
    ASSERT_TRUE(inst) << error;
    inst->Transport().SetTempo(40.0 + double(seed % 200));
    inst->Transport().SetPlaying(seed % 2 == 0);

    const std::vector<ParameterView> params = Parameters(*inst);
    std::atomic<bool> stop{false};
    std::thread automation(Automate, inst.get(), &params, seed * 7919u + 1u, &stop);
    Session session;
    std::thread chunks([&] { session.Run(inst.get(), seed * 104729u + 3u, &stop); });
    EditorHost editor;
    std::thread view([&] { editor.Run(*module.Effect(), inst.get(), seed * 15485863u + 5u, &stop); });

    HostileInput input(seed);
    std::mt19937 lengths(seed + 17u);
    std::vector<std::vector<float>> in(size_t(c.channels), std::vector<float>(kMaxBlock)),
        out(size_t(c.channels), std::vector<float>(kMaxBlock));
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        inPtrs.push_back(in[size_t(ch)].data());
        outPtrs.push_back(out[size_t(ch)].data());
    }

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    long blocks = 0, bad = 0;
    std::string firstBad;
    // Audio goes on at least until the editor has shown a frame, so that painting meets it.
    for (; blocks < 4 || Clock::now() < end || !editor.firstFrame.load(std::memory_order_acquire); ++blocks)
    {
        const int frames = c.block ? c.block : int(1 + lengths() % kMaxBlock);
        for (int ch = 0; ch < c.channels; ++ch)
            input.Fill(in[size_t(ch)].data(), frames);
        inst->Render(inPtrs.data(), outPtrs.data(), frames);
        // A bypassed block hands the host's own samples back, whatever they are.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                if (!std::isfinite(out[size_t(ch)][size_t(i)]) &&
                    std::memcmp(&out[size_t(ch)][size_t(i)], &in[size_t(ch)][size_t(i)], sizeof(float)) != 0 &&
                    bad++ == 0)
                    firstBad = "block " + std::to_string(blocks) + " channel " + std::to_string(ch) + " frame " +
                               std::to_string(i) + ": " + std::to_string(out[size_t(ch)][size_t(i)]);
    }
    stop.store(true);
    automation.join();
    chunks.join();
    view.join();

    EXPECT_EQ(bad, 0) << "non-finite output samples over " << blocks << " blocks; first at " << firstBad;
    EXPECT_EQ(inst->FailedRenders(), 0);
    EXPECT_EQ(session.faults.load(), 0) << session.first;
    EXPECT_EQ(editor.fault, "");
    EXPECT_GT(editor.frames.load(), 0u) << "the editor showed no frame over " << editor.opened << " openings";
    for (int32_t i = 0; i < inst->Parameters().GetNumberOfParameters(); ++i)
    {
        const AAX_IParameter* p = inst->Parameters().GetParameter(i);
        const double v = p->ValueAsDouble(), n = p->GetNormalizedValue();
        EXPECT_TRUE(std::isfinite(v) && v >= p->MinimumAsDouble() && v <= p->MaximumAsDouble())
            << p->Name() << " = " << v;
        EXPECT_TRUE(n >= 0.0 && n <= 1.0) << p->Name() << " normalised " << n;
    }
}

TEST(StressBattery, EveryRateAndBlockLengthWithAutomationAndHostileInput)
{
    std::vector<Combination> all;
    for (const int rate : kRates)
        for (const int block : kBlocks)
            all.push_back({rate, block, 2});
    // The mono configuration: the engine still runs in stereo with a silent right input.
    for (const int rate : {8000, 48000, 384000})
        all.push_back({rate, 0, 1});

    const double seconds = StressSeconds();
    const char* given = std::getenv("OVELLE_STRESS_SEED");
    const uint32_t seed = given ? uint32_t(std::strtoul(given, nullptr, 10)) : uint32_t(std::random_device{}());
    RecordProperty("seed", std::to_string(seed));
    std::printf("stress battery: %.1f s over %zu combinations, seed %u\n", seconds, all.size(), seed);
    for (size_t k = 0; k < all.size(); ++k)
    {
        RunCombination(all[k], seconds / double(all.size()), seed + uint32_t(k));
        if (HasFatalFailure())
            return;
    }
}

} // namespace
