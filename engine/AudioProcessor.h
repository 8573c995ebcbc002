#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsp/Filters.h"

// The block processor under an effect: input gain, a dry copy, the derived class's effect, the
// dry/wet mix and output gain, optionally at k times the host rate with Chebyshev II
// resampling filters around the effect.
//
// Thread rules: no lock of its own. Every call comes under the plug-in mutex, so a setter never
// runs during a block. ProcessBlock allocates nothing: its scratch storage is sized by
// ReserveBlock on the reset path, and a longer block is processed in chunks.
//
// The destructor is protected and not virtual (nothing deletes through a base pointer); declare a
// derived engine `final`, or the compiler warns about its public non-virtual destructor.
class AudioProcessor
{
public:
    int32_t sampleRate = 44100;
    int32_t oversampling = 1;
    double channels = 2.0;
    double mix = 1.0;
    double inputGain = 1.0;
    double outputGain = 1.0;
    Dsp::ChebyIILowPass<6, 2> upsampleFilter;
    Dsp::ChebyIILowPass<6, 2> decimationFilter;

    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    // A factor of 0 or below counts as 1. Designs both resampling filters for the new factor,
    // then lets the derived class prepare for the rate.
    virtual void SetOversampling(int factor);
    virtual void SetInputGainDb(double db);
    virtual void SetMix(double wet);
    virtual void SetOutputGainDb(double db);
    // Pass-through sections, then a fresh design of both filters; histories carry on.
    virtual void ResetFilters();
    // Takes effect at the next SetOversampling; nothing is redesigned or prepared here.
    virtual void SetSampleRate(int hz);
    virtual void SetChannelCount(int count);
    // Turns `frameCount` frames, in place and at the oversampled rate, into the fully wet signal.
    virtual void ProcessEffect(double* frames, int frameCount) = 0;
    // Sizes and resets the derived class's rate-dependent state for sampleRate and oversampling.
    virtual void PrepareForRate() = 0;

    // Processes `frameCount` interleaved frames in place. Allocates nothing.
    void ProcessBlock(double* frames, int frameCount);
    // The last step of the oversampled path: `frameCount` is the oversampled count; frame j of
    // `output` becomes oversampled frame j * oversampling after the decimation filter.
    void Decimate(double* oversampled, double* output, int frameCount);

    // Sizes the scratch storage for blocks of up to `maxFrames` at the current factor and
    // channel count. This may allocate, so never call it from the audio thread. Storage never
    // shrinks; if it cannot be had the old storage stays and blocks run in smaller chunks.
    void ReserveBlock(int maxFrames);

protected:
    AudioProcessor() = default;
    // Not virtual: the processor exists only as the base of an engine held by value.
    ~AudioProcessor() = default;

private:
    // Used when nothing was reserved, so a block can always be processed without allocating.
    static constexpr int kFallbackSamples = 512;

    void DesignResamplingFilters();
    int SamplesPerFrame() const;
    void ProcessChunk(double* frames, int frameCount, double* dry, double* oversampled);

    std::vector<double> scratch_;
    double fallback_[kFallbackSamples]{};
};
