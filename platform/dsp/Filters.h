#pragma once

#include "platform/dsp/Cascade.h"
#include "platform/dsp/Design.h"

// The filter types the engine uses: a cascade with room for MaxOrder, running Channels
// interleaved channels, whose family and kind are fixed by the type.
namespace Dsp
{

template <int MaxOrder, int Channels, Family F, Kind K>
class DesignedFilter : public CascadeFilter<(MaxOrder + 1) / 2, Channels>
{
    static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
    // The three design steps in one call: prototype, bilinear map, sections. Coefficients change
    // only when every step succeeds; the histories always stay.
    bool Design(const DesignRecord& record)
    {
        if (record.order > MaxOrder)
            return false;
        Layout analog;
        Layout digital;
        return BuildPrototype(F, record, analog) && MapToDigital(K, analog, record, digital) &&
               this->LoadLayout(digital);
    }
};

template <int MaxOrder, int Channels>
using ChebyIILowPass = DesignedFilter<MaxOrder, Channels, Family::ChebyshevII, Kind::LowPass>;
template <int MaxOrder, int Channels>
using ButterLowPass = DesignedFilter<MaxOrder, Channels, Family::Butterworth, Kind::LowPass>;
template <int MaxOrder, int Channels>
using ButterHighPass = DesignedFilter<MaxOrder, Channels, Family::Butterworth, Kind::HighPass>;

} // namespace Dsp
