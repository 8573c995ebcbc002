/*
 * Runs a stereo delay effect whose two lines, envelope followers, filters and four LFO shapes per
 * LFO are members set up here. PrepareForRate sizes both lines and retunes the followers and
 * oscillators when the host rate changes; while lineLength is below 1, ProcessEffect only outputs
 * silence. ProcessEffect copies line positions, allpass and follower levels into locals, runs the
 * DelayPasses stages batch by batch, then stores them back. The tempo, position, transport and LFO
 * setters fan each call out to the sine, square, triangle and saw of one LFO or both.
 */
#include "engine/OvellePlus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "engine/DelayPasses.h"
#include "engine/EngineUnits.h"

namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kAttackMilliseconds = 10.0;
constexpr double kReleaseMilliseconds = 500.0;
// A first-order design at or above half the rate would be unstable for good.
constexpr double kMaxNormalCutoff = 0.49;

// Samples per second of the internal rate, sampleRate x oversampling, or 0 when that does not fit
// 32 bits or is below 1.
int32_t InternalRate(const AudioProcessor& p)
{
    // The product is formed in 64 bits so a large oversampling cannot overflow before the range
    // check; 4 x 48000 gives 192000.
    const int64_t rate = static_cast<int64_t>(p.oversampling) * p.sampleRate;
    if (rate < 1 || rate > std::numeric_limits<int32_t>::max())
    {
        return 0;
    }
    return static_cast<int32_t>(rate);
}

// The designed cutoff as a fraction of the internal rate, kept below the point where a
// first-order design stops being stable.
double NormalCutoff(const AudioProcessor& p, double hz)
{
    const int32_t rate = InternalRate(p);
    if (rate < 1)
    {
        // NaN fails the callers' f > 0 test, so the filters keep their previous design.
        return std::numeric_limits<double>::quiet_NaN();
    }
    // At an internal rate of 88200, 20000 Hz gives about 0.227, while 50000 Hz would give 0.567
    // and is held at 0.49.
    return std::min(hz / static_cast<double>(rate), kMaxNormalCutoff);
}

double FollowerCoefficient(int32_t sampleRate, double milliseconds)
{
    // The per-sample factor that leaves 1 % of a step after the given time: 44100 Hz and 10 ms
    // give 441 samples, 0.01^(1/441), about 0.98961.
    return std::pow(0.01, 1 / ((sampleRate * milliseconds) * 0.001));
}

} // namespace

OvellePlus::OvellePlus()
{
    // The destructor does not run for a constructor that throws: the first line must not be
    // left behind when the second cannot be allocated.
    std::unique_ptr<double[]> first(new double[1]{0.0});
    // If this allocation throws, `first` still owns the other line and frees it.
    line[1] = new double[1]{0.0};
    line[0] = first.release();
    for (int c = 0; c < 2; ++c)
    {
        // Uses the followers' construction rate until PrepareForRate gives them the host rate.
        follower[c].attack = FollowerCoefficient(follower[c].sampleRate, kAttackMilliseconds);
        follower[c].release = FollowerCoefficient(follower[c].sampleRate, kReleaseMilliseconds);
    }
}

OvellePlus::~OvellePlus()
{
    delete[] line[0];
    delete[] line[1];
}

void OvellePlus::PrepareForRate()
{
    // Only a change of host rate rebuilds the lines, so repeated calls keep the delay contents and
    // LFO state.
    if (sampleRate == preparedSampleRate)
    {
        return;
    }
    const int32_t rate = InternalRate(*this);
    if (sampleRate < 1 || rate < 1)
    {
        return;
    }
    const double length = static_cast<double>(rate) * kLineMilliseconds / 1000.0;
    // One slot more than the length must still be a 32-bit index.
    if (!(length < static_cast<double>(std::numeric_limits<int32_t>::max())))
    {
        return;
    }
    // Truncated to whole samples; the extra slot below makes the buffer one longer than the
    // length.
    const int32_t newLength = static_cast<int32_t>(length);
    const std::size_t slots = static_cast<std::size_t>(newLength) + 1;

    // Both lines or neither: a failure keeps the old lines, their length and the old rate.
    double* fresh0 = new (std::nothrow) double[slots]();
    // The second line is only tried when the first succeeded, and the first is freed if it did
    // not.
    double* fresh1 = fresh0 != nullptr ? new (std::nothrow) double[slots]() : nullptr;
    if (fresh1 == nullptr)
    {
        delete[] fresh0;
        return;
    }
    double* fresh[2] = {fresh0, fresh1};
    for (int c = 0; c < 2; ++c)
    {
        // Positions and filter state are reset with the buffers they refer to, before the old ones
        // are freed.
        writeIndex[c] = 0;
        writtenSinceClear[c] = kUnknownWrites;
        allpassState[c] = 0.0;
        delete[] line[c];
        line[c] = fresh[c];
        // The followers run at the host rate, the oscillators below at the internal rate.
        follower[c].sampleRate = sampleRate;
        follower[c].attack = FollowerCoefficient(sampleRate, kAttackMilliseconds);
        follower[c].release = FollowerCoefficient(sampleRate, kReleaseMilliseconds);
    }
    lineLength = newLength;

    for (int lfo = 0; lfo < 2; ++lfo)
    {
        sine[lfo].sampleRate = rate;
        square[lfo].sampleRate = rate;
        triangle[lfo].sampleRate = rate;
        triangle[lfo].smoothingRate = rate;
        saw[lfo].sampleRate = rate;
        saw[lfo].lastValue = 0.0;
        saw[lfo].lastRamp = 0.0;
        // 1 - pi/rate; at 88200 this is about 0.9999644.
        saw[lfo].dcCoefficient = -kPi / rate + 1.0;
    }
    // Recorded only after everything succeeded, so a refused or failed preparation is tried again
    // on the next call.
    preparedSampleRate = sampleRate;
}

void OvellePlus::SetHighPassCutoff(double hz)
{
    const double f = NormalCutoff(*this, hz);
    // Refuses zero, negative and NaN cutoffs, leaving both channels' filters as they were.
    if (!(f > 0.0))
    {
        return;
    }
    const Dsp::DesignRecord record{1, 1.0, f, 0.0};
    highPass[0].Design(record);
    highPass[1].Design(record);
}

void OvellePlus::SetLowPassCutoff(double hz)
{
    const double f = NormalCutoff(*this, hz);
    if (!(f > 0.0))
    {
        return;
    }
    const Dsp::DesignRecord record{1, 1.0, f, 0.0};
    lowPass[0].Design(record);
    lowPass[1].Design(record);
}

void OvellePlus::ProcessEffect(double* frames, int frameCount)
{
    using namespace DelayPasses;
    // A zero or negative frame count returns at once with the buffer untouched.
    if (!(channels * frameCount > 0))
    {
        return;
    }
    // Two lines, two samples a frame: any other frame shape, or lines not yet prepared, gives
    // silence and leaves the state alone.
    if (channels != 2.0 || lineLength < 1)
    {
        // The clear is bounded to plausible channel counts so the sample count cannot be computed
        // from a wild value.
        if (channels >= 1.0 && channels <= 64.0)
        {
            const std::size_t samples = static_cast<std::size_t>(frameCount) * static_cast<std::size_t>(channels);
            std::fill(frames, frames + samples, 0.0);
        }
        return;
    }

    // Settings are taken once, so every batch of this call uses the same values.
    const BlockSettings settings = SettingsOf(*this);
    RunningState running{line[0],
                         line[1],
                         writeIndex[0],
                         writeIndex[1],
                         Pair::Of(allpassState[0], allpassState[1]),
                         Pair::Of(follower[0].level, follower[1].level),
                         writtenSinceClear[0],
                         writtenSinceClear[1]};
    FilterLanes<Dsp::ButterHighPass<1, 1>> highPassLanes(highPass[0], highPass[1]);
    FilterLanes<Dsp::ButterLowPass<1, 1>> lowPassLanes(lowPass[0], lowPass[1]);
    BatchScratch scratch;

    // Frames go in batches of settings.batch; with 64 and 150 frames the counts are 64, 64 and 22.
    for (int first = 0; first < frameCount;)
    {
        double* const block = frames + static_cast<std::ptrdiff_t>(first) * 2;
        const int count = std::min(settings.batch, frameCount - first);
        // The LFOs and read positions for the whole batch are found before any input is followed
        // or written.
        StepLfos(*this, settings, scratch, count);
        ReadPositions(settings, scratch, count);
        FollowInputs(settings, block, running.level, scratch.input, count);
        if (settings.quantise)
        {
            Quantise(settings, scratch.input, count);
        }
        // The rest in segments, which end early where a line must be cleared.
        for (int from = 0; from < count;)
        {
            // Returns where this segment ends, which is before count when a line must be cleared.
            const int to = ReadAndFilter(settings, running, highPassLanes, lowPassLanes, scratch, from, count);
            Distort(scratch, from, to);
            if (WriteAndMix(settings, running, scratch, block, from, to)) [[unlikely]]
            {
                // The followers start again from 0: the rest of the batch's inputs follow them.
                running.level = 0.0;
                // Frames are interleaved, so frame `to` starts at sample 2 x to; only the count -
                // to frames after the clear are followed again.
                FollowInputs(settings, block + 2 * to, running.level, scratch.input + 2 * to, count - to);
                if (settings.quantise)
                {
                    Quantise(settings, scratch.input + 2 * to, count - to);
                }
            }
            from = to;
        }
        first += count;
    }

    // Everything the loop carried in locals goes back to the members, so the next call continues
    // where this one stopped.
    writeIndex[0] = running.write0;
    writeIndex[1] = running.write1;
    writtenSinceClear[0] = running.written0;
    writtenSinceClear[1] = running.written1;
    allpassState[0] = running.allpass.Lane0();
    allpassState[1] = running.allpass.Lane1();
    follower[0].level = running.level.Lane0();
    follower[1].level = running.level.Lane1();
    // The gain shown is the followers' level at the end of the call.
    dynamicGain[0] = running.level.Lane0();
    dynamicGain[1] = running.level.Lane1();
    highPassLanes.Finish();
    lowPassLanes.Finish();
}

void OvellePlus::SetTempo(double bpm)
{
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        sine[lfo].SetTempo(bpm);
        square[lfo].SetTempo(bpm);
        triangle[lfo].SetTempo(bpm);
        saw[lfo].SetTempo(bpm);
    }
}

void OvellePlus::SetHostPosition(double quarterNotes)
{
    if (!std::isfinite(quarterNotes))
    {
        quarterNotes = 0.0;
    }
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        sine[lfo].hostPosition = quarterNotes;
        square[lfo].hostPosition = quarterNotes;
        triangle[lfo].hostPosition = quarterNotes;
        saw[lfo].hostPosition = quarterNotes;
    }
}

void OvellePlus::SetTransportStopped(bool stopped)
{
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        Oscillator* const shapes[4] = {&sine[lfo], &square[lfo], &triangle[lfo], &saw[lfo]};
        for (Oscillator* osc : shapes)
        {
            if (stopped)
            {
                if (!osc->wasStopped)
                {
                    // Only the first stop zeroes the counter; repeated stop calls leave it running
                    // from where it is.
                    osc->counter = 0;
                }
                osc->wasStopped = true;
            }
            else
            {
                if (osc->wasStopped)
                {
                    // On restart the counter is put at the host position's place in the cycle:
                    // period 100, position 5.5 and 2 beats give fraction 0.75, counter 75.
                    osc->counter = osc->AlignedCounter(osc->beatsPerCycle);
                    osc->phase = osc->counter * osc->phaseIncrement;
                    if (!std::isfinite(osc->phase))
                    {
                        osc->phase = 0.0;
                    }
                }
                osc->wasStopped = false;
            }
        }
    }
}

void OvellePlus::SetLfoFrequency(double hz, int lfo)
{
    // A refused rate leaves lfoFrequency alone, so returning to the free rate later uses the last
    // accepted one.
    if (lfo < 0 || lfo > 1 || !std::isfinite(hz) || !(hz > 0.0))
    {
        return;
    }
    sine[lfo].SetFrequency(hz);
    square[lfo].SetFrequency(hz);
    triangle[lfo].SetFrequency(hz);
    saw[lfo].SetFrequency(hz);
    lfoFrequency[lfo] = hz;
}

void OvellePlus::SetLfoDivision(int sixteenths, int lfo)
{
    if (lfo < 0 || lfo > 1)
    {
        return;
    }
    if (sixteenths < 1)
    {
        // A division below 1 means the free rate: the stored frequency is applied again.
        const double hz = lfoFrequency[lfo];
        sine[lfo].SetFrequency(hz);
        square[lfo].SetFrequency(hz);
        triangle[lfo].SetFrequency(hz);
        saw[lfo].SetFrequency(hz);
        return;
    }
    // Sixteenths become quarter-note beats: 6 sixteenths give 1.5 beats.
    const double beats = sixteenths * 0.25;
    sine[lfo].SetBeatsPerCycle(beats);
    square[lfo].SetBeatsPerCycle(beats);
    triangle[lfo].SetBeatsPerCycle(beats);
    saw[lfo].SetBeatsPerCycle(beats);
}
