#pragma once
// The parameters object of one effect instance, the part the host holds: it publishes the
// host parameters when the host initialises it, takes the host's values and hands the
// plug-in's requests to the host's automation.
#include <string>

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_CParameterManager.h"
#include "platform/aax/CACFUnknown.h"

class AAX_IController;
class AAX_IAutomationDelegate;

// The identifier a master bypass parameter is expected under.
inline constexpr const char* AAX_kDefaultMasterBypassID = "MasterBypassID";

constexpr AAX_Result AAX_ERROR_INITIALIZE_FAILED = -20012;

class AAX_CEffectParameters : public CACFUnknown
{
public:
    AAX_CEffectParameters() = default;
    ~AAX_CEffectParameters() override = default;

    // Host: initialise the object once, before any render. The controller must outlive the
    // object; the automation delegate may be null (nothing to tell).
    AAX_Result Initialize(AAX_IController* controller, AAX_IAutomationDelegate* automation);
    bool IsInitialized() const { return mInitialized; }

    // Host: the published parameters, in order.
    int32_t GetNumberOfParameters() const { return mParameterManager.NumParameters(); }
    AAX_IParameter* GetParameter(int32_t index) const { return mParameterManager.GetParameter(index); }
    AAX_IParameter* GetParameterByID(const char* identifier) const
    {
        return mParameterManager.GetParameterByID(identifier);
    }
    AAX_Result GetParameterIndex(const char* identifier, int32_t* index) const;
    // Text the display gives a normalised value of a parameter.
    AAX_Result GetParameterValueString(const char* identifier, double normalizedValue, std::string* text) const;
    // Host: sets a parameter from automation, a control surface or a session. A value that is
    // not finite is refused; others are clamped into 0..1.
    virtual AAX_Result UpdateParameterNormalizedValue(const char* identifier, double normalizedValue);
    // The identifier of the master bypass parameter, empty when none is registered under it.
    virtual AAX_Result GetMasterBypassParameter(std::string* identifier) const;
    // Host: fills the private data of a context field before the first render. The base
    // zero-fills it.
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t dataSize) const;
    // Hosts on this machine only (a real host has no such question): the number of render calls
    // the instance could not process and answered with silence, so that a command-line host
    // never passes such silence off as a result. Safe from any thread.
    virtual int64_t FailedRenderCount() const { return 0; }

    // Plug-in: requests through the host's automation.
    AAX_Result SetParameterNormalizedValue(const char* identifier, double normalizedValue);
    AAX_Result TouchParameter(const char* identifier);
    AAX_Result ReleaseParameter(const char* identifier);

    AAX_IController* Controller() const { return mController; }
    AAX_IAutomationDelegate* AutomationDelegate() const { return mAutomation; }

protected:
    // Called by Initialize with the controller in place; publishes the parameters.
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

    AAX_CParameterManager mParameterManager;

private:
    AAX_IController* mController = nullptr;
    AAX_IAutomationDelegate* mAutomation = nullptr;
    bool mInitialized = false;
};
