#pragma once
// The plug-in kit's AAX wrapper: one object is both the kit's plug-in (IPlugBase) and the
// host's parameters object (AAX_CIPlugParameters). It publishes the host parameters, turns the
// host's values, tempo, transport and audio into calls on the plug-in, and tells the host of
// the editor's edits.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/aax/AAX_CIPlugParameters.h"
#include "platform/iplug/IPlugBase.h"

class AAX_ITransport;
class AAX_IParameter;

class IPlugAAX : public IPlugBase, public AAX_CIPlugParameters
{
public:
    // Host blocks longer than this are answered with silence: the per-channel buffers would be
    // too large to hold.
    static constexpr int kMaxBlockSize = 1 << 20;

    IPlugAAX(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
             const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
             int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst);
    ~IPlugAAX() override;

    // The host's initialisation: refuses a sample rate below 1 Hz (or too large to size the
    // level histories), publishes "Master Bypass" and one host parameter per parameter, stores
    // the sample rate and resets the plug-in.
    AAX_Result InitializeEffect();
    // The host set a parameter; identifiers "1".."N" reach the plug-in's parameters.
    AAX_Result UpdateParameterNormalizedValue(const char* identifier, double normalizedValue) override;
    // Sets the parameter of a host identifier ("1".."N") from a normalised value under the
    // mutex, pushes it to the controls and runs the handler with kChangeByHost. Unknown
    // identifiers and non-finite values change nothing; others are clamped into 0..1.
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

    void BeginInformHostOfParamChange(int idx) override;
    void EndInformHostOfParamChange(int idx) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;

protected:
    AAX_Result EffectInit() override { return InitializeEffect(); }

private:
    void PublishHostParameters();
    bool BypassIsOn() const;

    std::vector<std::string> mParamIDs;
    AAX_IParameter* mBypassParameter = nullptr; // owned by the parameter manager
    const AAX_ITransport* mBlockTransport = nullptr; // the transport of the block being rendered
    std::atomic<int64_t> mFailedRenders{0};
};
