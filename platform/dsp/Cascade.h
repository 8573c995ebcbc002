#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

#include "platform/dsp/Layout.h"

// The last design step and the run: second-order sections holding only coefficients (Cascade)
// and per-channel direct-form I histories (CascadeFilter). Sizes are fixed by the template
// arguments, so nothing here allocates and a filter can be copied or kept in an array.
namespace Dsp
{

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 is 1). The defaults pass the input through.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// Turns a digital layout into sections scaled to its normal gain. Returns the section count, or
// -1 when the layout does not fit `maxStages` or gives a coefficient that is not finite.
int BuildStages(const Layout& digital, Biquad* stages, int maxStages);
// Response of `count` sections at the angular frequency w (radians per sample).
Complex StagesResponse(const Biquad* stages, int count, double w);

template <int MaxStages>
class Cascade
{
    static_assert(MaxStages >= 1);

public:
    // Replaces the sections with those of `digital`. Only coefficients change; a layout that
    // cannot be loaded leaves the current sections as they were and returns false.
    bool LoadLayout(const Layout& digital)
    {
        Biquad fresh[MaxStages];
        const int count = BuildStages(digital, fresh, MaxStages);
        if (count < 0)
            return false;
        for (int i = 0; i < count; ++i)
            stages_[i] = fresh[i];
        count_ = count;
        return true;
    }

    // Every current section passes its input through; the section count and histories stay.
    void ResetStages()
    {
        for (int i = 0; i < count_; ++i)
            stages_[i] = Biquad{};
    }

    // Complex response at `normalFrequency` (a fraction of the sample rate). With no sections it
    // is 1: a filter that was never designed passes its input unchanged.
    Complex Response(double normalFrequency) const
    {
        return StagesResponse(stages_, count_, 2.0 * std::numbers::pi * normalFrequency);
    }

    int StageCount() const { return count_; }
    const Biquad& Stage(int i) const { return stages_[i]; }

protected:
    Biquad stages_[MaxStages]{};
    int count_ = 0;
};

template <int MaxStages, int Channels>
class CascadeFilter : public Cascade<MaxStages>
{
    static_assert(Channels >= 1);

public:
    // One sample of one channel. A filter with no sections returns its input bit for bit. A
    // result that is not finite (non-finite input, overflow) clears that channel's history and
    // gives silence, so it can never stay stuck in the history.
    double ProcessSample(double in, int channel = 0)
    {
        const int count = this->count_;
        if (count == 0)
            return in;
        History* h = history_[channel];
        double x = in;
        for (int s = 0; s < count; ++s)
        {
            const Biquad& q = this->stages_[s];
            History& st = h[s];
            const double y = q.b0 * x + q.b1 * st.x1 + q.b2 * st.x2 - q.a1 * st.y1 - q.a2 * st.y2;
            st.x2 = st.x1;
            st.x1 = x;
            st.y2 = st.y1;
            st.y1 = y;
            x = y;
        }
        if (!std::isfinite(x))
        {
            for (int s = 0; s < MaxStages; ++s)
                h[s] = History{};
            return 0.0;
        }
        return x;
    }

    // Runs `frames` interleaved frames of Channels samples, packed, in place.
    void FilterFrames(int frames, double* interleaved)
    {
        if (this->count_ == 0)
            return;
        for (int i = 0; i < frames; ++i)
        {
            double* frame = interleaved + static_cast<std::ptrdiff_t>(i) * Channels;
            for (int c = 0; c < Channels; ++c)
                frame[c] = ProcessSample(frame[c], c);
        }
    }

    // As FilterFrames. The current coefficients apply from the first frame: a new design is
    // never glided into, so the last argument has nothing to choose and is ignored.
    void FilterFramesSmoothed(int frames, double* interleaved, int /*smoothingFrames*/)
    {
        FilterFrames(frames, interleaved);
    }

    // One section's direct-form I memory: the last two inputs and outputs.
    struct History
    {
        double x1 = 0.0;
        double x2 = 0.0;
        double y1 = 0.0;
        double y2 = 0.0;
    };
    // A section's memory for one channel, for a caller that runs the same sums itself (for
    // instance two channels of two filters side by side) and must leave the filter as
    // ProcessSample would have.
    History& StageHistory(int stage, int channel = 0) { return history_[channel][stage]; }

private:
    // Cleared at construction only: designs and stage resets keep it.
    History history_[Channels][MaxStages]{};
};

} // namespace Dsp
