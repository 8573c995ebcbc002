/*
 * Carries out the host's calls on the parameters object: each per-parameter call looks the
 * identifier up in the parameter manager and fails with the invalid-parameter code when it is
 * unknown, then checks that any value is finite before passing it on. Initialize must come before
 * the rest; it wires the automation delegate before EffectInit publishes the parameters and undoes
 * everything when that fails. The state-chunk calls here describe an object with no chunks.
 */
#include "platform/aax/AAX_CEffectParameters.h"

#include <cmath>
#include <cstring>

#include "platform/aax/AAX_IController.h"

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* controller, AAX_IAutomationDelegate* automation)
{
    if (!controller)
        return AAX_ERROR_NULL_OBJECT;
    if (mInitialized)
        return AAX_ERROR_INITIALIZE_FAILED;
    mController = controller;
    mAutomation = automation;
    // Set before EffectInit so that every parameter added there picks up the delegate as the
    // manager adds it.
    mParameterManager.SetAutomationDelegate(automation);
    const AAX_Result result = EffectInit();
    if (result != AAX_SUCCESS)
    {
        mParameterManager.RemoveAllParameters();
        mParameterManager.SetAutomationDelegate(nullptr);
        mController = nullptr;
        mAutomation = nullptr;
        return result;
    }
    mInitialized = true;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIndex(const char* identifier, int32_t* index) const
{
    if (!index)
        return AAX_ERROR_NULL_OBJECT;
    *index = mParameterManager.GetParameterIndex(identifier);
    return *index >= 0 ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterValueString(const char* identifier, double normalizedValue,
                                                          std::string* text) const
{
    if (!text)
        return AAX_ERROR_NULL_OBJECT;
    const AAX_IParameter* p = GetParameterByID(identifier);
    if (!p)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!std::isfinite(normalizedValue))
        return AAX_ERROR_INVALID_ARGUMENT;
    p->GetValueStringFromNormalized(normalizedValue, text);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(const char* identifier, double normalizedValue)
{
    AAX_IParameter* p = GetParameterByID(identifier);
    if (!p)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!std::isfinite(normalizedValue))
        return AAX_ERROR_INVALID_ARGUMENT;
    p->UpdateNormalizedValue(normalizedValue);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetMasterBypassParameter(std::string* identifier) const
{
    if (!identifier)
        return AAX_ERROR_NULL_OBJECT;
    // Only the default identifier is recognised; a bypass parameter registered under another
    // identifier reads as none.
    if (GetParameterByID(AAX_kDefaultMasterBypassID))
        *identifier = AAX_kDefaultMasterBypassID;
    else
        identifier->clear();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* data, uint32_t dataSize) const
{
    if (!data)
        return AAX_ERROR_NULL_OBJECT;
    std::memset(data, 0, dataSize);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(const char* identifier, double normalizedValue)
{
    AAX_IParameter* p = GetParameterByID(identifier);
    if (!p)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!std::isfinite(normalizedValue))
        return AAX_ERROR_INVALID_ARGUMENT;
    p->SetNormalizedValue(normalizedValue);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::TouchParameter(const char* identifier)
{
    AAX_IParameter* p = GetParameterByID(identifier);
    if (!p)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    p->Touch();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(const char* identifier)
{
    AAX_IParameter* p = GetParameterByID(identifier);
    if (!p)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // This is the parameter's Release, which posts a release request to the automation; it is not
    // the reference count of CACFUnknown.
    p->Release();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::StateChunkCount(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::StateChunkIdAt(int32_t, AAX_CTypeID* id) const
{
    // Every index is out of range, as the base declares zero chunks; the id is zeroed for a caller
    // that reads it regardless.
    if (id)
        *id = 0;
    return AAX_ERROR_INVALID_CHUNK_INDEX;
}

AAX_Result AAX_CEffectParameters::StateChunkSize(AAX_CTypeID, uint32_t* size)
{
    if (size)
        *size = 0;
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::CopyStateChunk(AAX_CTypeID, void*, uint32_t)
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::ApplyStateChunk(AAX_CTypeID, const void*, uint32_t)
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::CompareStateChunk(const void*, uint32_t, bool* equal) const
{
    if (!equal)
        return AAX_ERROR_NULL_OBJECT;
    *equal = true;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ChangeCount(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = mChangeCount.load(std::memory_order_relaxed);
    return AAX_SUCCESS;
}
