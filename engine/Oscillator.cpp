#include "engine/Oscillator.h"

#include <cmath>

namespace
{

bool IsPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

} // namespace

void Oscillator::SetFrequency(double hz)
{
    if (!IsPositiveFinite(hz))
    {
        return;
    }
    frequency = hz;
    period = RoundToInt32(sampleRate * (1 / hz));
    beatsPerCycle = tempo / 60 / hz;
    exactPeriod = sampleRate * (1 / hz);
    phaseIncrement = kTwoPi / exactPeriod;
}

void Oscillator::SetBeatsPerCycle(double beats)
{
    TakeBeatsPerCycle(beats);
}

bool Oscillator::TakeBeatsPerCycle(double beats)
{
    if (!IsPositiveFinite(beats))
    {
        return false;
    }
    const double hz = 1 / ((60 / tempo) * beats);
    if (!IsPositiveFinite(hz))
    {
        return false;
    }
    beatsPerCycle = beats;
    frequency = hz;
    period = RoundToInt32(sampleRate * (1 / frequency));
    counter = AlignedCounter(beats);
    exactPeriod = sampleRate * (1 / frequency);
    phaseIncrement = kTwoPi / exactPeriod;
    return true;
}

void Oscillator::SetTempo(double bpm)
{
    if (!IsPositiveFinite(bpm) || tempo == bpm)
    {
        return;
    }
    tempo = bpm;
    period = RoundToInt32(sampleRate * (1 / frequency));
    beatsPerCycle = (bpm / 60) / frequency;
}

int32_t Oscillator::AlignedCounter(double beats) const
{
    const double x = hostPosition / beats;
    double fraction = x - std::floor(x);
    if (!std::isfinite(fraction))
    {
        fraction = 0.0;
    }
    return RoundToInt32(period * fraction);
}

TriangleOscillator::TriangleOscillator()
{
    SetSmoothing(frequency);
}

void TriangleOscillator::SetFrequency(double hz)
{
    if (!IsPositiveFinite(hz))
    {
        return;
    }
    Oscillator::SetFrequency(hz);
    SetSmoothing(hz);
}

void TriangleOscillator::SetBeatsPerCycle(double beats)
{
    // The smoothing follows the rate that runs, as for a free rate: otherwise the shape (and
    // its depth) would depend on which free rate was set last, which a saved state does not
    // hold.
    if (TakeBeatsPerCycle(beats))
    {
        SetSmoothing(frequency);
    }
}

void TriangleOscillator::SetSmoothing(double hz)
{
    // Samples in half a cycle; the envelope covers 99 % of a step in that time.
    const double s = smoothingRate * ((1 / (2 * hz)) * 1000) * 0.001;
    riseCoefficient = std::pow(0.01, 1 / s);
    fallCoefficient = riseCoefficient;
}
