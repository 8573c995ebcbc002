// Cost of the delay engine per stereo frame through the real block path (ProcessBlock), at the
// host rates the plug-in meets, with a bare stereo feedback delay as the floor.
//
// Counters: per_frame (time per stereo frame, shown in ns) and realtime_factor (seconds of audio
// processed per second of work, on one core).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "engine/OvellePlus.h"

namespace
{

constexpr int kBlockFrames = 512;

std::vector<double> NoiseBlock(int frames)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<double> sample(-0.5, 0.5);
    std::vector<double> block(static_cast<std::size_t>(frames) * 2);
    for (double& x : block)
    {
        x = sample(random);
    }
    return block;
}

void SetCounters(benchmark::State& state, int rate)
{
    const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
    // Seconds per frame: printed with an SI prefix, so nanoseconds read as "n".
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

// Both LFOs on time and feedback of both lines, distortion 50 %, 12-bit A/D, Dynamic mode,
// high-pass 200 Hz, low-pass 12 kHz.
void EverythingOn(OvellePlus& engine)
{
    engine.delayTime[0] = 0.075;
    engine.delayTime[1] = 0.1;
    engine.feedback[0] = 0.5;
    engine.feedback[1] = 0.5;
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        for (int c = 0; c < 2; ++c)
        {
            engine.timeModDepth[lfo][c] = 0.002;
            engine.feedbackModDepth[lfo][c] = 0.5;
        }
    }
    engine.SetLfoFrequency(1.5, 0);
    engine.SetLfoFrequency(0.4, 1);
    engine.lfoWaveform[0] = 0; // sine
    engine.lfoWaveform[1] = 1; // triangle
    engine.feedbackDrive = 0.5 * 5.0 + 1.0;
    engine.adEmulation = true;
    engine.adLevels = 4095;
    engine.dynamicMode = true;
    engine.SetHighPassCutoff(200.0);
    engine.SetLowPassCutoff(12000.0);
}

void RunEngine(benchmark::State& state, bool everythingOn, double hostileLevel = 0.0)
{
    const int rate = static_cast<int>(state.range(0));
    auto engine = std::make_unique<OvellePlus>();
    engine->SetSampleRate(rate);
    engine->SetOversampling(1);
    engine->ResetFilters();
    engine->ReserveBlock(kBlockFrames);
    if (everythingOn)
    {
        EverythingOn(*engine);
    }
    std::vector<double> input = NoiseBlock(kBlockFrames);
    if (hostileLevel != 0.0)
    {
        for (double& x : input)
        {
            x = x < 0.0 ? -hostileLevel : hostileLevel;
        }
    }
    std::vector<double> block(input.size());
    for (auto _ : state)
    {
        block = input;
        engine->ProcessBlock(block.data(), kBlockFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, rate);
}

void BM_EngineDefaults(benchmark::State& state)
{
    RunEngine(state, false);
}

void BM_EngineEverythingOn(benchmark::State& state)
{
    RunEngine(state, true);
}

// Every sample far beyond what a host can take, in Dynamic mode: every frame's write is out of
// range, so the lines are cleared frame after frame. That must cost about as much as music.
void BM_EngineHostileInput(benchmark::State& state)
{
    RunEngine(state, true, 1e30);
}

// The floor: two 500 ms lines with plain feedback, nothing else.
void BM_BareFeedbackDelay(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int length = rate / 2;
    std::vector<double> left(static_cast<std::size_t>(length), 0.0);
    std::vector<double> right(static_cast<std::size_t>(length), 0.0);
    int write = 0;
    const double amount = 0.5;
    const std::vector<double> input = NoiseBlock(kBlockFrames);
    std::vector<double> block(input.size());
    for (auto _ : state)
    {
        block = input;
        for (int f = 0; f < kBlockFrames; ++f)
        {
            double* frame = block.data() + static_cast<std::ptrdiff_t>(f) * 2;
            const double l = left[static_cast<std::size_t>(write)];
            const double r = right[static_cast<std::size_t>(write)];
            left[static_cast<std::size_t>(write)] = frame[0] + amount * l;
            right[static_cast<std::size_t>(write)] = frame[1] + amount * r;
            write = write + 1 == length ? 0 : write + 1;
            frame[0] = l;
            frame[1] = r;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, rate);
}

} // namespace

BENCHMARK(BM_EngineDefaults)->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(BM_EngineEverythingOn)->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(BM_EngineHostileInput)->Arg(44100)->Arg(96000);
BENCHMARK(BM_BareFeedbackDelay)->Arg(44100)->Arg(48000)->Arg(96000);

BENCHMARK_MAIN();
