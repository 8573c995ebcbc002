#include "engine/OvellePlus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr double kPi = 3.141592653589793;
// The largest double below 1.58: the followers' input scaling.
constexpr double kFollowerScale = 1.5799999999999998;
// Shortest and longest delay as fractions of the 5000 ms line (3 ms and 5000 ms).
constexpr double kMinDelay = 0.0006;
constexpr double kMaxDelay = 1.0;
constexpr double kLineMilliseconds = 5000.0;
constexpr double kAttackMilliseconds = 10.0;
constexpr double kReleaseMilliseconds = 500.0;
// A first-order design at or above half the rate would be unstable for good.
constexpr double kMaxNormalCutoff = 0.49;
// Below this the distortion's normalisation atan(drive) is too close to 0 to divide by.
constexpr double kMinDrive = 1e-9;
// Frames per batch of the frame loop; the stack holds eight arrays of this many doubles.
constexpr int kBatchFrames = 64;

bool IsFinite(double x) {
    return x - x == 0.0;
}

// Nearest integer, halves away from zero, kept as a double: the same value std::round gives,
// without a library call in the frame loop.
double RoundHalfAway(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) { // 2^52: already whole, or not finite
        return x;
    }
    const double t = static_cast<double>(static_cast<int64_t>(x));
    const double rest = x - t;
    if (rest >= 0.5) {
        return t + 1.0;
    }
    if (rest <= -0.5) {
        return t - 1.0;
    }
    return t;
}

// The selected shape's counter advance and step. The call names the shape's own NextValue, so it
// is a direct (inlinable) call on an object whose type is known.
template <class Shape>
double Advance(Shape& osc) {
    osc.counter = osc.counter >= osc.period ? 0 : osc.counter + 1;
    return osc.Shape::NextValue(osc.counter);
}

// For a sine or square whose value every depth multiplies by 0: the same state change without
// evaluating the sine. The value returned stands in for depth x value, which is then 0 exactly.
double AdvanceUnread(Oscillator& osc) {
    osc.counter = osc.counter >= osc.period ? 0 : osc.counter + 1;
    osc.AdvancePhase();
    return 0.0;
}

double FollowerCoefficient(int32_t sampleRate, double milliseconds) {
    return std::pow(0.01, 1 / ((sampleRate * milliseconds) * 0.001));
}

} // namespace

OvellePlus::OvellePlus() {
    for (int c = 0; c < 2; ++c) {
        line[c] = new double[1]{0.0};
        follower[c].attack = FollowerCoefficient(follower[c].sampleRate, kAttackMilliseconds);
        follower[c].release = FollowerCoefficient(follower[c].sampleRate, kReleaseMilliseconds);
    }
}

OvellePlus::~OvellePlus() {
    delete[] line[0];
    delete[] line[1];
}

int32_t OvellePlus::InternalRate() const {
    const int64_t rate = static_cast<int64_t>(oversampling) * sampleRate;
    if (rate < 1 || rate > std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    return static_cast<int32_t>(rate);
}

void OvellePlus::PrepareForRate() {
    if (sampleRate == preparedSampleRate) {
        return;
    }
    const int32_t rate = InternalRate();
    if (sampleRate < 1 || rate < 1) {
        return;
    }
    const double length = static_cast<double>(rate) * kLineMilliseconds / 1000.0;
    // One slot more than the length must still be a 32-bit index.
    if (!(length < static_cast<double>(std::numeric_limits<int32_t>::max()))) {
        return;
    }
    const int32_t newLength = static_cast<int32_t>(length);
    const std::size_t slots = static_cast<std::size_t>(newLength) + 1;

    // Both lines or neither: a failure keeps the old lines, their length and the old rate.
    double* fresh0 = new (std::nothrow) double[slots]();
    double* fresh1 = fresh0 != nullptr ? new (std::nothrow) double[slots]() : nullptr;
    if (fresh1 == nullptr) {
        delete[] fresh0;
        return;
    }
    double* fresh[2] = {fresh0, fresh1};
    for (int c = 0; c < 2; ++c) {
        writeIndex[c] = 0;
        allpassState[c] = 0.0;
        delete[] line[c];
        line[c] = fresh[c];
        follower[c].sampleRate = sampleRate;
        follower[c].attack = FollowerCoefficient(sampleRate, kAttackMilliseconds);
        follower[c].release = FollowerCoefficient(sampleRate, kReleaseMilliseconds);
    }
    lineLength = newLength;

    for (int lfo = 0; lfo < 2; ++lfo) {
        sine[lfo].sampleRate = rate;
        square[lfo].sampleRate = rate;
        triangle[lfo].sampleRate = rate;
        triangle[lfo].smoothingRate = rate;
        saw[lfo].sampleRate = rate;
        saw[lfo].lastValue = 0.0;
        saw[lfo].lastRamp = 0.0;
        saw[lfo].dcCoefficient = -kPi / rate + 1.0;
    }
    preparedSampleRate = sampleRate;
}

double OvellePlus::NormalCutoff(double hz) const {
    const int32_t rate = InternalRate();
    if (rate < 1) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::min(hz / static_cast<double>(rate), kMaxNormalCutoff);
}

void OvellePlus::SetHighPassCutoff(double hz) {
    const double f = NormalCutoff(hz);
    if (!(f > 0.0)) {
        return;
    }
    const Dsp::DesignRecord record{1, 1.0, f, 0.0};
    highPass[0].Design(record);
    highPass[1].Design(record);
}

void OvellePlus::SetLowPassCutoff(double hz) {
    const double f = NormalCutoff(hz);
    if (!(f > 0.0)) {
        return;
    }
    const Dsp::DesignRecord record{1, 1.0, f, 0.0};
    lowPass[0].Design(record);
    lowPass[1].Design(record);
}

void OvellePlus::ClearLine(int c) {
    if (lineLength > 0) {
        std::memset(line[c], 0, (static_cast<std::size_t>(lineLength) + 1) * sizeof(double));
    }
    allpassState[c] = 0.0;
}

inline double OvellePlus::StepLfo(int lfo, bool valueUsed) {
    switch (lfoWaveform[lfo]) {
    case 1:
        return Advance(triangle[lfo]);
    case 2:
        return valueUsed ? Advance(square[lfo]) : AdvanceUnread(square[lfo]);
    case 3:
        return Advance(saw[lfo]);
    default:
        return valueUsed ? Advance(sine[lfo]) : AdvanceUnread(sine[lfo]);
    }
}

void OvellePlus::ProcessEffect(double* frames, int frameCount) {
    if (!(channels * frameCount > 0)) {
        return;
    }
    // Two lines, two samples a frame: any other frame shape, or lines not yet prepared, gives
    // silence and leaves the state alone.
    if (channels != 2.0 || lineLength < 1) {
        if (channels >= 1.0 && channels <= 64.0) {
            const std::size_t samples =
                static_cast<std::size_t>(frameCount) * static_cast<std::size_t>(channels);
            std::fill(frames, frames + samples, 0.0);
        }
        return;
    }

    // Settings are constant within a block; locals keep the compiler from reloading them after
    // every store into the block.
    const int32_t slots = lineLength + 1;
    const double length = lineLength;
    double* const line0 = line[0];
    double* const line1 = line[1];
    int32_t write0 = writeIndex[0];
    int32_t write1 = writeIndex[1];
    double state0 = allpassState[0];
    double state1 = allpassState[1];
    double level0 = follower[0].level;
    double level1 = follower[1].level;
    const double attack0 = follower[0].attack;
    const double release0 = follower[0].release;
    const double attack1 = follower[1].attack;
    const double release1 = follower[1].release;

    const double time0 = delayTime[0];
    const double time1 = delayTime[1];
    const double timeDepth[2][2] = {{timeModDepth[0][0], timeModDepth[0][1]},
                                    {timeModDepth[1][0], timeModDepth[1][1]}};
    const double feedbackDepth[2][2] = {{feedbackModDepth[0][0], feedbackModDepth[0][1]},
                                        {feedbackModDepth[1][0], feedbackModDepth[1][1]}};
    // feedbackPan[s][d] x feedback[d], the first product of each gain, formed in that order.
    const double share00 = feedbackPan[0][0] * feedback[0];
    const double share10 = feedbackPan[1][0] * feedback[0];
    const double share01 = feedbackPan[0][1] * feedback[1];
    const double share11 = feedbackPan[1][1] * feedback[1];
    const double pan00 = delayPan[0][0];
    const double pan01 = delayPan[0][1];
    const double pan10 = delayPan[1][0];
    const double pan11 = delayPan[1][1];

    double drive = feedbackDrive;
    if (!(IsFinite(drive) && std::fabs(drive) >= kMinDrive)) {
        drive = 1.0;
    }
    const double normalise = std::atan(drive);
    // An LFO whose depths are all 0 adds exactly nothing: its sine need not be evaluated.
    const bool lfo1Used = timeDepth[0][0] != 0.0 || timeDepth[0][1] != 0.0 ||
                          feedbackDepth[0][0] != 0.0 || feedbackDepth[0][1] != 0.0;
    const bool lfo2Used = timeDepth[1][0] != 0.0 || timeDepth[1][1] != 0.0 ||
                          feedbackDepth[1][0] != 0.0 || feedbackDepth[1][1] != 0.0;
    const bool dynamic = dynamicMode;
    const bool quantise = adEmulation && adLevels >= 1;
    const double levels = adLevels;

    // Frames run in batches, each in four passes (inputs, followers and LFOs; reads and
    // filters; the distortion's arctangents; writes and outputs), so the library calls of a pass
    // run back to back. Every read reaches at least `shortest` frames back, so no read of a batch
    // of that length can need a write of the same batch; each frame still does exactly what it
    // would do alone, in the same order, and the output is the same to the last bit.
    const int32_t shortest = static_cast<int32_t>(std::floor(kMinDelay * length));
    const int batch = std::clamp(shortest, 1, kBatchFrames);
    double input0[kBatchFrames];
    double input1[kBatchFrames];
    double lfoValue1[kBatchFrames];
    double lfoValue2[kBatchFrames];
    double filtered0[kBatchFrames];
    double filtered1[kBatchFrames];
    double feed0[kBatchFrames];
    double feed1[kBatchFrames];

    for (int first = 0; first < frameCount;) {
        double* const block = frames + static_cast<std::ptrdiff_t>(first) * 2;
        const int count = std::min(batch, frameCount - first);

        // Inputs (non-finite counts as silence), the followers fed the same level, the LFOs, and
        // the line inputs after Dynamic mode and the A/D steps.
        for (int k = 0; k < count; ++k) {
            double in0 = block[2 * k];
            double in1 = block[2 * k + 1];
            if (!IsFinite(in0)) {
                in0 = 0.0;
            }
            if (!IsFinite(in1)) {
                in1 = 0.0;
            }
            const double b = std::fabs((0.0 + in0 + in1) / 2.0 * kFollowerScale);
            const double c0 = b > level0 ? attack0 : release0;
            level0 = level0 * c0 + b * (1 - c0);
            const double c1 = b > level1 ? attack1 : release1;
            level1 = level1 * c1 + b * (1 - c1);
            if (!IsFinite(level0) || !IsFinite(level1)) { // only a sum beyond the double range
                level0 = IsFinite(level0) ? level0 : 0.0;
                level1 = IsFinite(level1) ? level1 : 0.0;
            }
            lfoValue1[k] = StepLfo(0, lfo1Used);
            lfoValue2[k] = StepLfo(1, lfo2Used);
            if (dynamic) {
                in0 = in0 * level0;
                in1 = in1 * level1;
            }
            if (quantise) {
                in0 = RoundHalfAway((in0 + 1) * levels) / levels - 1;
                in1 = RoundHalfAway((in1 + 1) * levels) / levels - 1;
            }
            input0[k] = in0;
            input1[k] = in1;
        }

        // The rest in segments: a segment ends early where a line must be cleared, so that
        // every later read sees the cleared line.
        for (int from = 0; from < count;) {
            int to = count;
            for (int k = from; k < to; ++k) {
                const double lfo1 = lfoValue1[k];
                const double lfo2 = lfoValue2[k];
                double timeOffset0 = timeDepth[0][0] * lfo1;
                double timeOffset1 = timeDepth[0][1] * lfo1;
                double feedbackOffset0 = feedbackDepth[0][0] * lfo1;
                double feedbackOffset1 = feedbackDepth[0][1] * lfo1;
                timeOffset0 += timeDepth[1][0] * lfo2;
                timeOffset1 += timeDepth[1][1] * lfo2;
                feedbackOffset0 += feedbackDepth[1][0] * lfo2;
                feedbackOffset1 += feedbackDepth[1][1] * lfo2;

                // Interpolated reads, before this frame's writes.
                const double p0 = std::min(kMaxDelay, std::max(kMinDelay, time0 + timeOffset0)) * length;
                // p is never negative, so truncation is the floor.
                const int32_t n0 = static_cast<int32_t>(p0);
                int32_t r0 = write0 - n0;
                if (r0 < 0) {
                    r0 += slots;
                }
                int32_t q0 = r0 - 1;
                if (q0 < 0) {
                    q0 += slots;
                }
                const double a0 = 1 - (p0 - n0);
                double read0 = (a0 * line0[r0] + line0[q0]) - a0 * state0;

                const double p1 = std::min(kMaxDelay, std::max(kMinDelay, time1 + timeOffset1)) * length;
                const int32_t n1 = static_cast<int32_t>(p1);
                int32_t r1 = write1 - n1;
                if (r1 < 0) {
                    r1 += slots;
                }
                int32_t q1 = r1 - 1;
                if (q1 < 0) {
                    q1 += slots;
                }
                const double a1 = 1 - (p1 - n1);
                double read1 = (a1 * line1[r1] + line1[q1]) - a1 * state1;

                if (!IsFinite(read0) || !IsFinite(read1)) { // a line grown beyond the double range
                    if (k > from) {
                        to = k; // clear once the writes before this frame are in
                        break;
                    }
                    if (!IsFinite(read0)) {
                        ClearLine(0);
                        read0 = 0.0;
                    }
                    if (!IsFinite(read1)) {
                        ClearLine(1);
                        read1 = 0.0;
                    }
                }
                state0 = read0;
                state1 = read1;
                write0 = write0 + 1 == slots ? 0 : write0 + 1;
                write1 = write1 + 1 == slots ? 0 : write1 + 1;

                // Per-line filters inside the loop; they clear their own history on a
                // non-finite result.
                read0 = lowPass[0].ProcessSample(highPass[0].ProcessSample(read0));
                read1 = lowPass[1].ProcessSample(highPass[1].ProcessSample(read1));
                filtered0[k] = read0;
                filtered1[k] = read1;

                // Feedback matrix, modulation following the receiving line.
                const double g00 = share00 * (1 + feedbackOffset0);
                const double g10 = share10 * (1 + feedbackOffset0);
                const double g01 = share01 * (1 + feedbackOffset1);
                const double g11 = share11 * (1 + feedbackOffset1);
                feed0[k] = (g00 * read0 + g10 * read1) * drive;
                feed1[k] = (g01 * read0 + g11 * read1) * drive;
                // A write that will not be finite clears its line: end the segment with it.
                if (!IsFinite(input0[k]) || !IsFinite(input1[k]) || feed0[k] != feed0[k] ||
                    feed1[k] != feed1[k]) {
                    to = k + 1;
                    break;
                }
            }

            // The distortion.
            for (int k = from; k < to; ++k) {
                feed0[k] = std::atan(feed0[k]) / normalise;
                feed1[k] = std::atan(feed1[k]) / normalise;
            }

            // Writes, in frame order, then the outputs.
            int32_t slot0 = write0 - (to - from);
            if (slot0 < 0) {
                slot0 += slots;
            }
            int32_t slot1 = write1 - (to - from);
            if (slot1 < 0) {
                slot1 += slots;
            }
            for (int k = from; k < to; ++k) {
                double write = input0[k] + feed0[k];
                if (!IsFinite(write)) {
                    ClearLine(0);
                    state0 = 0.0;
                    write = 0.0;
                }
                line0[slot0] = write;
                slot0 = slot0 + 1 == slots ? 0 : slot0 + 1;
                write = input1[k] + feed1[k];
                if (!IsFinite(write)) {
                    ClearLine(1);
                    state1 = 0.0;
                    write = 0.0;
                }
                line1[slot1] = write;
                slot1 = slot1 + 1 == slots ? 0 : slot1 + 1;

                const double read0 = filtered0[k];
                const double read1 = filtered1[k];
                double out0 = 0.0;
                double out1 = 0.0;
                out0 += pan00 * read0;
                out1 += pan01 * read0;
                out0 += pan10 * read1;
                out1 += pan11 * read1;
                block[2 * k] = out0;
                block[2 * k + 1] = out1;
            }
            from = to;
        }
        first += count;
    }

    writeIndex[0] = write0;
    writeIndex[1] = write1;
    allpassState[0] = state0;
    allpassState[1] = state1;
    follower[0].level = level0;
    follower[1].level = level1;
    dynamicGain[0] = level0;
    dynamicGain[1] = level1;
}

void OvellePlus::SetTempo(double bpm) {
    for (int lfo = 0; lfo < 2; ++lfo) {
        sine[lfo].SetTempo(bpm);
        square[lfo].SetTempo(bpm);
        triangle[lfo].SetTempo(bpm);
        saw[lfo].SetTempo(bpm);
    }
}

void OvellePlus::SetHostPosition(double quarterNotes) {
    if (!std::isfinite(quarterNotes)) {
        quarterNotes = 0.0;
    }
    for (int lfo = 0; lfo < 2; ++lfo) {
        sine[lfo].hostPosition = quarterNotes;
        square[lfo].hostPosition = quarterNotes;
        triangle[lfo].hostPosition = quarterNotes;
        saw[lfo].hostPosition = quarterNotes;
    }
}

void OvellePlus::SetTransportStopped(bool stopped) {
    for (int lfo = 0; lfo < 2; ++lfo) {
        Oscillator* const shapes[4] = {&sine[lfo], &square[lfo], &triangle[lfo], &saw[lfo]};
        for (Oscillator* osc : shapes) {
            if (stopped) {
                if (!osc->wasStopped) {
                    osc->counter = 0;
                }
                osc->wasStopped = true;
            } else {
                if (osc->wasStopped) {
                    osc->counter = osc->AlignedCounter(osc->beatsPerCycle);
                    osc->phase = osc->counter * osc->phaseIncrement;
                    if (!std::isfinite(osc->phase)) {
                        osc->phase = 0.0;
                    }
                }
                osc->wasStopped = false;
            }
        }
    }
}

void OvellePlus::SetLfoFrequency(double hz, int lfo) {
    if (lfo < 0 || lfo > 1 || !std::isfinite(hz) || !(hz > 0.0)) {
        return;
    }
    sine[lfo].SetFrequency(hz);
    square[lfo].SetFrequency(hz);
    triangle[lfo].SetFrequency(hz);
    saw[lfo].SetFrequency(hz);
    lfoFrequency[lfo] = hz;
}

void OvellePlus::SetLfoDivision(int sixteenths, int lfo) {
    if (lfo < 0 || lfo > 1) {
        return;
    }
    if (sixteenths < 1) {
        const double hz = lfoFrequency[lfo];
        sine[lfo].SetFrequency(hz);
        square[lfo].SetFrequency(hz);
        triangle[lfo].SetFrequency(hz);
        saw[lfo].SetFrequency(hz);
        return;
    }
    const double beats = sixteenths * 0.25;
    sine[lfo].SetBeatsPerCycle(beats);
    square[lfo].SetBeatsPerCycle(beats);
    triangle[lfo].SetBeatsPerCycle(beats);
    saw[lfo].SetBeatsPerCycle(beats);
}
