/*
 * Keeps the parameters under unique identifiers, finds one by a linear scan that maps the
 * identifier to its index, and keeps every parameter's automation delegate in step with its own.
 */
#include "platform/aax/AAX_CParameterManager.h"

AAX_IParameter* AAX_CParameterManager::AddParameter(std::unique_ptr<AAX_IParameter> parameter)
{
    // On a null or duplicate parameter, the unique_ptr passed in goes out of scope here and the
    // parameter is destroyed.
    if (!parameter || GetParameterIndex(parameter->Identifier().c_str()) >= 0)
        return nullptr;
    // A parameter added after SetAutomationDelegate still gets the current delegate.
    parameter->SetAutomationDelegate(mAutomation);
    mParameters.push_back(std::move(parameter));
    return mParameters.back().get();
}

void AAX_CParameterManager::SetAutomationDelegate(AAX_IAutomationDelegate* delegate)
{
    mAutomation = delegate;
    for (auto& p : mParameters)
        p->SetAutomationDelegate(delegate);
}

AAX_IParameter* AAX_CParameterManager::GetParameter(int32_t index) const
{
    if (index < 0 || index >= NumParameters())
        return nullptr;
    return mParameters[static_cast<size_t>(index)].get();
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(const char* identifier) const
{
    return GetParameter(GetParameterIndex(identifier));
}

int32_t AAX_CParameterManager::GetParameterIndex(const char* identifier) const
{
    if (!identifier)
        return -1;
    for (size_t i = 0; i < mParameters.size(); ++i)
        if (mParameters[i]->Identifier() == identifier)
            return static_cast<int32_t>(i);
    return -1;
}
