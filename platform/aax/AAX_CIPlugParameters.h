#pragma once
// The parameters object of a plug-in-kit instance: it writes its own address into the private
// data of field 8, through which the render callback finds it, and renders a context.
#include "platform/aax/AAX_CEffectParameters.h"

struct AAX_RenderContext;

class AAX_CIPlugParameters : public AAX_CEffectParameters
{
public:
    // Field 8 receives this object's address; other fields are zero-filled.
    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t dataSize) const override;

    // One block of the instance, on the host's audio thread.
    virtual void RenderAudio(AAX_RenderContext* context) = 0;
};
