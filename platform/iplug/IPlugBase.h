#pragma once
// The plug-in kit's base: parameters, preset slots, names and codes, channel buffers, sample
// rate and block size, the graphics object, and the recursive mutex that guards them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugStructs.h"

class IGraphics;
class ycairo_context;
namespace ProgramFile
{
struct Decoded;
}

class IPlugBase
{
public:
    static constexpr int kNameLength = 128;
    static constexpr int kPresetNameLength = 256;

    struct IPreset
    {
        bool mInitialized = false;
        char mName[kPresetNameLength] = "empty";
        ByteChunk mChunk;
    };

    // One value a preset made from the current values gives a parameter instead.
    struct IPresetValue
    {
        int index = 0;
        double value = 0.0;
    };

    struct ChannelConfig
    {
        int nIn = 0;
        int nOut = 0;
    };

    // nParams parameters are created undefined; channelIOStr holds blank-separated "in-out"
    // pairs; nPresets slots are created empty and named "empty".
    IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName, const char* productName,
              const char* mfrName, int vendorVersion, int uniqueID, int mfrID, int latency, bool plugDoesMidi,
              bool plugDoesChunks, bool plugIsInst);
    IPlugBase(const IPlugBase&) = delete;
    IPlugBase& operator=(const IPlugBase&) = delete;
    // Deletes the graphics object (and with it every control), then the parameters, the
    // presets and the channel buffers, and last the ycairo context.
    virtual ~IPlugBase();

    // Reset for the current sample rate and block size. Default: takes the mutex, nothing else.
    // Throws (std::bad_alloc) when the plug-in cannot be made ready; the AAX wrapper then fails
    // the initialisation, or answers the block with silence and counts it as failed.
    virtual void ResetAudioState();
    // The parameter-change handler; the new value is already stored. Default: takes the mutex.
    virtual void ApplyParameterChange(int idx, int source);
    // One block: two (or more) input and output channels of nFrames doubles. Default: copies
    // each input to the output of the same index and zero-fills outputs without an input.
    virtual void ProcessAudioBlock(double** inputs, double** outputs, int nFrames);
    virtual bool WriteStateChunk(ByteChunk* chunk);
    virtual int ReadStateChunk(const ByteChunk* chunk, int startPos);

    // An edit in the editor: refuses a non-finite value, clamps it into 0..1, sets the
    // parameter, tells the host and runs the handler with kChangeByEditor, under the mutex.
    virtual void SetParameterFromGUI(int idx, double normalizedValue);
    // Edit gestures and value notifications to the host; the base has no host to tell.
    virtual void BeginInformHostOfParamChange(int idx);
    virtual void EndInformHostOfParamChange(int idx);
    virtual void InformHostOfParamChange(int idx, double normalizedValue);

    // Appends the count and every plain value; under the mutex.
    bool SerializeParams(ByteChunk* chunk);
    // The state restore, all or nothing: a block that starts outside the chunk, ends before
    // the values its count announces or holds a value that is not finite sets nothing, runs no
    // handler and gives -1. Otherwise the first min(count, N) values are stored clamped into
    // range (not rounded), the handler runs with kChangeByStateRestore for every parameter,
    // and the result is the position after the values read (start + 4 for a count of 0 or less).
    int UnserializeParams(const ByteChunk* chunk, int startPos);
    // True when every parameter's value and the block's value of the same index (read after
    // its count), both as 32-bit floats, differ by less than 1e-5. A block too short to hold
    // every value does not match. Under the mutex.
    bool StateMatches(const uint8_t* block, size_t size) const;
    // Pushes every parameter's plain value to its controls, when there are any. The host is
    // not told and no handler runs.
    void PushParamsToGraphics();

    IParam* GetParam(int idx);
    const IParam* GetParam(int idx) const;
    int NParams() const { return static_cast<int>(mParams.size()); }

    IGraphics* GetGUI() const { return mGraphics; }
    // Attaches the editor under the mutex: creates the drawing bitmap, pushes every
    // parameter's normalised value to its controls, takes ownership of the graphics object and
    // lays the drawing context over its bitmap. An instance keeps its graphics object for life,
    // since the plug-in and an open view hold on to its controls: another one is refused and
    // stays the caller's (false). Installing the same one again only pushes the values again.
    // Null does nothing (false).
    virtual bool InstallGraphics(IGraphics* graphics);
    ycairo_context* GetYCairoContext() const { return mYCairoContext; }
    // Takes ownership of the instance's drawing context (created with the graphics object).
    // Once a graphics object is installed its controls draw through the context they were built
    // with: another one is refused and stays the caller's (false).
    bool AttachYCairoContext(ycairo_context* context);

    // Presets are filled while the plug-in is being built, before other threads see it: each
    // takes the first slot not in use and gives false when none is left.
    // A full block of the current values, with the given values instead where listed.
    bool AddPresetFromValues(const char* name, std::span<const IPresetValue> overrides = {});
    // A block stored as standard base64: decoded into a zero-filled chunk of `length` bytes.
    bool AddPresetFromBlob(const char* name, const char* base64, int length);

    int NPresets() const { return static_cast<int>(mPresets.size()); }
    // The slot's name (valid UTF-8, at most 255 bytes), or the empty text outside the slots.
    // Names change only through ModifyCurrentPreset, which the editor's thread calls too.
    const char* PresetName(int idx) const;
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx.load(std::memory_order_relaxed); }
    // Preset recall and program files, for the preset selector; safe on the editor's thread
    // while audio renders.
    // Recalls slot idx and makes it current; false for a slot that does not exist or is empty,
    // or whose block the restore refuses. The host is not told.
    virtual bool LoadPreset(int idx);
    // Refills the current preset from the current values; null or "" keeps its name. A name
    // is made valid UTF-8 and cut to 255 bytes on a character boundary.
    virtual void ModifyCurrentPreset(const char* name);
    // Writes the current values and the current preset's name as a program file, by the output
    // rules every file follows (platform/common/OutputFile.h); false (and an existing file
    // untouched) on any failure, with one line naming the path in `error` when given.
    bool SaveProgramFile(const char* path, std::string* error);
    // Reads a regular file of this plug-in's program form into the parameters, refills and
    // renames the current preset and recalls it. False changes nothing; one line naming the
    // path in `error` when given.
    bool LoadProgramFile(const char* path, std::string* error);
    // The editor's save and load (the preset selector's): as above; a failure on a path that is
    // not empty (empty is a cancelled dialog) is told through ProgramFileFailed. The save
    // refuses a path that names a folder (IGraphics::NamesAFolder) without writing anything.
    virtual bool SaveProgramFile(const char* path);
    virtual bool LoadProgramFile(const char* path);
    // LoadProgramFile once the file is read: the same checks and effects on the file's bytes.
    bool LoadProgramData(const uint8_t* data, size_t size);
    // The program file SaveProgramFile writes, as bytes.
    std::vector<uint8_t> ProgramFileBytes() const;
    // The FIFO a SaveProgramFile is waiting for a reader of (opening a FIFO for writing waits
    // until one comes), or empty: what an editor that does not answer is doing. Any thread.
    std::string ProgramFileWaitsForReader() const;

    double GetSampleRate() const { return mSampleRate; }
    void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }
    int GetBlockSize() const { return mBlockSize; }
    // Stores the block length and resizes (and clears) the per-channel buffers to it.
    // This allocates: it runs only when the block length changes, before the reset.
    void StoreBlockSize(int blockSize);

    int NInChannels() const { return static_cast<int>(mInBuffers.size()); }
    int NOutChannels() const { return static_cast<int>(mOutBuffers.size()); }
    const std::vector<ChannelConfig>& ChannelConfigs() const { return mChannelConfigs; }

    const char* GetEffectName() const { return mEffectName; }
    const char* GetProductName() const { return mProductName; }
    const char* GetMfrName() const { return mMfrName; }
    int GetEffectVersion() const { return mVersion; }
    int GetUniqueID() const { return mUniqueID; }
    int GetMfrID() const { return mMfrID; }
    int GetLatency() const { return mLatency; }
    bool DoesMIDI() const { return mDoesMidi; }
    bool DoesStateChunks() const { return mDoesChunks; }
    bool IsInstrument() const { return mIsInst; }

    // The plug-in mutex: recursive, one per instance.
    void Lock() const { mMutex.lock(); }
    void Unlock() const { mMutex.unlock(); }

    class IMutexLock
    {
    public:
        explicit IMutexLock(const IPlugBase* plug) : mPlug(plug) { mPlug->Lock(); }
        ~IMutexLock() { mPlug->Unlock(); }
        IMutexLock(const IMutexLock&) = delete;
        IMutexLock& operator=(const IMutexLock&) = delete;

    private:
        const IPlugBase* mPlug;
    };

protected:
    // Why a program file the editor asked for could not be saved or loaded, on the editor's
    // thread. The kit shows nothing itself; a host may want to say it. Default: nothing.
    virtual void ProgramFileFailed(const std::string& reason);

    // For derived plug-ins that keep presets their own way: names a slot (cut to what the slot
    // holds) and chooses the current one. Slots that do not exist are ignored.
    void SetPresetName(int idx, const char* name)
    {
        if (idx >= 0 && idx < NPresets())
            std::snprintf(mPresets[static_cast<size_t>(idx)].mName, kPresetNameLength, "%s", name ? name : "");
    }
    void SetCurrentPresetIdx(int idx) { mCurrentPresetIdx = idx; }

    double** InputBuffers() { return mInPtrs.data(); }
    double** OutputBuffers() { return mOutPtrs.data(); }

    IGraphics* mGraphics = nullptr;

private:
    IPreset* FirstFreePreset();
    // A checked program file's values into the parameters, then the current preset refilled,
    // renamed and recalled.
    bool LoadProgramValues(const ProgramFile::Decoded& file);

    mutable std::recursive_mutex mMutex;
    // Not the plug-in mutex: the audio thread waits on that one.
    mutable std::mutex mFifoWaitLock;
    std::string mFifoWait;
    std::vector<std::unique_ptr<IParam>> mParams;
    // Slots and the current index change under the mutex.
    std::vector<IPreset> mPresets;
    std::atomic<int> mCurrentPresetIdx{0};
    std::vector<ChannelConfig> mChannelConfigs;
    std::vector<std::vector<double>> mInBuffers, mOutBuffers;
    std::vector<double*> mInPtrs, mOutPtrs;
    double mSampleRate = 44100.0;
    int mBlockSize = 0;
    char mEffectName[kNameLength] = {};
    char mProductName[kNameLength] = {};
    char mMfrName[kNameLength] = {};
    int mVersion = 0;
    int mUniqueID = 0;
    int mMfrID = 0;
    int mLatency = 0;
    bool mDoesMidi = false;
    bool mDoesChunks = false;
    bool mIsInst = false;
    ycairo_context* mYCairoContext = nullptr;
};
