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

// Writes the plug-in's control pointers, as the editor build does.
class BriskoOvellePlusTestPeer
{
public:
    static void SetDisplays(BriskoOvellePlus& plug, ICairoOscilloscope* inputScope, ICairoOscilloscope* outputScope,
                            ICairoBarMeterVert* inputMeter, ICairoBarMeterVert* outputMeter,
                            ICairoOscDisplay* lfo1, ICairoOscDisplay* lfo2)
    {
        plug.mInputScope = inputScope;
        plug.mOutputScope = outputScope;
        plug.mInputMeter = inputMeter;
        plug.mOutputMeter = outputMeter;
        plug.mLfo1Display = lfo1;
        plug.mLfo2Display = lfo2;
    }
};

// The level and waveform displays the plug-in feeds, attached after the probes.
struct EditorDisplays
{
    ICairoOscilloscope* inputScope = nullptr;
    ICairoOscilloscope* outputScope = nullptr;
    ICairoBarMeterVert* inputMeter = nullptr;
    ICairoBarMeterVert* outputMeter = nullptr;
    ICairoOscDisplay* lfo1 = nullptr;
    ICairoOscDisplay* lfo2 = nullptr;
};

// A control bound to a parameter that paints its value text, as a knob does.
class ProbeControl : public IControl
{
public:
    ProbeControl(IPlugBase* plug, int param) : IControl(plug, IRECT(0, 0, 10, 10), param) {}
    bool Paint(IGraphics*) override
    {
        char text[128];
        const IParam* p = mPlugin->GetParam(ParamIdx());
        p->FormatValue(false, text, true, p->Value());
        painted += text[0] != 0;
        return true;
    }
    int painted = 0;
};

class RenderRig
{
public:
    explicit RenderRig(float sampleRate = 44100.0f, int channels = 2)
        : mChannels(channels),
          mController(sampleRate, channels == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo,
                      channels == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo),
          plug(CreatePluginInstance())
    {
        plug->ResetFieldData(AAX_kFieldParametersObject, mPrivate, sizeof mPrivate);
    }
    ~RenderRig() { plug->Release(); }
    RenderRig(const RenderRig&) = delete;
    RenderRig& operator=(const RenderRig&) = delete;

    AAX_Result Init() { return plug->Initialize(&mController, nullptr); }

    // A probe control bound to every parameter (control i is bound to parameter i), then the
    // level scopes, meters and LFO displays, attached as the editor would be.
    void AttachProbes()
    {
        auto* context = new ycairo_context(plug);
        context->SetResourcesFolder(OVELLE_SOURCE_DIR "/resources");
        plug->AttachYCairoContext(context);
        auto* gui = new IGraphics(plug, 760, 600, 0);
        for (int i = 0; i < kParamCount; ++i)
            gui->AddControl(new ProbeControl(plug, i));
        const IColor white(255, 255, 255, 255);
        displays.inputScope = new ICairoOscilloscope(plug, context, IRECT(0, 100, 400, 200), white, -36.0, true);
        displays.outputScope = new ICairoOscilloscope(plug, context, IRECT(0, 100, 400, 200), white, -36.0, false);
        displays.inputMeter = new ICairoBarMeterVert(plug, context, IRECT(410, 100, 420, 200));
        displays.outputMeter = new ICairoBarMeterVert(plug, context, IRECT(430, 100, 440, 200));
        displays.lfo1 = new ICairoOscDisplay(plug, context, IRECT(0, 300, 60, 340), white);
        displays.lfo2 = new ICairoOscDisplay(plug, context, IRECT(70, 300, 130, 340), white);
        gui->AddControl(displays.inputScope);
        gui->AddControl(displays.outputScope);
        gui->AddControl(displays.inputMeter);
        gui->AddControl(displays.outputMeter);
        gui->AddControl(displays.lfo1);
        gui->AddControl(displays.lfo2);
        BriskoOvellePlusTestPeer::SetDisplays(*plug, displays.inputScope, displays.outputScope, displays.inputMeter,
                                              displays.outputMeter, displays.lfo1, displays.lfo2);
        plug->InstallGraphics(gui);
    }
    EditorDisplays displays;
    bool Grayed(int param) const { return plug->GetGUI()->GetControl(param)->IsGrayed(); }

    AAX_Result Set(int param, double normalized)
    {
        return plug->UpdateParameterNormalizedValue(std::to_string(param + 1).c_str(), normalized);
    }
    double Value(int param) const { return plug->GetParam(param)->Value(); }
    void Bypass(bool on) { plug->UpdateParameterNormalizedValue("", on ? 1.0 : 0.0); }

    // Renders frames of in (per channel) into out, in one block.
    void Render(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int offset,
                int frames)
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
