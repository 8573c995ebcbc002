#pragma once

#include <complex>

// Poles and zeros of a filter, analog (s plane) or digital (z plane), as the design steps hand
// them from one to the next. Nothing here allocates: a layout is a fixed array.
namespace Dsp
{

using Complex = std::complex<double>;

// The largest order any design here is asked for is 6; 16 leaves room without costing much.
constexpr int kMaxOrder = 16;
constexpr int kMaxPairs = (kMaxOrder + 1) / 2;

enum class Family
{
    Butterworth,
    ChebyshevII
};
enum class Kind
{
    LowPass,
    HighPass
};

// What a design is made from. The cutoff is in the same unit as the sample rate; stopBandDb is
// read by the Chebyshev type II family only.
struct DesignRecord
{
    int order = 1;
    double sampleRate = 1.0;
    double cutoff = 0.25;
    double stopBandDb = 0.0;
};

// One second-order section's worth of roots: a conjugate pair (pole, conj(pole)) with its zero
// pair, or, when `real` is set, a single real pole with a single real zero. A zero at infinity
// (where analog prototypes keep most of theirs) is flagged rather than stored as a number.
struct PoleZeroPair
{
    Complex pole{};
    Complex zero{};
    bool real = false;
    bool zeroAtInfinity = false;
};

struct Layout
{
    PoleZeroPair pairs[kMaxPairs]{};
    int count = 0;
    // The cascade is scaled so that |H| = normalGain at the angular frequency normalW
    // (0 for a low-pass, pi for a high-pass; ignored for analog layouts).
    double normalW = 0.0;
    double normalGain = 1.0;

    int Order() const
    {
        int order = 0;
        for (int i = 0; i < count; ++i)
            order += pairs[i].real ? 1 : 2;
        return order;
    }
};

} // namespace Dsp
