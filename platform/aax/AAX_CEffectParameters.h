#pragma once
// The parameters object of one effect instance, the part the host holds: it publishes the
// host parameters when the host initialises it, takes the host's values and hands the
// plug-in's requests to the host's automation.
#include <atomic>
#include <string>

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_CParameterManager.h"
#include "platform/aax/CACFUnknown.h"

class AAX_IController;
class AAX_IAutomationDelegate;
class AAX_IStandInPresets;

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

    // Host: the plug-in's state chunks. Records are laid out as AAX_StateChunk.h says and come
    // with the length the host allocated for them. The base has no chunks.
    virtual AAX_Result StateChunkCount(int32_t* count) const;
    virtual AAX_Result StateChunkIdAt(int32_t index, AAX_CTypeID* id) const;
    virtual AAX_Result StateChunkSize(AAX_CTypeID id, uint32_t* size);
    virtual AAX_Result CopyStateChunk(AAX_CTypeID id, void* record, uint32_t recordLength);
    virtual AAX_Result ApplyStateChunk(AAX_CTypeID id, const void* record, uint32_t recordLength);
    virtual AAX_Result CompareStateChunk(const void* record, uint32_t recordLength, bool* equal) const;
    // Host: how many times the plug-in changed its state on its own; a host compares the
    // count to know whether the project needs saving.
    AAX_Result ChangeCount(int32_t* count) const;

    // Presets and program files for this machine's command-line host; null when there are none.
    virtual AAX_IStandInPresets* StandInPresets() { return nullptr; }

    // Plug-in: requests through the host's automation.
    AAX_Result SetParameterNormalizedValue(const char* identifier, double normalizedValue);
    AAX_Result TouchParameter(const char* identifier);
    AAX_Result ReleaseParameter(const char* identifier);

    AAX_IController* Controller() const { return mController; }
    AAX_IAutomationDelegate* AutomationDelegate() const { return mAutomation; }

protected:
    // Called by Initialize with the controller in place; publishes the parameters.
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }
    void CountChange() { mChangeCount.fetch_add(1, std::memory_order_relaxed); }

    AAX_CParameterManager mParameterManager;

private:
    AAX_IController* mController = nullptr;
    AAX_IAutomationDelegate* mAutomation = nullptr;
    bool mInitialized = false;
    std::atomic<int32_t> mChangeCount{0};
};
