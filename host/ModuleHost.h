#pragma once
// Loads the effect module by path and drives it the way an audio host does, through its entry
// points only: register it into a recording collection, create instances through the
// registered factory, initialise them at a sample rate, set host parameters, and render blocks
// through the registered render callback with a transport.
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Exports.h"
#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_Recording.h"
#include "platform/aax/AAX_RenderContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovelle
{

// Where the module sits next to a program in the build folder.
constexpr const char* kModuleRelativePath = "BriskoOvellePlus.aaxplugin/Contents/x86_64-linux/BriskoOvellePlus.so";

// The module path next to the running executable.
std::string DefaultModulePath();

struct EntryPoints
{
    ACFStartupProc startup = nullptr;
    ACFShutdownProc shutdown = nullptr;
    ACFRegisterPluginProc registerPlugin = nullptr;
    ACFRegisterComponentProc registerComponent = nullptr;
    ACFGetClassFactoryProc getClassFactory = nullptr;
    ACFCanUnloadNowProc canUnloadNow = nullptr;
    ACFGetSDKVersionProc getSDKVersion = nullptr;
};

// Looks up the seven entry points of a loaded module. False, naming the first one missing,
// when any is absent.
bool FindEntryPoints(void* handle, EntryPoints* entry, std::string* missing);

class Module
{
public:
    // Null with a one-line reason when the file cannot be loaded or lacks an entry point.
    static std::unique_ptr<Module> Load(const std::string& path, std::string* error);
    // Load and Register, as every command starts: null with a one-line reason when either fails
    // or no effect was registered. An empty path means DefaultModulePath(). What the module
    // prints meanwhile goes to standard error, so that standard output stays the caller's.
    static std::unique_ptr<Module> LoadRegistered(const std::string& path, std::string* error);
    // Shuts the module down; unloads it only when it says it can go.
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& Path() const { return mPath; }
    const EntryPoints& Entry() const { return mEntry; }
    AAX_CRecordingHost& Host() { return mHost; }

    // ACFRegisterPlugin into a new recording collection. The collection is kept (also on
    // failure) and readable through Collection().
    AAX_Result Register();
    const AAX_CRecordingCollection* Collection() const { return mCollection; }
    // The first registered effect, or null.
    const AAX_CRecordingEffect* Effect() const;
    // The component of the effect whose input stem carries `channels` channels, or null.
    const AAX_CRecordingComponent* ComponentForChannels(int channels) const;

private:
    Module() = default;

    std::string mPath;
    void* mHandle = nullptr;
    EntryPoints mEntry;
    AAX_CRecordingHost mHost;
    AAX_CRecordingCollection* mCollection = nullptr;
    bool mStarted = false;
};

// Plain words for an initialisation's result code.
std::string InitializeFailure(AAX_Result code, double sampleRate);

// What the instance's editor asked of the host about one parameter.
struct AutomationRequest
{
    enum Kind
    {
        kTouch,
        kSetValue,
        kRelease
    };
    Kind kind;
    std::string identifier;
    double value = 0.0; // kSetValue: the normalised value asked for
};

// One instance of the effect in one channel configuration.
class Instance final : private AAX_IController, private AAX_IAutomationDelegate
{
public:
    // Creates the parameters object through factory 0, lays out its render context from the
    // component's declarations and initialises it at `sampleRate`. Null with a reason on failure.
    static std::unique_ptr<Instance> Create(const AAX_CRecordingEffect& effect,
                                            const AAX_CRecordingComponent& component, double sampleRate,
                                            std::string* error);
    ~Instance() override;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AAX_CEffectParameters& Parameters() { return *mParameters; }
    AAX_CTransport& Transport() { return mTransport; }
    int InputChannels() const { return mInputs; }
    int OutputChannels() const { return mOutputs; }
    double SampleRate() const { return mSampleRate; }

    // A host-automation write of a normalised value (as a host sets a parameter).
    AAX_Result SetParameter(const std::string& identifier, double normalizedValue);
    // Turns the master bypass on or off.
    AAX_Result SetBypass(bool on);
    // Told of every automation request before it is answered, on the thread that asks (the
    // editor's). Set it before the editor opens.
    void SetAutomationListener(std::function<void(const AutomationRequest&)> listener)
    {
        mListener = std::move(listener);
    }

    // One block of `frames` frames: InputChannels() input and OutputChannels() output buffers.
    // The transport then advances by the block.
    void Render(const float* const* inputs, float* const* outputs, int32_t frames);
    // Render calls the instance could not process and answered with silence.
    int64_t FailedRenders() const { return mParameters->FailedRenderCount(); }

private:
    Instance() = default;

    // AAX_IController
    AAX_Result GetSampleRate(float* sampleRate) const override;
    AAX_Result GetInputStemFormat(uint32_t* stemFormat) const override;
    AAX_Result GetOutputStemFormat(uint32_t* stemFormat) const override;
    // AAX_IAutomationDelegate: this host accepts every request at once.
    AAX_Result PostTouchRequest(const char* parameterId) override;
    AAX_Result PostSetValueRequest(const char* parameterId, double normalizedValue) override;
    AAX_Result PostReleaseRequest(const char* parameterId) override;

    AAX_CEffectParameters* mParameters = nullptr;
    AAX_CRenderCallback mRender = nullptr;
    AAX_RenderContext mContext;
    std::vector<std::unique_ptr<uint64_t[]>> mPrivateData;
    int32_t mBlockLength = 0;
    AAX_CTransport mTransport;
    uint32_t mInputStem = 0;
    uint32_t mOutputStem = 0;
    int mInputs = 0;
    int mOutputs = 0;
    double mSampleRate = 0.0;
    std::function<void(const AutomationRequest&)> mListener;
};

// An instance of the module's effect in its configuration of `channels` inputs and outputs,
// initialised at `sampleRate`. Null with a reason on failure.
std::unique_ptr<Instance> CreateInstance(const Module& module, int channels, double sampleRate, std::string* error);

} // namespace ovelle
