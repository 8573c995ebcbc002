#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/EngineMath.h"

// The LFO shapes. The engine owns them by value and steps only the shape an LFO selects, so each
// shape keeps its own counter and phase while it is not selected.
//
// Thread rules: no lock of their own; every call (rates, tempo, transport, steps) comes under the
// plug-in mutex. Nothing here allocates.

// Rounds to the nearest integer with halves away from zero. Values outside the int32 range are
// clamped and NaN gives 0, so a wild rate or position never makes an undefined conversion.
inline int32_t RoundToInt32(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    if (value >= 2147483647.0)
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0)
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(std::round(value));
}

class Oscillator
{
public:
    int32_t sampleRate = 44100;
    double frequency = 1000.0;
    int32_t period = 0;
    int32_t counter = -1;
    bool wasStopped = false;
    double hostPosition = 0.0;
    double tempo = 120.0;
    double beatsPerCycle = 120.0 / 60.0 / 1000.0; // tempo / 60 / frequency
    double phaseIncrement = 0.0;
    double phase = 0.0;
    double exactPeriod = 0.0;

    // One step; the engine has already advanced `counter` and passes the new value.
    virtual double NextValue(int counter) = 0;

    // Rates and lengths that are not finite or not above 0 are refused: they would divide by zero
    // or leave a NaN phase running forever.
    void SetFrequency(double hz);
    void SetBeatsPerCycle(double beats);
    // A tempo that is not finite or not above 0 is ignored.
    void SetTempo(double bpm);

    // The counter that puts `hostPosition` at its place in a cycle of `beats` quarter notes.
    int32_t AlignedCounter(double beats) const;

    // The square's drive and two soft-clip passes applied to a sine value.
    static double SquareShape(double s) { return EngineMath::kernels::SquareShape(s); }
    static Pair SquareShape(Pair s) { return EngineMath::kernels::SquareShape(s); }
    // values[k] = SquareShape(values[k]) for k < count.
    static void SquareShapeInPlace(double* values, int count)
    {
        int k = 0;
        for (; k + 1 < count; k += 2)
        {
            SquareShape(Pair::Load(values + k)).Store(values + k);
        }
        if (k < count)
        {
            values[k] = SquareShape(values[k]);
        }
    }

    // Shared by the sine, square and triangle: returns sin(phase), then advances the phase.
    double SineStep()
    {
        phase = WrappedPhase(phase);
        const double s = EngineMath::Sin(phase);
        phase = phase + phaseIncrement;
        return s;
    }
    // `count` steps of SineStep into `values`: the phases first (a cheap chain), then their sines
    // in one pass. The same values and end state as `count` calls.
    void SineSteps(double* values, int count)
    {
        double p = phase; // a local: the stores into `values` cannot alias it
        for (int k = 0; k < count; ++k)
        {
            p = WrappedPhase(p);
            values[k] = p;
            p = p + phaseIncrement;
        }
        phase = p;
        EngineMath::SinInPlace(values, count);
    }
    // The engine's counter advance before each step: 0 after reaching the period, else one more.
    void AdvanceCounter() { counter = counter >= period ? 0 : counter + 1; }
    // `count` advances at once: runs up to the period in one step, and the wraps one by one.
    void AdvanceCounter(int count)
    {
        int32_t c = counter;
        int left = count;
        while (left > 0)
        {
            if (c >= period)
            {
                c = 0;
                --left;
                if (period <= 0)
                {
                    left = 0; // 0 from here on
                }
                continue;
            }
            const int64_t room = static_cast<int64_t>(period) - c;
            if (left <= room)
            {
                c += left;
                left = 0;
            }
            else
            {
                c = period;
                left -= static_cast<int>(room);
            }
        }
        counter = c;
    }
    // What a step of the sine or square does to the state, for a step whose value nobody reads.
    void AdvancePhase()
    {
        phase = WrappedPhase(phase);
        phase = phase + phaseIncrement;
    }

protected:
    Oscillator() = default;
    // Lives only as a member of the engine, never deleted through a base pointer.
    ~Oscillator() = default;
    Oscillator(const Oscillator&) = default;
    Oscillator& operator=(const Oscillator&) = default;

    // SetBeatsPerCycle; false when the length was refused and nothing changed.
    bool TakeBeatsPerCycle(double beats);

    static constexpr double kTwoPi = 6.283185307179586;

    // A phase past 2 pi starts the next cycle at 0; 2 pi itself is still stepped.
    static double WrappedPhase(double p) { return p > kTwoPi ? 0.0 : p; }
};

// The shapes are concrete members of the engine, never deleted through a base pointer, so they
// keep the root's non-virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The steps are defined here so the engine's per-frame call can inline them.
//
// Each shape's Steps(values, count) is `count` rounds of counter advance and NextValue, with the
// same values and end state, batched for the engine's frame loop.
class SineOscillator : public Oscillator
{
public:
    double NextValue(int /*counter*/) override { return SineStep(); }
    void Steps(double* values, int count)
    {
        AdvanceCounter(count);
        SineSteps(values, count);
    }
};

class SquareOscillator : public SineOscillator
{
public:
    double NextValue(int /*counter*/) override { return SquareShape(SineStep()); }
    void Steps(double* values, int count)
    {
        AdvanceCounter(count);
        SineSteps(values, count);
        SquareShapeInPlace(values, count);
    }
};

class SawOscillator : public SquareOscillator
{
public:
    // The engine's preparation sets these for the internal rate; the construction values are
    // those of a preparation at 44100 Hz so that a step before it is still defined.
    double lastValue = 0.0;
    double lastRamp = 0.0;
    double dcCoefficient = -3.141592653589793 / 44100.0 + 1.0;

    double NextValue(int step) override
    {
        int32_t p = RoundToInt32(sampleRate * (1 / frequency));
        // Only a rate above twice the internal rate rounds to no samples; keep the ramp finite.
        if (p < 1)
        {
            p = 1;
        }
        const double r = 2 * (step / static_cast<double>(p)) - 1;
        const double value = dcCoefficient * lastValue + (r - lastRamp);
        lastRamp = r;
        lastValue = value;
        return value;
    }
    void Steps(double* values, int count)
    {
        for (int k = 0; k < count; ++k)
        {
            AdvanceCounter();
            values[k] = SawOscillator::NextValue(counter);
        }
    }
};

class TriangleOscillator : public SquareOscillator
{
public:
    TriangleOscillator();

    double envelope = 0.0;
    int32_t smoothingRate = 44100;
    double riseCoefficient = 0.0;
    double fallCoefficient = 0.0;

    double NextValue(int /*counter*/) override
    {
        const double v = SquareShape(SineStep());
        const double u = std::fabs(v + 1);
        const double c = u > envelope ? riseCoefficient : fallCoefficient;
        envelope = (1 - c) * u + envelope * c;
        return envelope - 1;
    }
    void Steps(double* values, int count)
    {
        AdvanceCounter(count);
        SineSteps(values, count);
        double e = envelope;
        const double rise = riseCoefficient;
        const double fall = fallCoefficient;
        if (rise == fall)
        {
            // The usual case: one coefficient, so the envelope's chain need not wait on the
            // comparison, and everything but its multiply and add is worked out for two steps
            // at a time alongside it.
            const Pair riseRest = Pair::Both(1 - rise);
            int k = 0;
            for (; k + 1 < count; k += 2)
            {
                const Pair u = Abs(SquareShape(Pair::Load(values + k)) + Pair::Both(1.0));
                const Pair share = riseRest * u;
                e = share.Lane0() + e * rise;
                const double first = e;
                e = share.Lane1() + e * rise;
                (Pair::Of(first, e) - Pair::Both(1.0)).Store(values + k);
            }
            if (k < count)
            {
                const double u = std::fabs(SquareShape(values[k]) + 1);
                e = (1 - rise) * u + e * rise;
                values[k] = e - 1;
            }
        }
        else
        {
            SquareShapeInPlace(values, count);
            for (int k = 0; k < count; ++k)
            {
                const double u = std::fabs(values[k] + 1);
                const double c = u > e ? rise : fall;
                e = (1 - c) * u + e * c;
                values[k] = e - 1;
            }
        }
        envelope = e;
    }
    // Hide the base operations: also make the smoothing coefficients for the new rate.
    void SetFrequency(double hz);
    void SetBeatsPerCycle(double beats);

private:
    void SetSmoothing(double hz);
};

#pragma GCC diagnostic pop
