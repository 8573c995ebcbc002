// A full repaint of the editor (all 87 controls over the whole 760 x 600 bitmap), with both
// scopes holding five seconds of levels from blocks of 512, 64 and 1 frames at 48 kHz: 468,
// 3750 and 240000 points each. One view frame lasts 33 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_RenderContext.h"
#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugAAXDescribe.h"
#include "platform/ycairo/ycairo.h"
#include "plugin/BriskoOvellePlus.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSeconds = 5;

void BM_EditorFullRepaint(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    ycairo_context::SetFallbackResourcesFolder(OVELLE_RESOURCES);
    AAX_CController controller(static_cast<float>(kRate), AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo);
    BriskoOvellePlus* plug = CreatePluginInstance();
    plug->Initialize(&controller, nullptr);
    unsigned char privateData[8] = {};
    plug->ResetFieldData(AAX_kFieldParametersObject, privateData, sizeof privateData);

    // Five seconds of a signal whose level changes from block to block.
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    const float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    int32_t length = block;
    AAX_CTransport transport;
    AAX_RenderContext context;
    context.audioInputs = ins;
    context.audioOutputs = outs;
    context.bufferLength = &length;
    context.transport = &transport;
    context.parametersObject = privateData;
    AAX_RenderContext* contexts[1] = {&context};
    const long total = static_cast<long>(kRate) * kSeconds;
    for (long start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = static_cast<double>(start + i) / kRate;
            const float level = static_cast<float>(0.5 + 0.45 * std::sin(7.0 * t) * std::sin(0.9 * t));
            inL[i] = level * static_cast<float>(std::sin(2300.0 * t));
            inR[i] = level * static_cast<float>(std::sin(1700.0 * t));
        }
        AlgorithmRender(contexts, contexts + 1);
        transport.Advance(block, kRate);
    }

    IGraphics* gui = plug->GetGUI();
    const IRECT all(0, 0, gui->Width(), gui->Height());
    for (auto _ : state)
    {
        gui->PaintAll(all);
        gui->FlushDrawing();
    }
    state.SetLabel(std::to_string(block) + "-frame blocks");
    plug->Release();
}
BENCHMARK(BM_EditorFullRepaint)->Arg(512)->Arg(64)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
