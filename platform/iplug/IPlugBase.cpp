/*
 * The plug-in base shared by the wrappers; it owns the parameters, the presets, the per-channel
 * buffers, the graphics object and the drawing context. A state block is a 32-bit count followed
 * by one 8-byte double per parameter. Presets store such blocks, and LoadPreset restores them
 * through ReadStateChunk. Program files carry normalised floats; LoadProgramValues writes them
 * into the current preset and then recalls that preset. Parameter, preset and state work runs
 * under IMutexLock on the instance.
 */
#include "platform/iplug/IPlugBase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/common/OutputFile.h"
#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugProgramFile.h"
#include "platform/iplug/IPlugText.h"
#include "platform/ycairo/ycairo.h"

namespace
{
template <size_t N>
void CopyName(char (&dst)[N], const char* src)
{
    // snprintf cuts the name to fit N-1 characters and terminates it; a null source gives an empty
    // name.
    std::snprintf(dst, N, "%s", src ? src : "");
}

// Valid UTF-8, cut on a character boundary to what the slot holds, always terminated.
void CopyPresetName(char (&dst)[IPlugBase::kPresetNameLength], const char* src)
{
    const std::string valid = ValidUtf8(src, src ? std::strlen(src) : 0);
    const size_t n = Utf8PrefixLength(valid.data(), valid.size(), sizeof dst - 1);
    std::memcpy(dst, valid.data(), n);
    dst[n] = 0;
}

// Blank-separated "in-out" pairs; items that do not parse are skipped.
std::vector<IPlugBase::ChannelConfig> ParseChannelConfigs(const char* text)
{
    std::vector<IPlugBase::ChannelConfig> configs;
    if (!text)
        return configs;
    const char* p = text;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        IPlugBase::ChannelConfig c;
        // sscanf stops at the first character that does not match. The scan then skips to the next
        // blank, so "1-2x" still gives 1-2 while "x" gives nothing. Only spaces separate items.
        if (std::sscanf(p, "%d-%d", &c.nIn, &c.nOut) == 2)
            configs.push_back(c);
        while (*p && *p != ' ')
            ++p;
    }
    return configs;
}
} // namespace

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
                     int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst)
    : mVersion(vendorVersion), mUniqueID(uniqueID), mMfrID(mfrID), mLatency(latency), mDoesMidi(plugDoesMidi),
      mDoesChunks(plugDoesChunks), mIsInst(plugIsInst)
{
    CopyName(mEffectName, effectName);
    CopyName(mProductName, productName);
    CopyName(mMfrName, mfrName);

    mParams.reserve(static_cast<size_t>(std::max(nParams, 0)));
    for (int i = 0; i < nParams; ++i)
        mParams.push_back(std::make_unique<IParam>());
    mPresets.resize(static_cast<size_t>(std::max(nPresets, 0)));

    // The buffers are sized for the largest count seen: "1-2 2-1" gives 2 inputs and 2 outputs.
    // The pointers stay null until StoreBlockSize.
    mChannelConfigs = ParseChannelConfigs(channelIOStr);
    int nIn = 0, nOut = 0;
    for (const ChannelConfig& c : mChannelConfigs)
    {
        nIn = std::max(nIn, c.nIn);
        nOut = std::max(nOut, c.nOut);
    }
    mInBuffers.resize(static_cast<size_t>(nIn));
    mOutBuffers.resize(static_cast<size_t>(nOut));
    mInPtrs.assign(static_cast<size_t>(nIn), nullptr);
    mOutPtrs.assign(static_cast<size_t>(nOut), nullptr);
}

IPlugBase::~IPlugBase()
{
    // The controls may still point at parameters and at the context: graphics go first.
    delete mGraphics;
    mGraphics = nullptr;
    mParams.clear();
    mPresets.clear();
    mInBuffers.clear();
    mOutBuffers.clear();
    delete mYCairoContext;
    mYCairoContext = nullptr;
}

// The base version only takes and releases the mutex.
void IPlugBase::ResetAudioState()
{
    IMutexLock lock(this);
}

void IPlugBase::ApplyParameterChange(int, int)
{
    IMutexLock lock(this);
}

// The default passes audio through. Output c copies input c, and outputs beyond the inputs are
// zeroed: with 1 in and 2 out, output 1 is silent. memmove allows an output to share its input's
// buffer.
void IPlugBase::ProcessAudioBlock(double** inputs, double** outputs, int nFrames)
{
    if (nFrames <= 0)
        return;
    const size_t bytes = static_cast<size_t>(nFrames) * sizeof(double);
    for (int c = 0; c < NOutChannels(); ++c)
    {
        if (c < NInChannels())
            std::memmove(outputs[c], inputs[c], bytes);
        else
            std::memset(outputs[c], 0, bytes);
    }
}

bool IPlugBase::WriteStateChunk(ByteChunk* chunk)
{
    return SerializeParams(chunk);
}

int IPlugBase::ReadStateChunk(const ByteChunk* chunk, int startPos)
{
    return UnserializeParams(chunk, startPos);
}

// The order is store, tell the host, then run the handler. Non-finite values and bad indices
// change nothing.
void IPlugBase::SetParameterFromGUI(int idx, double normalizedValue)
{
    IMutexLock lock(this);
    IParam* param = GetParam(idx);
    if (!param || !std::isfinite(normalizedValue))
        return;
    const double n = std::clamp(normalizedValue, 0.0, 1.0);
    param->AssignNormalized(n);
    InformHostOfParamChange(idx, n);
    ApplyParameterChange(idx, kChangeByEditor);
}

void IPlugBase::BeginInformHostOfParamChange(int) {}
void IPlugBase::EndInformHostOfParamChange(int) {}
void IPlugBase::InformHostOfParamChange(int, double) {}

// The layout is count, then each parameter's Value() in index order. It fails only for a null or
// still-empty chunk.
bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
    IMutexLock lock(this);
    if (!chunk)
        return false;
    chunk->PutInt32(NParams());
    for (const auto& p : mParams)
        chunk->PutDouble(p->Value());
    return chunk->Size() > 0;
}

// Returns the position just past the values it read, or -1. For example, 3 parameters read from 0
// need 24 bytes after the 4-byte count and give 28. A count of 0 or below stores nothing, but
// every handler still runs.
int IPlugBase::UnserializeParams(const ByteChunk* chunk, int startPos)
{
    IMutexLock lock(this);
    if (!chunk || startPos < 0)
        return -1;
    int32_t count = 0;
    const int first = chunk->GetInt32(&count, startPos);
    if (first < 0)
        return -1;
    const int n = count <= 0 ? 0 : std::min(count, static_cast<int32_t>(NParams()));
    // Everything is checked before anything is stored: a damaged block changes nothing.
    if (static_cast<int64_t>(chunk->Size()) - first < 8 * static_cast<int64_t>(n))
        return -1;
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        chunk->GetDouble(&v, first + 8 * i);
        // One non-finite value refuses the whole block before any value is stored.
        if (!std::isfinite(v))
            return -1;
    }
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        chunk->GetDouble(&v, first + 8 * i);
        mParams[static_cast<size_t>(i)]->SetClamped(v);
    }
    // Every parameter's handler runs, including those the block did not carry.
    for (int i = 0; i < NParams(); ++i)
        ApplyParameterChange(i, kChangeByStateRestore);
    return first + 8 * n;
}

// Needs the 4-byte header plus 8 bytes per parameter: 20 bytes for 2 parameters. The header's
// count is not read. Each value is assembled little-endian byte by byte, whatever the machine's
// order, and compared as a float within 1e-5.
bool IPlugBase::StateMatches(const uint8_t* block, size_t size) const
{
    const size_t needed = 4 + 8 * static_cast<size_t>(NParams());
    if (!block || size < needed)
        return false;
    IMutexLock lock(this);
    for (int i = 0; i < NParams(); ++i)
    {
        uint64_t bits = 0;
        for (int b = 0; b < 8; ++b)
            bits |= static_cast<uint64_t>(block[4 + 8 * static_cast<size_t>(i) + static_cast<size_t>(b)]) << (8 * b);
        double stored = 0.0;
        std::memcpy(&stored, &bits, sizeof stored);
        // Beyond the float range no parameter value can match (and the conversion would not
        // be defined).
        if (!(std::fabs(stored) <= static_cast<double>(std::numeric_limits<float>::max())))
            return false;
        const float a = static_cast<float>(mParams[static_cast<size_t>(i)]->Value());
        const float b = static_cast<float>(stored);
        // Written negated so that a NaN counts as a mismatch.
        if (!(std::fabs(a - b) < 1e-5f))
            return false;
    }
    return true;
}

// Runs after restores so the controls show the new values; it does nothing when there is no
// graphics object.
void IPlugBase::PushParamsToGraphics()
{
    IGraphics* gui = GetGUI();
    if (!gui)
        return;
    for (int i = 0; i < NParams(); ++i)
        gui->PushValueToControls(i, false, mParams[static_cast<size_t>(i)]->Value());
}

IParam* IPlugBase::GetParam(int idx)
{
    if (idx < 0 || idx >= NParams())
        return nullptr;
    return mParams[static_cast<size_t>(idx)].get();
}

const IParam* IPlugBase::GetParam(int idx) const
{
    if (idx < 0 || idx >= NParams())
        return nullptr;
    return mParams[static_cast<size_t>(idx)].get();
}

// Installing the same graphics again re-pushes the values and succeeds; a different one is refused
// while one is installed. The values reach the controls before mGraphics is set.
bool IPlugBase::InstallGraphics(IGraphics* graphics)
{
    if (!graphics)
        return false;
    IMutexLock lock(this);
    if (mGraphics && graphics != mGraphics)
        return false;
    graphics->PrepDraw();
    for (int i = 0; i < NParams(); ++i)
        graphics->PushValueToControls(i, true, mParams[static_cast<size_t>(i)]->NormalizedValue());
    mGraphics = graphics;
    if (mYCairoContext)
        mYCairoContext->BuildSurface(graphics);
    return true;
}

// Takes ownership of the new context and deletes the old one. It refuses once graphics are
// installed, because their surface was built from the current context.
bool IPlugBase::AttachYCairoContext(ycairo_context* context)
{
    IMutexLock lock(this);
    if (context == mYCairoContext)
        return true;
    if (mGraphics)
        return false;
    delete mYCairoContext;
    mYCairoContext = context;
    return true;
}

// Out-of-range indices give an empty name, never null.
const char* IPlugBase::PresetName(int idx) const
{
    if (idx < 0 || idx >= NPresets())
        return "";
    return mPresets[static_cast<size_t>(idx)].mName;
}

void IPlugBase::StoreBlockSize(int blockSize)
{
    // Should a resize fail part-way, the next block must not trust the buffers' length.
    mBlockSize = 0;
    const size_t n = static_cast<size_t>(std::max(blockSize, 0));
    for (size_t c = 0; c < mInBuffers.size(); ++c)
    {
        mInBuffers[c].assign(n, 0.0);
        // Re-read after assign, which may move the storage; a negative size leaves empty buffers.
        mInPtrs[c] = mInBuffers[c].data();
    }
    for (size_t c = 0; c < mOutBuffers.size(); ++c)
    {
        mOutBuffers[c].assign(n, 0.0);
        mOutPtrs[c] = mOutBuffers[c].data();
    }
    mBlockSize = blockSize;
}

IPlugBase::IPreset* IPlugBase::FirstFreePreset()
{
    for (IPreset& p : mPresets)
        if (!p.mInitialized)
            return &p;
    return nullptr;
}

// The preset is the current values with overrides laid over them. Overrides with no matching index
// are ignored, and the last one for an index wins. For example, values {0.2, 5} with override {1:
// 7} store count 2, then 0.2 and 7.
bool IPlugBase::AddPresetFromValues(const char* name, std::span<const IPresetValue> overrides)
{
    IMutexLock lock(this);
    IPreset* preset = FirstFreePreset();
    if (!preset)
        return false;
    ByteChunk chunk;
    chunk.PutInt32(NParams());
    for (int i = 0; i < NParams(); ++i)
    {
        double v = mParams[static_cast<size_t>(i)]->Value();
        for (const IPresetValue& o : overrides)
            if (o.index == i)
                v = o.value;
        chunk.PutDouble(v);
    }
    preset->mChunk = std::move(chunk);
    preset->mInitialized = true;
    CopyPresetName(preset->mName, name);
    return true;
}

// The block is sized to length, and the decoder is given exactly that much room.
bool IPlugBase::AddPresetFromBlob(const char* name, const char* base64, int length)
{
    IMutexLock lock(this);
    IPreset* preset = FirstFreePreset();
    if (!preset || !base64 || length < 0)
        return false;
    ByteChunk chunk;
    chunk.Resize(length);
    if (length > 0)
        DecodeBase64(base64, std::strlen(base64), chunk.GetBytes(), static_cast<size_t>(length));
    preset->mChunk = std::move(chunk);
    preset->mInitialized = true;
    CopyPresetName(preset->mName, name);
    return true;
}

// A restore result below 1 counts as failure. The current index changes only on success.
bool IPlugBase::LoadPreset(int idx)
{
    if (idx < 0 || idx >= NPresets())
        return false;
    IMutexLock lock(this);
    const IPreset& preset = mPresets[static_cast<size_t>(idx)];
    if (!preset.mInitialized || ReadStateChunk(&preset.mChunk, 0) < 1)
        return false;
    mCurrentPresetIdx.store(idx, std::memory_order_relaxed);
    PushParamsToGraphics();
    return true;
}

void IPlugBase::ModifyCurrentPreset(const char* name)
{
    // Written before this lock is taken; SerializeParams locks on its own.
    ByteChunk fresh;
    WriteStateChunk(&fresh);
    IMutexLock lock(this);
    const int idx = GetCurrentPresetIdx();
    if (idx < 0 || idx >= NPresets())
        return;
    IPreset& preset = mPresets[static_cast<size_t>(idx)];
    // Swapped in whole: a recall under the mutex never meets a half-written chunk.
    std::swap(preset.mChunk, fresh);
    // An empty or null name keeps the preset's old name.
    if (name && *name)
        CopyPresetName(preset.mName, name);
}

// Values are taken as normalised floats, and the current preset's name is copied under the lock.
// An out-of-range index leaves the name empty.
std::vector<uint8_t> IPlugBase::ProgramFileBytes() const
{
    std::vector<float> values(static_cast<size_t>(NParams()));
    char name[kPresetNameLength] = {};
    {
        IMutexLock lock(this);
        for (int i = 0; i < NParams(); ++i)
            values[static_cast<size_t>(i)] = static_cast<float>(mParams[static_cast<size_t>(i)]->NormalizedValue());
        const int idx = GetCurrentPresetIdx();
        if (idx >= 0 && idx < NPresets())
            std::memcpy(name, mPresets[static_cast<size_t>(idx)].mName, sizeof name);
    }
    name[kPresetNameLength - 1] = 0;
    return ProgramFile::Encode(mUniqueID, mVersion, name, values.data(), NParams());
}

namespace
{

// While it lives, `note` holds the path when it names a FIFO (symlinks followed).
class FifoWaitNote
{
public:
    // stat follows symlinks, and the note is set only for a FIFO. While a save runs, another
    // thread can read that path through ProgramFileWaitsForReader.
    FifoWaitNote(std::mutex& lock, std::string& note, const char* path) : mLock(lock), mNote(note)
    {
        struct stat st
        {
        };
        if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode))
            return;
        std::lock_guard<std::mutex> hold(mLock);
        mNote = path;
    }
    ~FifoWaitNote()
    {
        std::lock_guard<std::mutex> hold(mLock);
        mNote.clear();
    }
    FifoWaitNote(const FifoWaitNote&) = delete;
    FifoWaitNote& operator=(const FifoWaitNote&) = delete;

private:
    std::mutex& mLock;
    std::string& mNote;
};

} // namespace

std::string IPlugBase::ProgramFileWaitsForReader() const
{
    std::lock_guard<std::mutex> hold(mFifoWaitLock);
    return mFifoWait;
}

bool IPlugBase::SaveProgramFile(const char* path, std::string* error)
{
    std::string why;
    bool saved = false;
    if (!path || !*path)
    {
        why = "cannot write a program file with no name";
    }
    else
    {
        try
        {
            // Declared before the write so the note covers it and is cleared on every way out,
            // including a throw.
            const FifoWaitNote note(mFifoWaitLock, mFifoWait, path);
            saved = ovelle::WriteOutputFile(path, ProgramFileBytes(), &why);
        }
        catch (const std::bad_alloc&)
        {
            why = std::string("cannot write ") + path + ": not enough memory";
        }
    }
    // The error text is written only when the save fails.
    if (!saved && error)
        *error = why;
    return saved;
}

bool IPlugBase::LoadProgramFile(const char* path, std::string* error)
{
    std::string why;
    bool loaded = false;
    try
    {
        std::vector<uint8_t> bytes;
        // The size passed is the header plus one 4-byte float per parameter.
        if (ProgramFile::ReadRegularFile(path, ProgramFile::kValuesOffset + 4 * static_cast<size_t>(NParams()), &bytes,
                                         &why))
        {
            ProgramFile::Decoded file;
            // Decode checks the file against the unique ID and parameter count; its reason gets
            // the path put in front.
            if (ProgramFile::Decode(bytes.data(), bytes.size(), mUniqueID, NParams(), &file, &why))
                loaded = LoadProgramValues(file);
            else
                why = std::string(path) + ": " + why;
        }
    }
    catch (const std::bad_alloc&)
    {
        why = std::string("cannot read ") + (path ? path : "") + ": not enough memory";
    }
    if (!loaded && error)
        *error = why;
    return loaded;
}

// A failure with a null or empty path is silent, as a cancelled dialog. Other failures reach
// ProgramFileFailed.
bool IPlugBase::SaveProgramFile(const char* path)
{
    if (path && *path && IGraphics::NamesAFolder(path))
    {
        // What the dialog gave back when no name was typed: as cancelled, with the reason.
        ProgramFileFailed(std::string(path) + " is a folder: give the program file a name");
        return false;
    }
    std::string why;
    const bool saved = SaveProgramFile(path, &why);
    if (!saved && path && *path)
        ProgramFileFailed(why);
    return saved;
}

bool IPlugBase::LoadProgramFile(const char* path)
{
    std::string why;
    const bool loaded = LoadProgramFile(path, &why);
    if (!loaded && path && *path)
        ProgramFileFailed(why);
    return loaded;
}

void IPlugBase::ProgramFileFailed(const std::string&) {}

// Decodes from memory without keeping an error text.
bool IPlugBase::LoadProgramData(const uint8_t* data, size_t size)
{
    ProgramFile::Decoded file;
    return ProgramFile::Decode(data, size, mUniqueID, NParams(), &file) && LoadProgramValues(file);
}

// Always returns true. The values are written into the current preset's block and name, and then
// recalled, which runs the handlers and updates the controls.
bool IPlugBase::LoadProgramValues(const ProgramFile::Decoded& file)
{
    IMutexLock lock(this);
    for (size_t i = 0; i < file.values.size(); ++i)
    {
        // A value below 0 would land below the parameter's minimum.
        const double n = std::clamp(file.values[i], 0.0, 1.0);
        mParams[i]->AssignNormalized(n);
    }
    // Does nothing when there is no valid current preset; LoadPreset then fails and the fallback
    // below runs.
    ModifyCurrentPreset(file.hasName ? file.name.c_str() : nullptr);
    if (!LoadPreset(GetCurrentPresetIdx()))
    {
        // No preset to recall through: the values still reach the plug-in.
        for (int i = 0; i < NParams(); ++i)
            ApplyParameterChange(i, kChangeByStateRestore);
        PushParamsToGraphics();
    }
    return true;
}
