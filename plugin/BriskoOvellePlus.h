#pragma once
// The plug-in: one object per instance of the effect, at once the kit's plug-in and the host's
// parameters object. It owns the delay engine and points at the editor's level displays.
#include <memory>
#include <vector>

#include "engine/OvellePlus.h"
#include "platform/iplug/IPlugAAX.h"
#include "plugin/ParameterTable.h"

class ICairoOscilloscope;
class ICairoBarMeterVert;
class ICairoOscDisplay;
class ICairoPresetMenu;
class IControl;
class ycairo_context;
struct EditorRow;

class BriskoOvellePlus final : public IPlugAAX
{
public:
    BriskoOvellePlus();
    ~BriskoOvellePlus() override;

    // Prepares the engine for the kit's sample rate and block size and gives the level scopes
    // fresh histories. This allocates; the kit runs it at initialisation and before the first
    // block of a new length. The first reset also applies every parameter, as a state restore
    // does, so the engine never runs on settings no parameter gave it.
    // Throws std::bad_alloc when the delay lines cannot be had for the sample rate.
    void ResetAudioState() override;
    // Turns a parameter's stored value into engine settings, keeps linked pairs together, greys
    // the knobs a tempo sync drives and flags every control for redraw. Takes the mutex.
    void ApplyParameterChange(int index, int source) override;
    // One block: tempo and transport, Input Level, the engine, the level displays. Runs under
    // the mutex held by the kit's render; allocates nothing.
    void ProcessAudioBlock(double** inputs, double** outputs, int nFrames) override;
    // Delay times of the sides whose sync is on, from mHostTempo. The caller holds the mutex.
    void SyncDelayTimesToTempo();
    // The state: the parameter block appended / read back, each under the mutex.
    bool WriteStateChunk(ByteChunk* chunk) override;
    int ReadStateChunk(const ByteChunk* chunk, int startPos) override;

    double HostTempoInUse() const { return mHostTempo; }
    const TransportInfo& Transport() const { return mTransport; }
    const OvellePlus& Engine() const { return mEngine; }

private:
    friend class BriskoOvellePlusTestPeer;

    double mHostTempo = 120.0;
    TransportInfo mTransport;
    OvellePlus mEngine;
    // Written once by the editor build, never changed; the controls belong to the graphics.
    ICairoOscilloscope* mInputScope = nullptr;
    ICairoOscilloscope* mOutputScope = nullptr;
    ICairoBarMeterVert* mInputMeter = nullptr;
    ICairoBarMeterVert* mOutputMeter = nullptr;
    ICairoOscDisplay* mLfo1Display = nullptr;
    ICairoOscDisplay* mLfo2Display = nullptr;
    ICairoPresetMenu* mPresetMenu = nullptr;

    // The editor of the layout table, installed; writes the seven pointers. A failure frees
    // everything it built and propagates.
    void BuildEditor();
    std::unique_ptr<IControl> BuildControl(const EditorRow& row, ycairo_context* context);

    void SetDerived(int index, double value);
    void PushPlain(int index, double value);
    void Grey(int index, bool on);
    bool SyncIsOn(int index) const;
    bool IsOn(int index) const;
    double ValueOf(int index) const;
    void ApplyTime(int side);
    void ApplyDelaySync(int side);
    void ApplyFeedback(int side);
    void ApplyLfoSync(int lfo);
    void SyncLfoToTempo(int lfo);

    // Interleaved stereo frames of one block, sized by the reset.
    std::vector<double> mWork;
    bool mParametersApplied = false;
    int mLastResetRate = 0;
};

// Creates one instance, one at a time whichever threads ask. A failure while building leaves
// nothing behind and propagates.
BriskoOvellePlus* CreatePluginInstance();
