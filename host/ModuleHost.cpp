/*
 * Loads an effect module as a shared library and drives it as an audio host does, through its
 * exported entry points only. Module::Load opens the file, resolves the entry points and starts
 * the module, and LoadRegistered then registers it into a recording collection while standard
 * output is sent to standard error. CreateInstance picks the component whose input stem has the
 * wanted channel count. Instance::Create builds the parameters object through the registered
 * factory, lays out the render context from the component's fields and initialises it. Render then
 * feeds blocks to the render callback and advances the transport. Each Instance is also the
 * controller and automation delegate handed to its parameters object.
 */
#include "host/ModuleHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ovelle
{

// The folder comes from /proc/self/exe, cut at its last slash; for /opt/x/bin/ovelle-host the
// result is /opt/x/bin/ followed by kModuleRelativePath.
std::string DefaultModulePath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string dir = ".";
    // When readlink fails (n is -1), the folder stays ".".
    if (n > 0)
    {
        const std::string exe(buf, size_t(n));
        const size_t slash = exe.rfind('/');
        if (slash != std::string::npos)
            dir = exe.substr(0, slash);
    }
    return dir + "/" + kModuleRelativePath;
}

// --- module

bool FindEntryPoints(void* handle, EntryPoints* entry, std::string* missing)
{
    bool complete = true;
    // Every slot is assigned, null for an absent symbol, but only the first missing name is
    // reported.
    auto find = [&](auto& slot, const char* name)
    {
        void* sym = dlsym(handle, name);
        if (!sym && complete)
        {
            *missing = name;
            complete = false;
        }
        // Converts the dlsym result to the function pointer type of the slot being filled.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(sym);
    };
    find(entry->startup, "ACFStartup");
    find(entry->shutdown, "ACFShutdown");
    find(entry->registerPlugin, "ACFRegisterPlugin");
    find(entry->registerComponent, "ACFRegisterComponent");
    find(entry->getClassFactory, "ACFGetClassFactory");
    find(entry->canUnloadNow, "ACFCanUnloadNow");
    find(entry->getSDKVersion, "ACFGetSDKVersion");
    return complete;
}

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error)
{
    // Checking first gives a reason from errno, such as a missing file, before dlopen's less
    // specific text.
    if (access(path.c_str(), R_OK) != 0)
    {
        *error = "cannot read module " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // A bare file name means the current folder here, not the library search path.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol now, so an unresolved dependency fails here and not during a
    // render; RTLD_LOCAL keeps the module's symbols out of later lookups.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* why = dlerror();
        *error = "cannot load module " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    // A failure after this point destroys m with mStarted still false, so its destructor skips
    // shutdown.
    std::unique_ptr<Module> m(new Module());
    m->mPath = path;
    m->mHandle = handle;

    std::string missing;
    if (!FindEntryPoints(handle, &m->mEntry, &missing))
    {
        *error = "module " + path + " has no entry point " + missing;
        return nullptr;
    }

    if (const AAX_Result r = m->mEntry.startup(&m->mHost); r != AAX_SUCCESS)
    {
        *error = "module " + path + " refused to start (code " + std::to_string(r) + ")";
        return nullptr;
    }
    // Set only after startup succeeds, so that shutdown is called only for a module that started.
    m->mStarted = true;
    return m;
}

namespace
{

// Standard output belongs to the command: whatever the module prints while it starts and
// registers goes to standard error (or nowhere, when that is closed).
class StdoutToStderr
{
public:
    StdoutToStderr()
    {
        // Flushed first, so that text buffered earlier still reaches the real standard output.
        std::fflush(stdout);
        // The saved copy goes to a descriptor of 3 or above and is closed on exec; it is -1 when
        // descriptor 1 was closed.
        mSaved = fcntl(1, F_DUPFD_CLOEXEC, 3);
        // dup2 fails when descriptor 2 is closed, and then /dev/null takes the module's output.
        if (dup2(2, 1) < 0)
        {
            const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0)
            {
                dup2(null, 1);
                close(null);
            }
        }
    }
    ~StdoutToStderr()
    {
        // Flushes what the module wrote into the redirected stream before descriptor 1 is put
        // back; without a saved copy, 1 is closed again as it was before.
        std::fflush(stdout);
        if (mSaved >= 0)
        {
            dup2(mSaved, 1);
            close(mSaved);
        }
        else
        {
            close(1);
        }
        // Clears error flags that writes into a closed or redirected stream may have left on
        // stdout.
        std::clearerr(stdout);
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int mSaved = -1;
};

} // namespace

std::unique_ptr<Module> Module::LoadRegistered(const std::string& path, std::string* error)
{
    // Lives to the end of the function, covering startup and registration.
    const StdoutToStderr quiet;
    auto module = Load(path.empty() ? DefaultModulePath() : path, error);
    if (!module)
        return nullptr;
    // A success code with no registered effect still counts as a failure, and the message then
    // shows code 0.
    if (const AAX_Result r = module->Register(); r != AAX_SUCCESS || !module->Effect())
    {
        *error = "module " + module->Path() + " failed to register (code " + std::to_string(r) + ")";
        return nullptr;
    }
    return module;
}

Module::~Module()
{
    if (mStarted)
        mEntry.shutdown(&mHost);
    // The module stays mapped: what its libraries keep for the life of the process (caches of
    // the font and drawing libraries) must stay reachable, and a module that is still in use
    // must not go at all.
}

AAX_Result Module::Register()
{
    AAX_ICollection* definition = nullptr;
    // The definition pointer is not used afterwards; the collection is read back from the host,
    // whatever the result.
    const AAX_Result r = mEntry.registerPlugin(&mHost, &definition);
    mCollection = mHost.LastCollection();
    return r;
}

const AAX_CRecordingEffect* Module::Effect() const
{
    if (!mCollection || mCollection->Effects().empty())
        return nullptr;
    return mCollection->Effects().front().second;
}

const AAX_CRecordingComponent* Module::ComponentForChannels(int channels) const
{
    const AAX_CRecordingEffect* effect = Effect();
    if (!effect)
        return nullptr;
    for (const AAX_CRecordingComponent* c : effect->Components())
    {
        const AAX_CRecordingPropertyMap* map = c->RenderProperties();
        if (!map)
            continue;
        // A component without an input stem property is skipped, and the first match wins.
        const auto stem = map->Find(AAX_kPropertyInputStemFormat);
        if (stem && AAX_STEM_FORMAT_CHANNEL_COUNT(*stem) == channels)
            return c;
    }
    return nullptr;
}

// --- instance

std::string InitializeFailure(AAX_Result code, double sampleRate)
{
    char rate[32];
    // %.10g prints 44100 as "44100 Hz" and 88200.5 as "88200.5 Hz".
    std::snprintf(rate, sizeof rate, "%.10g Hz", sampleRate);
    std::string why;
    if (code == AAX_ERROR_INVALID_ARGUMENT)
        why = std::string("the instance refused the sample rate of ") + rate;
    else if (code == AAX_ERROR_INITIALIZE_FAILED)
        why = std::string("the instance could not prepare itself for ") + rate +
              " (not enough memory for its delay lines?)";
    else
        why = "the instance refused to initialise";
    return why + " (code " + std::to_string(code) + ")";
}

std::unique_ptr<Instance> Instance::Create(const AAX_CRecordingEffect& effect, const AAX_CRecordingComponent& component,
                                           double sampleRate, std::string* error)
{
    const AAX_CFactoryCallback factory = effect.FindFactory(AAX_kFactoryParameters);
    const AAX_CRecordingPropertyMap* map = component.RenderProperties();
    if (!factory || !component.RenderCallback() || !map)
    {
        *error = "the module registered no complete component";
        return nullptr;
    }
    // The negated comparison also rejects NaN; the upper bound exists because GetSampleRate
    // reports the rate as a float.
    if (!(sampleRate > 0.0) || sampleRate > double(std::numeric_limits<float>::max()))
    {
        *error = "sample rate " + std::to_string(sampleRate) + " is not usable";
        return nullptr;
    }
    std::unique_ptr<Instance> inst(new Instance());
    inst->mRender = component.RenderCallback();
    inst->mInputStem = map->Find(AAX_kPropertyInputStemFormat).value_or(0);
    inst->mOutputStem = map->Find(AAX_kPropertyOutputStemFormat).value_or(0);
    inst->mInputs = AAX_STEM_FORMAT_CHANNEL_COUNT(inst->mInputStem);
    inst->mOutputs = AAX_STEM_FORMAT_CHANNEL_COUNT(inst->mOutputStem);
    inst->mSampleRate = sampleRate;

    // Cleared so that an ENOMEM seen after the factory call comes from that call.
    errno = 0;
    inst->mParameters = static_cast<AAX_CEffectParameters*>(factory());
    if (!inst->mParameters)
    {
        *error =
            errno == ENOMEM ? "not enough memory to create an instance" : "the module could not create an instance";
        return nullptr;
    }

    // Lay the context out from the declarations. Private data blocks are at least 8 bytes, so
    // a reader of the instance address never reads past a block.
    for (const AAX_RecordedField& f : component.Fields())
    {
        if (f.kind == AAX_RecordedField::Kind::MidiNode && f.index == AAX_kFieldTransport &&
            f.nodeKind == AAX_kMidiNodeTransport)
        {
            // The transport is wired in only when the component declares the transport node.
            inst->mContext.transport = &inst->mTransport;
        }
        else if (f.kind == AAX_RecordedField::Kind::PrivateData)
        {
            void** slot = AAX_PrivateDataSlot(inst->mContext, f.index);
            // A null slot means the field's index has no private data slot in the context, and
            // that field is skipped.
            if (!slot)
                continue;
            // Rounded up to whole 64-bit words, with at least one word: a size of 3 gets 1 word (8
            // bytes), a size of 20 gets 3 words (24 bytes).
            const size_t words = (size_t(f.size < 8 ? 8 : f.size) + 7) / 8;
            inst->mPrivateData.push_back(std::make_unique<uint64_t[]>(words));
            void* block = inst->mPrivateData.back().get();
            inst->mParameters->ResetFieldData(f.index, block, f.size);
            *slot = block;
        }
    }
    // The context keeps a pointer, and Render updates mBlockLength before each callback.
    inst->mContext.bufferLength = &inst->mBlockLength;

    // The instance is passed as both controller and automation delegate, after the context has
    // been laid out.
    const AAX_Result r = inst->mParameters->Initialize(inst.get(), inst.get());
    if (r != AAX_SUCCESS)
    {
        *error = InitializeFailure(r, sampleRate);
        return nullptr;
    }
    return inst;
}

Instance::~Instance()
{
    // The parameters object is given back through Release, not deleted.
    if (mParameters)
        mParameters->Release();
}

AAX_Result Instance::SetParameter(const std::string& identifier, double normalizedValue)
{
    return mParameters->UpdateParameterNormalizedValue(identifier.c_str(), normalizedValue);
}

AAX_Result Instance::SetBypass(bool on)
{
    // The kit publishes its bypass before any parameter carries the default bypass identifier,
    // so its identifier may be empty: find it by name, as a host's bypass button does.
    for (int32_t i = 0; i < mParameters->GetNumberOfParameters(); ++i)
    {
        const AAX_IParameter* p = mParameters->GetParameter(i);
        if (p && p->Name() == "Master Bypass")
            return SetParameter(p->Identifier(), on ? 1.0 : 0.0);
    }
    return AAX_ERROR_INVALID_PARAMETER_ID;
}

void Instance::Render(const float* const* inputs, float* const* outputs, int32_t frames)
{
    // The block length and buffer pointers must be in the context before the callback reads them.
    mBlockLength = frames;
    mContext.audioInputs = inputs;
    mContext.audioOutputs = outputs;
    // The render callback takes a begin and end range over context pointers; here the range holds
    // one context.
    AAX_RenderContext* const contexts[1] = {&mContext};
    mRender(contexts, contexts + 1);
    // The transport advances after the block, so each block sees the position at its start.
    mTransport.Advance(frames, mSampleRate);
}

AAX_Result Instance::GetSampleRate(float* sampleRate) const
{
    if (!sampleRate)
        return AAX_ERROR_NULL_OBJECT;
    *sampleRate = float(mSampleRate);
    return AAX_SUCCESS;
}

AAX_Result Instance::GetInputStemFormat(uint32_t* stemFormat) const
{
    if (!stemFormat)
        return AAX_ERROR_NULL_OBJECT;
    *stemFormat = mInputStem;
    return AAX_SUCCESS;
}

AAX_Result Instance::GetOutputStemFormat(uint32_t* stemFormat) const
{
    if (!stemFormat)
        return AAX_ERROR_NULL_OBJECT;
    *stemFormat = mOutputStem;
    return AAX_SUCCESS;
}

AAX_Result Instance::PostTouchRequest(const char* parameterId)
{
    // A null identifier is reported to the listener as an empty string.
    if (mListener)
        mListener({AutomationRequest::kTouch, parameterId ? parameterId : "", 0.0});
    return AAX_SUCCESS;
}

AAX_Result Instance::PostSetValueRequest(const char* parameterId, double normalizedValue)
{
    if (mListener)
        mListener({AutomationRequest::kSetValue, parameterId ? parameterId : "", normalizedValue});
    // Only a set-value request changes anything: it is reported, then applied at once, while touch
    // and release are only reported.
    return mParameters->UpdateParameterNormalizedValue(parameterId, normalizedValue);
}

AAX_Result Instance::PostReleaseRequest(const char* parameterId)
{
    if (mListener)
        mListener({AutomationRequest::kRelease, parameterId ? parameterId : "", 0.0});
    return AAX_SUCCESS;
}

std::unique_ptr<Instance> CreateInstance(const Module& module, int channels, double sampleRate, std::string* error)
{
    // The channel count serves for both sides: the component is chosen by its inputs, and its
    // outputs are checked after creation.
    const AAX_CRecordingComponent* component = module.ComponentForChannels(channels);
    if (!component)
    {
        *error = "the module has no " + std::to_string(channels) + "-" + std::to_string(channels) + " configuration";
        return nullptr;
    }
    auto inst = Instance::Create(*module.Effect(), *component, sampleRate, error);
    // For example, a 2-channel component whose output stem carries 1 channel is refused with "has
    // 1 outputs".
    if (inst && inst->OutputChannels() != channels)
    {
        *error = "the module's " + std::to_string(channels) + "-channel configuration has " +
                 std::to_string(inst->OutputChannels()) + " outputs";
        return nullptr;
    }
    return inst;
}

} // namespace ovelle
