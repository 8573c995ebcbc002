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
    if (!IsPositiveFinite(beats))
    {
        return;
    }
    const double hz = 1 / ((60 / tempo) * beats);
    if (!IsPositiveFinite(hz))
    {
        return;
    }
    beatsPerCycle = beats;
    frequency = hz;
    period = RoundToInt32(sampleRate * (1 / frequency));
    counter = AlignedCounter(beats);
    exactPeriod = sampleRate * (1 / frequency);
    phaseIncrement = kTwoPi / exactPeriod;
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

void TriangleOscillator::SetSmoothing(double hz)
{
    // Samples in half a cycle; the envelope covers 99 % of a step in that time.
    const double s = smoothingRate * ((1 / (2 * hz)) * 1000) * 0.001;
    riseCoefficient = std::pow(0.01, 1 / s);
    fallCoefficient = riseCoefficient;
}
