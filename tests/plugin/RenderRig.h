#pragma once
// An instance driven the way a host drives it: initialised with a controller, parameters set by
// identifier, audio rendered through the render callback with a transport.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoOscDisplay.h"
#include "controls/ICairoOscilloscope.h"
#include "controls/ICairoPresetMenu.h"
#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_RenderContext.h"
#include "platform/iplug/IControl.h"
#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugAAXDescribe.h"
#include "platform/ycairo/ycairo.h"
#include "plugin/BriskoOvellePlus.h"

// The editor's text controls read their fonts from the source tree in these tests.
inline const bool gFontsFromSourceTree =
    (ycairo_context::SetFallbackResourcesFolder(OVELLE_SOURCE_DIR "/resources"), true);

// Reads the plug-in's control pointers, which the editor build writes.
class BriskoOvellePlusTestPeer
{
public:
    struct Pointers
    {
        ICairoOscilloscope* inputScope;
        ICairoOscilloscope* outputScope;
        ICairoBarMeterVert* inputMeter;
        ICairoBarMeterVert* outputMeter;
        ICairoOscDisplay* lfo1;
        ICairoOscDisplay* lfo2;
        ICairoPresetMenu* presetMenu;
    };
    static Pointers Of(const BriskoOvellePlus& plug)
    {
        return {plug.mInputScope,  plug.mOutputScope, plug.mInputMeter, plug.mOutputMeter,
                plug.mLfo1Display, plug.mLfo2Display, plug.mPresetMenu};
    }
};

class RenderRig
{
public:
    explicit RenderRig(float sampleRate = 44100.0f, int channels = 2)
        : mChannels(channels), mController(sampleRate, channels == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo,
                                           channels == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo),
          plug(CreatePluginInstance())
    {
        plug->ResetFieldData(AAX_kFieldParametersObject, mPrivate, sizeof mPrivate);
        displays = BriskoOvellePlusTestPeer::Of(*plug);
    }
    ~RenderRig() { plug->Release(); }
    RenderRig(const RenderRig&) = delete;
    RenderRig& operator=(const RenderRig&) = delete;

    AAX_Result Init() { return plug->Initialize(&mController, nullptr); }

    // The editor's level and waveform displays, as the plug-in feeds them.
    BriskoOvellePlusTestPeer::Pointers displays;
    // The one control of the editor bound to param.
    IControl* ControlFor(int param) const
    {
        const IGraphics* gui = plug->GetGUI();
        for (int i = 0; i < gui->NControls(); ++i)
            if (gui->GetControl(i)->ParamIdx() == param)
                return gui->GetControl(i);
        return nullptr;
    }
    bool Grayed(int param) const { return ControlFor(param)->IsGrayed(); }

    AAX_Result Set(int param, double normalized)
    {
        return plug->UpdateParameterNormalizedValue(std::to_string(param + 1).c_str(), normalized);
    }
    double Value(int param) const { return plug->GetParam(param)->Value(); }
    void Bypass(bool on) { plug->UpdateParameterNormalizedValue("", on ? 1.0 : 0.0); }

    // Renders frames of in (per channel) into out, in one block.
    void Render(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int offset, int frames)
    {
        const float* ins[2] = {};
        float* outs[2] = {};
        for (int c = 0; c < mChannels; ++c)
        {
            ins[c] = in[c].data() + offset;
            outs[c] = out[c].data() + offset;
        }
        int32_t length = frames;
        AAX_RenderContext context;
        context.audioInputs = ins;
        context.audioOutputs = outs;
        context.bufferLength = &length;
        context.transport = &transport;
        context.parametersObject = mPrivate;
        AAX_RenderContext* contexts[1] = {&context};
        AlgorithmRender(contexts, contexts + 1);
        transport.Advance(frames, plug->GetSampleRate());
    }

    // Renders the whole input in blocks of the given lengths (repeated), returning the output.
    std::vector<std::vector<float>> RenderAll(const std::vector<std::vector<float>>& in,
                                              const std::vector<int>& lengths)
    {
        const int total = static_cast<int>(in[0].size());
        std::vector<std::vector<float>> out(static_cast<size_t>(mChannels), std::vector<float>(in[0].size(), 9.0f));
        int offset = 0;
        for (size_t k = 0; offset < total; ++k)
        {
            const int n = std::min(lengths[k % lengths.size()], total - offset);
            Render(in, out, offset, n);
            offset += n;
        }
        return out;
    }

    AAX_CTransport transport;

private:
    int mChannels;
    AAX_CController mController;
    unsigned char mPrivate[8] = {};

public:
    BriskoOvellePlus* plug;
};

// A test signal: a decaying burst at the start, then a slow sine, per channel.
inline std::vector<std::vector<float>> TestSignal(int channels, int frames)
{
    std::vector<std::vector<float>> s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            s[c][i] = static_cast<float>((i < 200 ? 0.9 : 0.2) * std::sin(0.01 * (i + 1) * (c + 1)));
    return s;
}
