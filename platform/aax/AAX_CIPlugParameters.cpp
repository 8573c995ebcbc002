/*
 * Gives the render callback its way back to the parameters object through the field's private
 * data.
 */
#include "platform/aax/AAX_CIPlugParameters.h"

#include <cstring>

#include "platform/aax/AAX_RenderContext.h"

AAX_Result AAX_CIPlugParameters::ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t dataSize) const
{
    if (field != AAX_kFieldParametersObject)
        return AAX_CEffectParameters::ResetFieldData(field, data, dataSize);
    if (!data)
        return AAX_ERROR_NULL_OBJECT;
    const AAX_CIPlugParameters* self = this;
    // E.g. with 8-byte pointers and a 16-byte block, bytes 0 to 7 hold the address and 8 to 15 are
    // zero; under 8 bytes nothing is written.
    if (dataSize < sizeof self)
        return AAX_ERROR_INVALID_ARGUMENT;
    std::memset(data, 0, dataSize);
    std::memcpy(data, &self, sizeof self);
    return AAX_SUCCESS;
}
