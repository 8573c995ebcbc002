/*
 * Holds a counted reference on the parameters object from Initialize until destruction, and
 * creates or deletes the native view through the subclass hooks as the host hands over or clears
 * the parent; an editor without parameters refuses a parent and reports a zero size.
 */
#include "platform/aax/AAX_CEffectGUI.h"

#include "platform/aax/AAX_CEffectParameters.h"

AAX_CEffectGUI::~AAX_CEffectGUI()
{
    if (mParameters)
        mParameters->Release();
}

AAX_Result AAX_CEffectGUI::Initialize(AAX_CEffectParameters* parameters)
{
    if (!parameters)
        return AAX_ERROR_NULL_OBJECT;
    if (mParameters)
        return AAX_ERROR_INVALID_ARGUMENT;
    parameters->AddRef();
    mParameters = parameters;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer(void* nativeParent)
{
    if (!mParameters)
        return AAX_ERROR_NULL_OBJECT;
    if (mContainer)
    {
        // The old view goes before anything else, so a null parent or a failed creation leaves no
        // container.
        DeleteViewContainer();
        mContainer = nullptr;
    }
    if (!nativeParent)
        return AAX_SUCCESS;
    if (!CreateViewContainer(nativeParent))
        return AAX_ERROR_NULL_OBJECT;
    mContainer = nativeParent;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::GetViewSize(int32_t* width, int32_t* height) const
{
    if (!width || !height)
        return AAX_ERROR_NULL_OBJECT;
    *width = 0;
    *height = 0;
    if (mParameters)
        ViewSize(width, height);
    return AAX_SUCCESS;
}
