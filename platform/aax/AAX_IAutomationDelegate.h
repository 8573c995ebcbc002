#pragma once
// The host's side of parameter automation. The plug-in asks through it; the host answers a
// set-value request, when it accepts it, by calling the parameters object's
// UpdateParameterNormalizedValue (possibly at once, on the same thread).
#include "platform/aax/AAX.h"

class AAX_IAutomationDelegate
{
public:
    virtual ~AAX_IAutomationDelegate() = default;
    // An edit gesture begins.
    virtual AAX_Result PostTouchRequest(const char* parameterId) = 0;
    virtual AAX_Result PostSetValueRequest(const char* parameterId, double normalizedValue) = 0;
    // The edit gesture ends.
    virtual AAX_Result PostReleaseRequest(const char* parameterId) = 0;
};
