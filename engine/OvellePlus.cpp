#include "engine/OvellePlus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "engine/EngineMath.h"
#include "engine/LanePair.h"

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
// Frames per batch of the frame loop; the stack holds a dozen arrays of this many doubles.
constexpr int kBatchFrames = 128;

bool IsFinite(double x) {
    return x - x == 0.0;
}

// Nearest integer, halves away from zero, kept as a double: the same value std::round gives,
// without a library call in the frame loop. The fraction picks +1 / -1 by masks, not branches:
// with a noisy input those would be mispredicted every other sample.
double RoundHalfAway(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) [[unlikely]] { // 2^52: already whole, or not finite
        return x;
    }
    const double t = static_cast<double>(static_cast<int64_t>(x)); // never -0
    const double rest = x - t;
    const double up = rest >= 0.5 ? 1.0 : 0.0;
    const double down = rest <= -0.5 ? 1.0 : 0.0;
    return (t + up) - down; // exact: whole numbers below 2^52
}

// Lanes neither infinite nor NaN.
Pair FiniteMask(Pair x) {
    return Less(Abs(x), Pair::Both(std::numeric_limits<double>::infinity()));
}

// Lanes that are not NaN (infinities included).
Pair NotNaNMask(Pair x) {
    return LessEqual(x, Pair::Both(std::numeric_limits<double>::infinity()));
}

// RoundHalfAway of both lanes. Lanes inside the int32 range (every A/D level of a sane signal)
// truncate in one conversion; anything else goes lane by lane.
Pair RoundHalfAway(Pair x) {
    if (MaskBits(Less(Abs(x), Pair::Both(2147483647.0))) != 3) [[unlikely]] {
        return Pair::Of(RoundHalfAway(x.Lane0()), RoundHalfAway(x.Lane1()));
    }
    int32_t lane0 = 0;
    int32_t lane1 = 0;
    Pair t;
    Truncate(x, lane0, lane1, t);
    const Pair rest = x - t;
    const Pair one = Pair::Both(1.0);
    const Pair up = KeepWhere(GreaterEqual(rest, Pair::Both(0.5)), one);
    const Pair down = KeepWhere(LessEqual(rest, Pair::Both(-0.5)), one);
    return (t + up) - down;
}

// Two filters of one section at most (one per line) run as a pair, with the same sums and the
// same clearing on a non-finite result as their own ProcessSample. Filters that differ in their
// section count (one designed, one not) run each on its own.
template <class Filter>
class FilterLanes {
public:
    FilterLanes(Filter& first, Filter& second) : f0_(first), f1_(second) {
        const int count0 = first.StageCount();
        const int count1 = second.StageCount();
        if (count0 == 0 && count1 == 0) {
            mode_ = Mode::Through;
        } else if (count0 == 1 && count1 == 1) {
            mode_ = Mode::Paired;
            const Dsp::Biquad& q0 = first.Stage(0);
            const Dsp::Biquad& q1 = second.Stage(0);
            b0_ = Pair::Of(q0.b0, q1.b0);
            b1_ = Pair::Of(q0.b1, q1.b1);
            b2_ = Pair::Of(q0.b2, q1.b2);
            a1_ = Pair::Of(q0.a1, q1.a1);
            a2_ = Pair::Of(q0.a2, q1.a2);
            const auto& h0 = first.StageHistory(0);
            const auto& h1 = second.StageHistory(0);
            x1_ = Pair::Of(h0.x1, h1.x1);
            x2_ = Pair::Of(h0.x2, h1.x2);
            y1_ = Pair::Of(h0.y1, h1.y1);
            y2_ = Pair::Of(h0.y2, h1.y2);
        } else {
            mode_ = Mode::Separate;
        }
    }

    Pair Run(Pair x) {
        if (mode_ == Mode::Paired) [[likely]] {
            Pair y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
            x2_ = x1_;
            x1_ = x;
            y2_ = y1_;
            y1_ = y;
            const Pair finite = FiniteMask(y);
            if (MaskBits(finite) != 3) [[unlikely]] {
                x1_ = KeepWhere(finite, x1_);
                x2_ = KeepWhere(finite, x2_);
                y1_ = KeepWhere(finite, y1_);
                y2_ = KeepWhere(finite, y2_);
                y = KeepWhere(finite, y);
            }
            return y;
        }
        if (mode_ == Mode::Through) {
            return x;
        }
        return Pair::Of(f0_.ProcessSample(x.Lane0()), f1_.ProcessSample(x.Lane1()));
    }

    // Hands the histories back to the filters.
    void Finish() {
        if (mode_ != Mode::Paired) {
            return;
        }
        auto& h0 = f0_.StageHistory(0);
        auto& h1 = f1_.StageHistory(0);
        h0.x1 = x1_.Lane0();
        h1.x1 = x1_.Lane1();
        h0.x2 = x2_.Lane0();
        h1.x2 = x2_.Lane1();
        h0.y1 = y1_.Lane0();
        h1.y1 = y1_.Lane1();
        h0.y2 = y2_.Lane0();
        h1.y2 = y2_.Lane1();
    }

private:
    enum class Mode { Through, Paired, Separate };
    Filter& f0_;
    Filter& f1_;
    Mode mode_ = Mode::Through;
    Pair b0_{}, b1_{}, b2_{}, a1_{}, a2_{};
    Pair x1_{}, x2_{}, y1_{}, y2_{};
};

// `count` steps of one shape into `values`. The shape runs as a local copy so that its state
// stays in registers rather than being reloaded after every store into `values`.
template <class Shape>
void RunShape(Shape& shape, double* values, int count) {
    Shape osc = shape;
    osc.Steps(values, count);
    shape = osc;
}

// For a sine or square whose value every depth multiplies by 0: the same state change without
// evaluating the sine. The values stand in for depth x value, which is then 0 exactly.
template <class Shape>
void SkipShape(Shape& shape, double* values, int count) {
    Shape osc = shape;
    osc.AdvanceCounter(count);
    for (int k = 0; k < count; ++k) {
        osc.AdvancePhase();
        values[k] = 0.0;
    }
    shape = osc;
}

double FollowerCoefficient(int32_t sampleRate, double milliseconds) {
    return std::pow(0.01, 1 / ((sampleRate * milliseconds) * 0.001));
}

} // namespace

OvellePlus::OvellePlus() {
    // The destructor does not run for a constructor that throws: the first line must not be
    // left behind when the second cannot be allocated.
    std::unique_ptr<double[]> first(new double[1]{0.0});
    line[1] = new double[1]{0.0};
    line[0] = first.release();
    for (int c = 0; c < 2; ++c) {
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

void OvellePlus::FillLfo(int lfo, bool valueUsed, double* values, int count) {
    switch (lfoWaveform[lfo]) {
    case 1:
        RunShape(triangle[lfo], values, count);
        break;
    case 2:
        if (valueUsed) {
            RunShape(square[lfo], values, count);
        } else {
            SkipShape(square[lfo], values, count);
        }
        break;
    case 3:
        RunShape(saw[lfo], values, count);
        break;
    default:
        if (valueUsed) {
            RunShape(sine[lfo], values, count);
        } else {
            SkipShape(sine[lfo], values, count);
        }
        break;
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

    // The two lines run side by side in the two lanes of a Pair: every per-line formula is the
    // same for both, lane 0 being line 0 (and the left channel). Settings are constant within a
    // block; the hot state lives in locals for the block, so the stores into the lines and the
    // block cannot force it to be reloaded.
    const int32_t slots = lineLength + 1;
    double* const line0 = line[0];
    double* const line1 = line[1];
    int32_t write0 = writeIndex[0];
    int32_t write1 = writeIndex[1];
    Pair state = Pair::Of(allpassState[0], allpassState[1]);
    Pair level = Pair::Of(follower[0].level, follower[1].level);
    const Pair attack = Pair::Of(follower[0].attack, follower[1].attack);
    const Pair release = Pair::Of(follower[0].release, follower[1].release);
    // 1 - c of the follower formula, for either coefficient.
    const Pair attackRest = Pair::Of(1 - follower[0].attack, 1 - follower[1].attack);
    const Pair releaseRest = Pair::Of(1 - follower[0].release, 1 - follower[1].release);
    FilterLanes<Dsp::ButterHighPass<1, 1>> highPassLanes(highPass[0], highPass[1]);
    FilterLanes<Dsp::ButterLowPass<1, 1>> lowPassLanes(lowPass[0], lowPass[1]);

    const Pair one = Pair::Both(1.0);
    const Pair length = Pair::Both(static_cast<double>(lineLength));
    const Pair minDelay = Pair::Both(kMinDelay);
    const Pair maxDelay = Pair::Both(kMaxDelay);
    const Pair time = Pair::Of(delayTime[0], delayTime[1]);
    // Depths by LFO, lanes by line.
    const Pair timeDepth1 = Pair::Of(timeModDepth[0][0], timeModDepth[0][1]);
    const Pair timeDepth2 = Pair::Of(timeModDepth[1][0], timeModDepth[1][1]);
    const Pair feedbackDepth1 = Pair::Of(feedbackModDepth[0][0], feedbackModDepth[0][1]);
    const Pair feedbackDepth2 = Pair::Of(feedbackModDepth[1][0], feedbackModDepth[1][1]);
    // feedbackPan[s][d] x feedback[d], the first product of each gain, formed in that order;
    // lanes by receiving line d.
    const Pair shareFrom0 = Pair::Of(feedbackPan[0][0] * feedback[0], feedbackPan[0][1] * feedback[1]);
    const Pair shareFrom1 = Pair::Of(feedbackPan[1][0] * feedback[0], feedbackPan[1][1] * feedback[1]);
    // Lanes by output channel.
    const Pair panFrom0 = Pair::Of(delayPan[0][0], delayPan[0][1]);
    const Pair panFrom1 = Pair::Of(delayPan[1][0], delayPan[1][1]);

    double driveValue = feedbackDrive;
    if (!(IsFinite(driveValue) && std::fabs(driveValue) >= kMinDrive)) {
        driveValue = 1.0;
    }
    const Pair drive = Pair::Both(driveValue);
    const Pair normalise = Pair::Both(EngineMath::Atan(driveValue));
    // An LFO whose depths are all 0 adds exactly nothing: its sine need not be evaluated.
    const bool lfo1Used = timeModDepth[0][0] != 0.0 || timeModDepth[0][1] != 0.0 ||
                          feedbackModDepth[0][0] != 0.0 || feedbackModDepth[0][1] != 0.0;
    const bool lfo2Used = timeModDepth[1][0] != 0.0 || timeModDepth[1][1] != 0.0 ||
                          feedbackModDepth[1][0] != 0.0 || feedbackModDepth[1][1] != 0.0;
    const bool dynamic = dynamicMode;
    const bool quantise = adEmulation && adLevels >= 1;
    const Pair levels = Pair::Both(static_cast<double>(adLevels));

    // Frames run in batches, each in passes: the LFOs (one loop per shape); the read positions;
    // inputs and followers; the A/D steps; the reads and filters; the distortion; the writes and
    // outputs. A pass keeps its chains short, so that many frames are under way at once instead
    // of each waiting for its own long chain; only the reads depend on the lines.
    // Every read reaches at least `shortest` frames back, so no read of a batch of that length can
    // need a write of the same batch; each frame still does exactly what it would do alone, in the
    // same order, and the output is the same to the last bit.
    const int32_t shortest = static_cast<int32_t>(std::floor(kMinDelay * lineLength));
    const int batch = std::clamp(shortest, 1, kBatchFrames);
    // Pairs stored lane 0 first.
    double input[2 * kBatchFrames];
    double filtered[2 * kBatchFrames];
    double feed[2 * kBatchFrames];
    double lfoValue1[kBatchFrames];
    double lfoValue2[kBatchFrames];
    int32_t wholeFrames[2 * kBatchFrames];
    double weight[2 * kBatchFrames];
    double modulation[2 * kBatchFrames];

    for (int first = 0; first < frameCount;) {
        double* const block = frames + static_cast<std::ptrdiff_t>(first) * 2;
        const int count = std::min(batch, frameCount - first);

        FillLfo(0, lfo1Used, lfoValue1, count);
        FillLfo(1, lfo2Used, lfoValue2, count);

        // Read positions: whole frames back and the interpolation weight; and the feedback
        // modulation, following the receiving line.
        for (int k = 0; k < count; ++k) {
            const Pair lfo1 = Pair::Both(lfoValue1[k]);
            const Pair lfo2 = Pair::Both(lfoValue2[k]);
            Pair timeOffset = timeDepth1 * lfo1;
            Pair feedbackOffset = feedbackDepth1 * lfo1;
            timeOffset = timeOffset + timeDepth2 * lfo2;
            feedbackOffset = feedbackOffset + feedbackDepth2 * lfo2;
            // p is never negative, so truncation is the floor.
            const Pair p = MinWith(MaxWith(time + timeOffset, minDelay), maxDelay) * length;
            Pair whole;
            Truncate(p, wholeFrames[2 * k], wholeFrames[2 * k + 1], whole);
            (one - (p - whole)).Store(weight + 2 * k);
            (one + feedbackOffset).Store(modulation + 2 * k);
        }

        // Input (non-finite counts as silence), the followers fed the same level, and the line
        // input after Dynamic mode. Both of a follower's candidates are formed while the
        // comparison is pending, so its chain from one frame to the next is a multiply, an add
        // and a select.
        for (int k = 0; k < count; ++k) {
            Pair in = Pair::Load(block + 2 * k);
            in = KeepWhere(FiniteMask(in), in);
            const Pair b = Pair::Both(std::fabs((0.0 + in.Lane0() + in.Lane1()) / 2.0 * kFollowerScale));
            const Pair viaAttack = level * attack + b * attackRest;
            const Pair viaRelease = level * release + b * releaseRest;
            level = Select(Greater(b, level), viaAttack, viaRelease);
            if (MaskBits(FiniteMask(level)) != 3) [[unlikely]] {
                level = KeepWhere(FiniteMask(level), level); // only a sum beyond the double range
            }
            if (dynamic) {
                in = in * level;
            }
            in.Store(input + 2 * k);
        }
        if (quantise) {
            for (int k = 0; k < count; ++k) {
                const Pair in = Pair::Load(input + 2 * k);
                (RoundHalfAway((in + one) * levels) / levels - one).Store(input + 2 * k);
            }
        }

        // The rest in segments: a segment ends early where a line must be cleared, so that
        // every later read sees the cleared line.
        for (int from = 0; from < count;) {
            int to = count;
            for (int k = from; k < to; ++k) {
                // Interpolated reads, before this frame's writes.
                int32_t r0 = write0 - wholeFrames[2 * k];
                r0 += r0 < 0 ? slots : 0;
                int32_t q0 = r0 - 1;
                q0 += q0 < 0 ? slots : 0;
                int32_t r1 = write1 - wholeFrames[2 * k + 1];
                r1 += r1 < 0 ? slots : 0;
                int32_t q1 = r1 - 1;
                q1 += q1 < 0 ? slots : 0;
                const Pair a = Pair::Load(weight + 2 * k);
                Pair read = (a * Pair::Of(line0[r0], line1[r1]) + Pair::Of(line0[q0], line1[q1])) - a * state;

                if (MaskBits(FiniteMask(read)) != 3) [[unlikely]] {
                    // a line grown beyond the double range
                    if (k > from) {
                        to = k; // clear once the writes before this frame are in
                        break;
                    }
                    double lanes[2];
                    read.Store(lanes);
                    for (int c = 0; c < 2; ++c) {
                        if (!IsFinite(lanes[c])) {
                            ClearLine(c);
                            lanes[c] = 0.0;
                        }
                    }
                    read = Pair::Load(lanes);
                }
                state = read;
                write0 = write0 + 1 == slots ? 0 : write0 + 1;
                write1 = write1 + 1 == slots ? 0 : write1 + 1;

                // Per-line filters; they clear their own history on a non-finite result.
                read = lowPassLanes.Run(highPassLanes.Run(read));
                read.Store(filtered + 2 * k);

                // Feedback matrix.
                const Pair m = Pair::Load(modulation + 2 * k);
                const Pair f = (shareFrom0 * m * read.Spread0() + shareFrom1 * m * read.Spread1()) * drive;
                f.Store(feed + 2 * k);
                // A write that will not be finite clears its line: end the segment with it.
                if ((MaskBits(FiniteMask(Pair::Load(input + 2 * k))) & MaskBits(NotNaNMask(f))) != 3)
                    [[unlikely]] {
                    to = k + 1;
                    break;
                }
            }

            // The distortion, then the writes in frame order and the outputs.
            int32_t slot0 = write0 - (to - from);
            slot0 += slot0 < 0 ? slots : 0;
            int32_t slot1 = write1 - (to - from);
            slot1 += slot1 < 0 ? slots : 0;
            // The segment's arctangents in one pass of their own, where they need not wait for
            // each other.
            EngineMath::AtanInPlace(feed + 2 * from, 2 * (to - from));
            for (int k = from; k < to; ++k) {
                const Pair distorted = Pair::Load(feed + 2 * k) / normalise;
                Pair written = Pair::Load(input + 2 * k) + distorted;
                if (MaskBits(FiniteMask(written)) != 3) [[unlikely]] {
                    double lanes[2];
                    double states[2];
                    written.Store(lanes);
                    state.Store(states);
                    for (int c = 0; c < 2; ++c) {
                        if (!IsFinite(lanes[c])) {
                            ClearLine(c);
                            states[c] = 0.0;
                            lanes[c] = 0.0;
                        }
                    }
                    written = Pair::Load(lanes);
                    state = Pair::Load(states);
                }
                line0[slot0] = written.Lane0();
                slot0 = slot0 + 1 == slots ? 0 : slot0 + 1;
                line1[slot1] = written.Lane1();
                slot1 = slot1 + 1 == slots ? 0 : slot1 + 1;

                const Pair read = Pair::Load(filtered + 2 * k);
                const Pair out = (Pair::Both(0.0) + panFrom0 * read.Spread0()) + panFrom1 * read.Spread1();
                out.Store(block + 2 * k);
            }
            from = to;
        }
        first += count;
    }

    writeIndex[0] = write0;
    writeIndex[1] = write1;
    allpassState[0] = state.Lane0();
    allpassState[1] = state.Lane1();
    follower[0].level = level.Lane0();
    follower[1].level = level.Lane1();
    dynamicGain[0] = level.Lane0();
    dynamicGain[1] = level.Lane1();
    highPassLanes.Finish();
    lowPassLanes.Finish();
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
