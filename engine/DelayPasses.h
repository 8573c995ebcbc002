#pragma once

// The delay engine's block, in passes over batches of frames. Private to OvellePlus.cpp: the
// plug-in sees only the engine's fields and setters.
//
// Frames run in batches, each batch in passes: the LFOs (one loop per shape); the read positions;
// the inputs and followers; the A/D steps; the reads and filters with the feedback matrix; the
// distortion; the writes and outputs. A pass keeps its chains short, so that many frames are under
// way at once instead of each waiting for its own long chain; only the reads depend on the lines.
// Every read reaches at least `batch` frames back, so no read of a batch can need a write of the
// same batch: each frame still does exactly what it would do alone, in the same order, and the
// output is the same to the last bit as a frame-by-frame transcription of the formulas
// (tests/engine/OvellePlusReferenceTest.cpp).
//
// The two lines run side by side in the two lanes of a Pair, lane 0 being line 0 (and the left
// channel).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/EngineMath.h"
#include "engine/EngineUnits.h"
#include "engine/OvellePlus.h"

namespace DelayPasses
{

using EngineMath::kernels::FiniteMask;
using EngineMath::kernels::NotNaNMask;
using EngineMath::kernels::RoundHalfAway;

// The largest double below 1.58: the followers' input scaling.
constexpr double kFollowerScale = 1.5799999999999998;
// Shortest and longest delay as fractions of the 5000 ms line (3 ms and 5000 ms).
constexpr double kMinDelay = 0.0006;
constexpr double kMaxDelay = 1.0;
// Below this the distortion's normalisation atan(drive) is too close to 0 to divide by.
constexpr double kMinDrive = 1e-9;
// Frames per batch; the scratch record holds a dozen arrays of this many doubles.
constexpr int kBatchFrames = 128;
// The largest read or write the engine counts as finite: the host takes 32-bit samples, and a
// line value of this size may still grow 16 times through the filters, the pans and the output
// gain before it leaves the plug-in, which stays below the largest float (2^128). Anything larger
// is no sound but an overflow on its way to an infinity.
constexpr double kLargestResult = 0x1p120;

inline bool IsFinite(double x)
{
    return FiniteMask(x);
}

// Lanes within kLargestResult (neither infinite nor NaN).
inline Pair WithinRange(Pair x)
{
    return LessEqual(Abs(x), kLargestResult);
}

// Two filters of one section at most (one per line) run as a pair, with the same sums and the
// same clearing on a non-finite result as their own ProcessSample. Filters that differ in their
// section count (one designed, one not) run each on its own.
template <class Filter>
class FilterLanes
{
public:
    FilterLanes(Filter& first, Filter& second) : f0_(first), f1_(second)
    {
        const int count0 = first.StageCount();
        const int count1 = second.StageCount();
        if (count0 == 0 && count1 == 0)
        {
            mode_ = Mode::Through;
        }
        else if (count0 == 1 && count1 == 1)
        {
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
        }
        else
        {
            mode_ = Mode::Separate;
        }
    }

    Pair Run(Pair x)
    {
        if (mode_ == Mode::Paired) [[likely]]
        {
            Pair y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
            x2_ = x1_;
            x1_ = x;
            y2_ = y1_;
            y1_ = y;
            const Pair finite = FiniteMask(y);
            if (!AllOf(finite)) [[unlikely]]
            {
                x1_ = KeepWhere(finite, x1_);
                x2_ = KeepWhere(finite, x2_);
                y1_ = KeepWhere(finite, y1_);
                y2_ = KeepWhere(finite, y2_);
                y = KeepWhere(finite, y);
            }
            return y;
        }
        if (mode_ == Mode::Through)
        {
            return x;
        }
        return Pair::Of(f0_.ProcessSample(x.Lane0()), f1_.ProcessSample(x.Lane1()));
    }

    // Hands the histories back to the filters.
    void Finish()
    {
        if (mode_ != Mode::Paired)
        {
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
    enum class Mode
    {
        Through,
        Paired,
        Separate
    };
    Filter& f0_;
    Filter& f1_;
    Mode mode_ = Mode::Through;
    Pair b0_{}, b1_{}, b2_{}, a1_{}, a2_{};
    Pair x1_{}, x2_{}, y1_{}, y2_{};
};

// The engine's settings for one block, read once: they never change within a block. Pairs have
// their lanes by line unless said otherwise.
struct BlockSettings
{
    int32_t slots;         // per line: lineLength + 1
    int batch;             // frames per batch: no read of a batch reaches a write of the same batch
    Pair length;           // lineLength
    Pair time;             // delayTime
    Pair timeDepth[2];     // by LFO
    Pair feedbackDepth[2]; // by LFO
    // feedbackPan[s][d] x feedback[d], the first product of each gain, formed in that order;
    // by source line s, lanes by receiving line d.
    Pair shareFrom[2];
    Pair panFrom[2]; // delayPan, by line, lanes by output channel
    Pair drive;
    Pair normalise; // atan(drive)
    Pair levels;    // adLevels
    Pair attack;
    Pair release;
    // 1 - c of the follower formula, for either coefficient.
    Pair attackRest;
    Pair releaseRest;
    // An LFO whose depths are all 0 adds exactly nothing: its sine need not be evaluated.
    bool lfoUsed[2];
    bool dynamic;
    bool quantise;
};

// What one batch's passes hand each other; pairs stored lane 0 first.
struct BatchScratch
{
    double lfo[2][kBatchFrames];
    int32_t wholeFrames[2 * kBatchFrames]; // whole frames back of each read
    double weight[2 * kBatchFrames];       // interpolation weight a of each read
    double modulation[2 * kBatchFrames];   // 1 + feedback offset, by receiving line
    double input[2 * kBatchFrames];        // line inputs after Dynamic mode and A/D
    double filtered[2 * kBatchFrames];     // filtered reads
    double feed[2 * kBatchFrames];         // feedback signals, before, then after the distortion
};

// What carries from frame to frame, held in locals for the block so that the stores into the
// lines and the block cannot force it to be reloaded.
struct RunningState
{
    double* line0;
    double* line1;
    int32_t write0;
    int32_t write1;
    Pair allpass; // allpassState
    Pair level;   // the followers' levels
    // Slots written since each line was last all zero (at most the line's slots).
    int32_t written0;
    int32_t written1;
};

inline BlockSettings SettingsOf(const OvellePlus& e)
{
    BlockSettings s;
    s.slots = e.lineLength + 1;
    const int32_t shortest = static_cast<int32_t>(std::floor(kMinDelay * e.lineLength));
    s.batch = std::clamp(shortest, 1, kBatchFrames);
    s.length = Pair::Both(static_cast<double>(e.lineLength));
    s.time = Pair::Of(e.delayTime[0], e.delayTime[1]);
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        s.timeDepth[lfo] = Pair::Of(e.timeModDepth[lfo][0], e.timeModDepth[lfo][1]);
        s.feedbackDepth[lfo] = Pair::Of(e.feedbackModDepth[lfo][0], e.feedbackModDepth[lfo][1]);
        s.lfoUsed[lfo] = e.timeModDepth[lfo][0] != 0.0 || e.timeModDepth[lfo][1] != 0.0 ||
                         e.feedbackModDepth[lfo][0] != 0.0 || e.feedbackModDepth[lfo][1] != 0.0;
    }
    for (int source = 0; source < 2; ++source)
    {
        s.shareFrom[source] =
            Pair::Of(e.feedbackPan[source][0] * e.feedback[0], e.feedbackPan[source][1] * e.feedback[1]);
        s.panFrom[source] = Pair::Of(e.delayPan[source][0], e.delayPan[source][1]);
    }
    double drive = e.feedbackDrive;
    if (!(IsFinite(drive) && std::fabs(drive) >= kMinDrive))
    {
        drive = 1.0;
    }
    s.drive = Pair::Both(drive);
    s.normalise = Pair::Both(EngineMath::Atan(drive));
    s.levels = Pair::Both(static_cast<double>(e.adLevels));
    s.attack = Pair::Of(e.follower[0].attack, e.follower[1].attack);
    s.release = Pair::Of(e.follower[0].release, e.follower[1].release);
    s.attackRest = Pair::Of(1 - e.follower[0].attack, 1 - e.follower[1].attack);
    s.releaseRest = Pair::Of(1 - e.follower[0].release, 1 - e.follower[1].release);
    s.dynamic = e.dynamicMode;
    s.quantise = e.adEmulation && e.adLevels >= 1;
    return s;
}

// `count` steps of one shape into `values`. The shape runs as a local copy so that its state
// stays in registers rather than being reloaded after every store into `values`.
template <class Shape>
void RunShape(Shape& shape, double* values, int count)
{
    Shape osc = shape;
    osc.Steps(values, count);
    shape = osc;
}

// For a sine or square whose value every depth multiplies by 0: the same state change without
// evaluating the sine. The values stand in for depth x value, which is then 0 exactly.
template <class Shape>
void SkipShape(Shape& shape, double* values, int count)
{
    Shape osc = shape;
    osc.AdvanceCounter(count);
    for (int k = 0; k < count; ++k)
    {
        osc.AdvancePhase();
        values[k] = 0.0;
    }
    shape = osc;
}

// LFO values: the next `count` values of each LFO's selected shape.
inline void StepLfos(OvellePlus& e, const BlockSettings& s, BatchScratch& b, int count)
{
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        double* values = b.lfo[lfo];
        switch (e.lfoWaveform[lfo])
        {
        case kLfoTriangle: RunShape(e.triangle[lfo], values, count); break;
        case kLfoSquare:
            if (s.lfoUsed[lfo])
            {
                RunShape(e.square[lfo], values, count);
            }
            else
            {
                SkipShape(e.square[lfo], values, count);
            }
            break;
        case kLfoSaw: RunShape(e.saw[lfo], values, count); break;
        default: // kLfoSine
            if (s.lfoUsed[lfo])
            {
                RunShape(e.sine[lfo], values, count);
            }
            else
            {
                SkipShape(e.sine[lfo], values, count);
            }
            break;
        }
    }
}

// Read positions: whole frames back and the interpolation weight; and the feedback modulation,
// following the receiving line.
OVELLE_ALWAYS_INLINE void ReadPositions(const BlockSettings& s, BatchScratch& b, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const Pair lfo1 = Pair::Both(b.lfo[0][k]);
        const Pair lfo2 = Pair::Both(b.lfo[1][k]);
        Pair timeOffset = s.timeDepth[0] * lfo1;
        Pair feedbackOffset = s.feedbackDepth[0] * lfo1;
        timeOffset = timeOffset + s.timeDepth[1] * lfo2;
        feedbackOffset = feedbackOffset + s.feedbackDepth[1] * lfo2;
        // p is never negative, so truncation is the floor.
        const Pair p = MinWith(MaxWith(s.time + timeOffset, kMinDelay), kMaxDelay) * s.length;
        Pair whole;
        Truncate(p, b.wholeFrames[2 * k], b.wholeFrames[2 * k + 1], whole);
        (1.0 - (p - whole)).Store(b.weight + 2 * k);
        (1.0 + feedbackOffset).Store(b.modulation + 2 * k);
    }
}

// Inputs (non-finite counts as silence), the followers fed the same level, and the line inputs
// after Dynamic mode, into `input`. Both of a follower's candidates are formed while the comparison
// is pending, so its chain from one frame to the next is a multiply, an add and a select.
OVELLE_ALWAYS_INLINE void FollowInputs(const BlockSettings& s, const double* block, Pair& level, double* input,
                                       int count)
{
    Pair followed = level;
    for (int k = 0; k < count; ++k)
    {
        Pair in = Pair::Load(block + 2 * k);
        in = KeepWhere(FiniteMask(in), in);
        const Pair inputLevel = Pair::Both(std::fabs((0.0 + in.Lane0() + in.Lane1()) / 2.0 * kFollowerScale));
        const Pair viaAttack = followed * s.attack + inputLevel * s.attackRest;
        const Pair viaRelease = followed * s.release + inputLevel * s.releaseRest;
        followed = Select(Greater(inputLevel, followed), viaAttack, viaRelease);
        if (!AllOf(FiniteMask(followed))) [[unlikely]]
        {
            followed = KeepWhere(FiniteMask(followed), followed); // only a sum beyond the double range
        }
        if (s.dynamic)
        {
            in = in * followed;
        }
        in.Store(input + 2 * k);
    }
    level = followed;
}

// A/D converter emulation of the line inputs.
OVELLE_ALWAYS_INLINE void Quantise(const BlockSettings& s, double* input, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const Pair in = Pair::Load(input + 2 * k);
        (RoundHalfAway((in + 1.0) * s.levels) / s.levels - 1.0).Store(input + 2 * k);
    }
}

// Zeroes the `written` slots before `next`, the line's only samples since it was last all zero:
// a line cleared frame after frame (a host feeding far beyond range) then costs a slot a frame,
// not the whole line each time.
inline void ClearRecentWrites(double* line, int32_t slots, int32_t next, int64_t written)
{
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(written, slots));
    const int32_t start = next - n;
    if (start >= 0)
    {
        std::memset(line + start, 0, static_cast<std::size_t>(n) * sizeof(double));
        return;
    }
    std::memset(line, 0, static_cast<std::size_t>(next) * sizeof(double));
    std::memset(line + slots + start, 0, static_cast<std::size_t>(-start) * sizeof(double));
}

// Bit 0 for lane 0, bit 1 for lane 1: the lanes of `x` beyond kLargestResult.
inline int LanesBeyondRange(Pair x)
{
    return ~MaskBits(WithinRange(x)) & 3;
}

// Interpolated reads (before this frame's writes), the per-line filters and the feedback matrix,
// from frame `from` on. Returns where the segment ends: early where a line must be cleared, so
// that every later read sees the cleared line.
OVELLE_ALWAYS_INLINE int ReadAndFilter(const BlockSettings& s, RunningState& r,
                                       FilterLanes<Dsp::ButterHighPass<1, 1>>& highPass,
                                       FilterLanes<Dsp::ButterLowPass<1, 1>>& lowPass, BatchScratch& b, int from,
                                       int count)
{
    const int32_t slots = s.slots;
    double* const line0 = r.line0;
    double* const line1 = r.line1;
    int32_t write0 = r.write0;
    int32_t write1 = r.write1;
    Pair state = r.allpass;
    int to = count;
    for (int k = from; k < to; ++k)
    {
        int32_t r0 = write0 - b.wholeFrames[2 * k];
        r0 += r0 < 0 ? slots : 0;
        int32_t q0 = r0 - 1;
        q0 += q0 < 0 ? slots : 0;
        int32_t r1 = write1 - b.wholeFrames[2 * k + 1];
        r1 += r1 < 0 ? slots : 0;
        int32_t q1 = r1 - 1;
        q1 += q1 < 0 ? slots : 0;
        const Pair a = Pair::Load(b.weight + 2 * k);
        Pair read = (a * Pair::Of(line0[r0], line1[r1]) + Pair::Of(line0[q0], line1[q1])) - a * state;

        if (!AllOf(WithinRange(read))) [[unlikely]]
        {
            if (k > from)
            {
                to = k; // clear once the writes before this frame are in
                break;
            }
            const int beyond = LanesBeyondRange(read);
            if (beyond & 1)
            {
                ClearRecentWrites(line0, slots, write0, r.written0);
                r.written0 = 0;
            }
            if (beyond & 2)
            {
                ClearRecentWrites(line1, slots, write1, r.written1);
                r.written1 = 0;
            }
            read = KeepWhere(WithinRange(read), read);
        }
        state = read;
        write0 = write0 + 1 == slots ? 0 : write0 + 1;
        write1 = write1 + 1 == slots ? 0 : write1 + 1;

        // Per-line filters; they clear their own history on a non-finite result.
        read = lowPass.Run(highPass.Run(read));
        read.Store(b.filtered + 2 * k);

        // Feedback matrix.
        const Pair m = Pair::Load(b.modulation + 2 * k);
        const Pair f = (s.shareFrom[0] * m * read.Spread0() + s.shareFrom[1] * m * read.Spread1()) * s.drive;
        f.Store(b.feed + 2 * k);
        // A write beyond range clears its line and the follower: end the segment with any write
        // that might be. The distortion adds at most pi/2 / atan(drive), far below half the range.
        if (!AllOf(And(LessEqual(Abs(Pair::Load(b.input + 2 * k)), 0.5 * kLargestResult), NotNaNMask(f)))) [[unlikely]]
        {
            to = k + 1;
            break;
        }
    }
    r.write0 = write0;
    r.write1 = write1;
    r.allpass = state;
    return to;
}

// The distortion of frames `from` to `to`: the arctangents in one pass of their own, where they
// need not wait for each other; the normalisation follows in WriteAndMix.
OVELLE_ALWAYS_INLINE void Distort(BatchScratch& b, int from, int to)
{
    EngineMath::AtanInPlace(b.feed + 2 * from, 2 * (to - from));
}

// The writes of frames `from` to `to` in frame order, and the outputs into the block. The write
// positions have already moved past the segment. A frame with a write beyond range counts as 0 in
// both lines (the followers that scaled one scaled both), and clears the line beyond range, that
// line's all-pass state and the followers, which would carry it on through Dynamic mode; it can
// only be the segment's last. Returns whether the followers were cleared.
OVELLE_ALWAYS_INLINE bool WriteAndMix(const BlockSettings& s, RunningState& r, const BatchScratch& b, double* block,
                                      int from, int to)
{
    const int32_t slots = s.slots;
    double* const line0 = r.line0;
    double* const line1 = r.line1;
    Pair state = r.allpass;
    int32_t slot0 = r.write0 - (to - from);
    slot0 += slot0 < 0 ? slots : 0;
    int32_t slot1 = r.write1 - (to - from);
    slot1 += slot1 < 0 ? slots : 0;
    // Frame k is the (k - since)-th write since the line was last all zero.
    int64_t since0 = from - int64_t{r.written0};
    int64_t since1 = from - int64_t{r.written1};
    bool cleared = false;
    for (int k = from; k < to; ++k)
    {
        const Pair distorted = Pair::Load(b.feed + 2 * k) / s.normalise;
        Pair written = Pair::Load(b.input + 2 * k) + distorted;
        if (!AllOf(WithinRange(written))) [[unlikely]]
        {
            const int beyond = LanesBeyondRange(written);
            if (beyond & 1)
            {
                ClearRecentWrites(line0, slots, slot0, k - since0);
                since0 = k;
            }
            if (beyond & 2)
            {
                ClearRecentWrites(line1, slots, slot1, k - since1);
                since1 = k;
            }
            state = KeepWhere(WithinRange(written), state);
            written = 0.0;
            cleared = true;
        }
        line0[slot0] = written.Lane0();
        slot0 = slot0 + 1 == slots ? 0 : slot0 + 1;
        line1[slot1] = written.Lane1();
        slot1 = slot1 + 1 == slots ? 0 : slot1 + 1;

        const Pair read = Pair::Load(b.filtered + 2 * k);
        const Pair out = (0.0 + s.panFrom[0] * read.Spread0()) + s.panFrom[1] * read.Spread1();
        out.Store(block + 2 * k);
    }
    r.allpass = state;
    r.written0 = static_cast<int32_t>(std::min<int64_t>(to - since0, slots));
    r.written1 = static_cast<int32_t>(std::min<int64_t>(to - since1, slots));
    return cleared;
}

} // namespace DelayPasses
