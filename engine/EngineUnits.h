#pragma once

#include <cmath>
#include <cstdint>

// Numbers that the engine and the plug-in must agree on.

// The LFO shapes, numbered as the engine's lfoWaveform and the waveform parameters' values.
enum LfoShape : int32_t
{
    kLfoSine = 0,
    kLfoTriangle = 1,
    kLfoSquare = 2,
    kLfoSaw = 3
};

// ln(10) / 20 to 13 decimals: dB to linear gain is exp(dB * kDbToLinear).
inline constexpr double kDbToLinear = 0.1151292546497;

inline double DbToGain(double db)
{
    return std::exp(db * kDbToLinear);
}

// Each delay line holds 5000 ms; delay times and their modulation are fractions of it.
inline constexpr double kLineMilliseconds = 5000.0;

// A time in milliseconds, truncated to whole milliseconds, as a fraction of the line. The time
// must lie within the int32 range (the parameters hold 3 to 5000 ms).
inline double LineFractionOfWholeMs(double ms)
{
    return static_cast<int32_t>(ms) / kLineMilliseconds;
}
