#pragma once
// The host parameters of one parameters object, in the order they were added. Filled once,
// when the host initialises the object; read-only afterwards.
#include <memory>
#include <vector>

#include "platform/aax/AAX_IParameter.h"

class AAX_CParameterManager
{
public:
    // Takes ownership; returns the parameter, or null when its identifier is already used.
    AAX_IParameter* AddParameter(std::unique_ptr<AAX_IParameter> parameter);
    void SetAutomationDelegate(AAX_IAutomationDelegate* delegate);

    int32_t NumParameters() const { return static_cast<int32_t>(mParameters.size()); }
    AAX_IParameter* GetParameter(int32_t index) const;
    AAX_IParameter* GetParameterByID(const char* identifier) const;
    // -1 when no parameter has that identifier.
    int32_t GetParameterIndex(const char* identifier) const;
    void RemoveAllParameters() { mParameters.clear(); }

private:
    std::vector<std::unique_ptr<AAX_IParameter>> mParameters;
    AAX_IAutomationDelegate* mAutomation = nullptr;
};
