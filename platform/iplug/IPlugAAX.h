#pragma once
// The plug-in kit's AAX wrapper: one object is both the kit's plug-in (IPlugBase) and the
// host's parameters object (AAX_CIPlugParameters). It publishes the host parameters, turns the
// host's values, tempo, transport and audio into calls on the plug-in, and tells the host of
// the editor's edits.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/aax/AAX_CIPlugParameters.h"
#include "platform/aax/AAX_IStandInPresets.h"
#include "platform/iplug/IPlugBase.h"

class AAX_ITransport;
class AAX_IParameter;

class IPlugAAX : public IPlugBase, public AAX_CIPlugParameters
{
public:
    // Host blocks longer than this are answered with silence: the per-channel buffers would be
    // too large to hold.
    static constexpr int kMaxBlockSize = 1 << 20;

    IPlugAAX(int nParams, const char* channelIOStr, int nPresets, const char* effectName, const char* productName,
             const char* mfrName, int vendorVersion, int uniqueID, int mfrID, int latency, bool plugDoesMidi,
             bool plugDoesChunks, bool plugIsInst);
    ~IPlugAAX() override;

    // The host's initialisation: refuses a sample rate below 1 Hz (or too large to size the
    // level histories), publishes "Master Bypass" and one host parameter per parameter, stores
    // the sample rate and resets the plug-in.
    AAX_Result InitializeEffect();
    // The host set a parameter; identifiers "1".."N" reach the plug-in's parameters.
    AAX_Result UpdateParameterNormalizedValue(const char* identifier, double normalizedValue) override;
    // Sets the parameter of a host identifier ("1".."N") from a normalised value under the
    // mutex, pushes it to the controls and runs the handler with kChangeByHost. Unknown
    // identifiers and non-finite values change nothing; others are clamped into 0..1. A value
    // whose normalised value is the parameter's own keeps the stored value (a host answering a
    // restore must not round 937.5 ms to 938), though the handler still runs.
    void ApplyHostParameterValue(const char* identifier, double normalizedValue);
    // The identifier text of a parameter, or null.
    const char* HostParameterId(int idx) const;

    void RenderAudio(AAX_RenderContext* context) override { RenderBlock(context); }
    int64_t FailedRenderCount() const override { return mFailedRenders.load(std::memory_order_relaxed); }
    // One host block, under the mutex for its whole length.
    void RenderBlock(AAX_RenderContext* context);

    // The tempo of the block being rendered, 0 when the host gives none.
    double HostTempo() const;
    // Refills the record from the transport of the block being rendered.
    void ReadTransport(TransportInfo* info) const;

    // The one state chunk, identified by the plug-in's unique code: the parameter block.
    AAX_Result StateChunkCount(int32_t* count) const override;
    AAX_Result StateChunkIdAt(int32_t index, AAX_CTypeID* id) const override;
    AAX_Result StateChunkSize(AAX_CTypeID id, uint32_t* size) override;
    // Writes the size and the data only when the data fit the record (-20002 otherwise).
    AAX_Result CopyStateChunk(AAX_CTypeID id, void* record, uint32_t recordLength) override;
    // Restores the record's block (at most one full block is taken), tells the host every
    // value, updates the controls and counts a change. A size below 0 or beyond the record, or
    // a block the restore refuses, gives -20002 and changes nothing.
    AAX_Result ApplyStateChunk(AAX_CTypeID id, const void* record, uint32_t recordLength) override;
    // Another chunk's record is equal; a record of this chunk holding fewer than every value
    // is not. Reads under the mutex.
    AAX_Result CompareStateChunk(const void* record, uint32_t recordLength, bool* equal) const override;
    AAX_IStandInPresets* StandInPresets() override { return &mStandInPresets; }

    void BeginInformHostOfParamChange(int idx) override;
    void EndInformHostOfParamChange(int idx) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;

protected:
    AAX_Result EffectInit() override { return InitializeEffect(); }
    // Passed to the host's listener, when it set one.
    void ProgramFileFailed(const std::string& reason) override;

private:
    class StandInPresetsAccess final : public AAX_IStandInPresets
    {
    public:
        explicit StandInPresetsAccess(IPlugAAX& plug) : mPlug(plug) {}
        int32_t PresetCount() const override { return mPlug.NPresets(); }
        std::string PresetNameAt(int32_t index) const override { return mPlug.PresetName(index); }
        int32_t CurrentPreset() const override { return mPlug.GetCurrentPresetIdx(); }
        bool RecallPreset(int32_t index) override { return mPlug.LoadPreset(index); }
        bool SaveProgramTo(const char* path, std::string* error) override { return mPlug.SaveProgramFile(path, error); }
        bool ProgramFileBytes(std::vector<uint8_t>* bytes) override;
        bool LoadProgramFrom(const char* path, std::string* error) override
        {
            return mPlug.LoadProgramFile(path, error);
        }
        void SetProgramFileListener(std::function<void(const std::string& reason)> listener) override;
        std::string ProgramFileWaitsForReader() const override { return mPlug.ProgramFileWaitsForReader(); }

    private:
        IPlugAAX& mPlug;
    };

    void PublishHostParameters();
    bool BypassIsOn() const;

    std::vector<std::string> mParamIDs;
    AAX_IParameter* mBypassParameter = nullptr;      // owned by the parameter manager
    const AAX_ITransport* mBlockTransport = nullptr; // the transport of the block being rendered
    StandInPresetsAccess mStandInPresets{*this};
    std::mutex mProgramFileListenerLock;
    std::function<void(const std::string&)> mProgramFileListener;
    std::atomic<int64_t> mFailedRenders{0};
};
