#include "engine/AudioProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "engine/EngineUnits.h"
#include "engine/LanePair.h"
#include "platform/common/DenormalGuard.h"

namespace
{

constexpr int kResamplingOrder = 6;
constexpr double kResamplingStopBandDb = 9.0;

// Frames wider than this are not processed; nothing in the system comes near it.
constexpr int kMaxChannels = 64;
// Upper bound on reserved scratch, in doubles (128 MiB); longer blocks run in chunks.
constexpr std::size_t kMaxScratchSamples = std::size_t{1} << 24;

// Runs one of the two-channel resampling filters over `frameCount` frames of `width` samples.
// Only stereo frames match the filter's layout; other widths filter their first one or two
// samples a sample at a time.
void RunResampler(Dsp::ChebyIILowPass<6, 2>& filter, double* frames, int frameCount, int width)
{
    if (width == 2)
    {
        filter.FilterFramesSmoothed(frameCount, frames, 0);
        return;
    }
    const int filtered = std::min(width, 2);
    for (int i = 0; i < frameCount; ++i)
    {
        double* frame = frames + static_cast<std::ptrdiff_t>(i) * width;
        for (int ch = 0; ch < filtered; ++ch)
            frame[ch] = filter.ProcessSample(frame[ch], ch);
    }
}

} // namespace

void AudioProcessor::SetOversampling(int factor)
{
    oversampling = factor > 0 ? factor : 1;
    DesignResamplingFilters();
    PrepareForRate();
}

void AudioProcessor::SetInputGainDb(double db)
{
    inputGain = DbToGain(db);
}

void AudioProcessor::SetMix(double wet)
{
    mix = wet;
}

void AudioProcessor::SetOutputGainDb(double db)
{
    outputGain = DbToGain(db);
}

void AudioProcessor::ResetFilters()
{
    upsampleFilter.ResetStages();
    decimationFilter.ResetStages();
    DesignResamplingFilters();
}

void AudioProcessor::SetSampleRate(int hz)
{
    sampleRate = hz;
}

void AudioProcessor::SetChannelCount(int count)
{
    channels = static_cast<double>(count);
}

void AudioProcessor::DesignResamplingFilters()
{
    // The host's half rate as a fraction of the oversampled rate, 0.5 / k. The product is formed
    // wide so that no factor can overflow it; a rate of 0 gives NaN, which the kit refuses.
    const int64_t oversampledRate = static_cast<int64_t>(oversampling) * sampleRate;
    const double cutoff = sampleRate * 0.5 / static_cast<double>(oversampledRate);
    const Dsp::DesignRecord record{kResamplingOrder, 1.0, cutoff, kResamplingStopBandDb};
    upsampleFilter.Design(record);
    decimationFilter.Design(record);
}

int AudioProcessor::SamplesPerFrame() const
{
    // Written as a field too, so it may hold anything; counts outside 1..kMaxChannels are not
    // processed at all.
    if (!(channels >= 1.0 && channels <= kMaxChannels))
        return 0;
    return static_cast<int>(channels);
}

void AudioProcessor::ReserveBlock(int maxFrames)
{
    const int width = SamplesPerFrame();
    if (maxFrames <= 0 || width == 0)
        return;
    const std::size_t factor = static_cast<std::size_t>(std::max(oversampling, 1));
    const std::size_t buffers = factor >= 2 ? 2 : 1;
    const std::size_t perFrame = buffers * factor * static_cast<std::size_t>(width);
    std::size_t needed = kMaxScratchSamples;
    if (static_cast<std::size_t>(maxFrames) <= kMaxScratchSamples / perFrame)
        needed = perFrame * static_cast<std::size_t>(maxFrames);
    if (needed <= scratch_.size())
        return;
    try
    {
        std::vector<double> fresh(needed);
        scratch_.swap(fresh);
    }
    catch (const std::bad_alloc&)
    {
        // Keep what we had: blocks then run in smaller chunks.
    }
}

void AudioProcessor::ProcessBlock(double* frames, int frameCount)
{
    const int width = SamplesPerFrame();
    if (width == 0 || frameCount < 0)
        return;
    DenormalGuard denormals;

    const bool reserved = scratch_.size() >= static_cast<std::size_t>(kFallbackSamples);
    double* store = reserved ? scratch_.data() : fallback_;
    const std::size_t capacity = reserved ? scratch_.size() : static_cast<std::size_t>(kFallbackSamples);
    const std::size_t factor = static_cast<std::size_t>(std::max(oversampling, 1));
    const std::size_t perBuffer = capacity / (factor >= 2 ? 2 : 1);
    const std::size_t perFrame = factor * static_cast<std::size_t>(width);
    // The effect is per frame and every filter carries its history, so chunks give exactly the
    // output of the whole block.
    const std::size_t chunk = std::min(perBuffer / perFrame, static_cast<std::size_t>(INT_MAX) / perFrame);
    if (chunk == 0)
        return; // not even one frame fits: the block passes unchanged
    double* dry = store;
    double* oversampled = store + perBuffer;

    if (frameCount == 0)
    {
        ProcessChunk(frames, 0, dry, oversampled);
        return;
    }
    const int chunkFrames = static_cast<int>(chunk);
    for (int done = 0; done < frameCount; done += chunkFrames)
    {
        const int n = std::min(chunkFrames, frameCount - done);
        ProcessChunk(frames + static_cast<std::ptrdiff_t>(done) * width, n, dry, oversampled);
    }
}

void AudioProcessor::ProcessChunk(double* frames, int frameCount, double* dry, double* oversampled)
{
    const int width = SamplesPerFrame();
    const int k = oversampling;
    const int n = frameCount;
    const std::ptrdiff_t samples = static_cast<std::ptrdiff_t>(n) * width;

    const double dryShare = 1.0 - mix;
    if (k < 2)
    {
        // Gain and dry copy, then mix and output gain, each in one pass over the block.
        // Two samples at a time; the last one of an odd count on its own.
        const double in = inputGain;
        const std::ptrdiff_t even = samples - samples % 2;
        for (std::ptrdiff_t i = 0; i < even; i += 2)
        {
            const Pair x = Pair::Load(frames + i) * Pair::Both(in);
            x.Store(frames + i);
            x.Store(dry + i);
        }
        for (std::ptrdiff_t i = even; i < samples; ++i)
        {
            const double x = frames[i] * in;
            frames[i] = x;
            dry[i] = x;
        }
        ProcessEffect(frames, n);
        const double wet = mix;
        const double out = outputGain;
        for (std::ptrdiff_t i = 0; i < even; i += 2)
        {
            const Pair y = (Pair::Load(frames + i) * Pair::Both(wet) + Pair::Load(dry + i) * Pair::Both(dryShare)) *
                           Pair::Both(out);
            y.Store(frames + i);
        }
        for (std::ptrdiff_t i = even; i < samples; ++i)
            frames[i] = (frames[i] * wet + dry[i] * dryShare) * out;
        return;
    }

    for (std::ptrdiff_t i = 0; i < samples; ++i)
        frames[i] *= inputGain;
    const int oversampledCount = k * n; // fits: the chunk size was bounded for it
    const std::ptrdiff_t oversampledSamples = static_cast<std::ptrdiff_t>(oversampledCount) * width;
    // Hold: oversampled frame j * k + m is input frame j.
    double* out = oversampled;
    for (int j = 0; j < n; ++j)
    {
        const double* in = frames + static_cast<std::ptrdiff_t>(j) * width;
        for (int m = 0; m < k; ++m, out += width)
            std::copy(in, in + width, out);
    }
    RunResampler(upsampleFilter, oversampled, oversampledCount, width);
    std::copy(oversampled, oversampled + oversampledSamples, dry);
    ProcessEffect(oversampled, oversampledCount);
    for (std::ptrdiff_t i = 0; i < oversampledSamples; ++i)
        oversampled[i] = oversampled[i] * mix + dry[i] * dryShare;
    Decimate(oversampled, frames, oversampledCount);
    for (std::ptrdiff_t i = 0; i < samples; ++i)
        frames[i] *= outputGain;
}

void AudioProcessor::Decimate(double* oversampled, double* output, int frameCount)
{
    const int width = SamplesPerFrame();
    if (width == 0 || frameCount < 0)
        return;
    RunResampler(decimationFilter, oversampled, frameCount, width);
    const int k = std::max(oversampling, 1);
    const int n = frameCount / k;
    for (int j = 0; j < n; ++j)
    {
        const double* in = oversampled + static_cast<std::ptrdiff_t>(j) * k * width;
        std::copy(in, in + width, output + static_cast<std::ptrdiff_t>(j) * width);
    }
}
