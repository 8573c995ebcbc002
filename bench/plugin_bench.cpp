// The full render path (float in, wrapper, plug-in, engine, float out) next to the engine
// alone, on 512-frame stereo blocks of the default settings. Reported per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/OvellePlus.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_RenderContext.h"
#include "platform/common/DenormalGuard.h"
#include "platform/iplug/IPlugAAXDescribe.h"
#include "plugin/BriskoOvellePlus.h"

namespace
{
// Block length for both benchmarks: buffers are sized to it and the counters multiply iterations
// by it.
constexpr int kFrames = 512;
constexpr double kRate = 44100.0;

// Both vectors must hold kFrames samples; left steps 0.031 radians per sample, right 0.017,
// amplitude 0.5, the same block every call.
void FillSignal(std::vector<float>& l, std::vector<float>& r)
{
    for (int i = 0; i < kFrames; ++i)
    {
        l[i] = static_cast<float>(0.5 * std::sin(0.031 * i));
        r[i] = static_cast<float>(0.5 * std::sin(0.017 * i));
    }
}

// The plug-in is set up as a host would, and the context points at the float buffers, length,
// transport and parameter object; each iteration renders the same input.
void BM_RenderPath(benchmark::State& state)
{
    AAX_CController controller(static_cast<float>(kRate), AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo);
    BriskoOvellePlus* plug = CreatePluginInstance();
    plug->Initialize(&controller, nullptr);
    unsigned char privateData[8] = {};
    plug->ResetFieldData(AAX_kFieldParametersObject, privateData, sizeof privateData);

    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    FillSignal(inL, inR);
    const float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    int32_t length = kFrames;
    AAX_CTransport transport;
    transport.SetPlaying(true);
    AAX_RenderContext context;
    context.audioInputs = ins;
    context.audioOutputs = outs;
    context.bufferLength = &length;
    context.transport = &transport;
    context.parametersObject = privateData;
    // AlgorithmRender takes a range; contexts + 1 ends it after one context.
    AAX_RenderContext* contexts[1] = {&context};

    for (auto _ : state)
    {
        AlgorithmRender(contexts, contexts + 1);
        transport.Advance(kFrames, kRate);
        benchmark::DoNotOptimize(outL.data());
    }
    // kIsRate divides frames by elapsed time and kInvert flips that to seconds per frame: 2000
    // iterations of 512 frames in 10 ms give about 9.8 ns.
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    plug->Release();
}
BENCHMARK(BM_RenderPath);

void BM_EngineAlone(benchmark::State& state)
{
    // The settings a fresh instance gives the engine, without the plug-in around it.
    OvellePlus engine;
    engine.SetSampleRate(static_cast<int>(kRate));
    engine.SetOversampling(1);
    engine.ResetFilters();
    // Sized for the kFrames frames each ProcessBlock call below is given.
    engine.ReserveBlock(kFrames);
    engine.SetHighPassCutoff(200.0);
    engine.SetLowPassCutoff(12000.0);
    engine.SetMix(0.5);
    engine.delayTime[0] = 0.05;
    engine.delayTime[1] = 0.1;
    engine.SetTempo(120.0);
    engine.SetLfoDivision(4, 0);
    engine.SetLfoDivision(4, 1);

    std::vector<float> inL(kFrames), inR(kFrames);
    FillSignal(inL, inR);
    // Interleaved stereo: frame i keeps left at 2i and right at 2i + 1.
    std::vector<double> frames(2 * kFrames);
    for (auto _ : state)
    {
        // Scoped to one iteration, so it is set once per block.
        DenormalGuard flush; // as the render path sets it per block
        // ProcessBlock gets only this buffer, so the input is interleaved afresh every block, and
        // that copy is timed.
        for (int i = 0; i < kFrames; ++i)
        {
            frames[2 * i] = inL[i];
            frames[2 * i + 1] = inR[i];
        }
        engine.ProcessBlock(frames.data(), kFrames);
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineAlone);
} // namespace

BENCHMARK_MAIN();
