// One tick of the view in an X11 window: the paint of what is dirty plus the XPutImage of
// that area from the bitmap, waited for until the server has drawn it. Runs against $DISPLAY,
// or an Xvfb of its own when there is none. Two editors: one made of the cairo controls (a
// full-size panel, thirty labels, the two level scopes with 512-frame-block histories, two
// meters and two LFO displays), and the plug-in's own with its 87 controls, fed by audio
// rendered at real-time pace (1600 frames at 48 kHz per tick) or turned by a knob.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "controls/ICairoOscDisplay.h"
#include "controls/ICairoOscilloscope.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_RenderContext.h"
#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugAAXDescribe.h"
#include "platform/ycairo/ycairo.h"
#include "plugin/BriskoOvellePlus.h"
#include "plugin/ParameterTable.h"
// Last: Xlib's macros would break the headers above.
#include "tests/controls/XvfbServer.h"

namespace
{
constexpr int kW = 760, kH = 600;

struct Window760
{
    Window760()
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
        {
            server = std::make_unique<XvfbServer>();
            name = server->Name();
        }
        else
            name = display;
        x = XOpenDisplay(name.c_str());
        if (!x)
            return;
        window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kW, kH, 0, 0, 0);
        XMapWindow(x, window);
        gc = XCreateGC(x, window, 0, nullptr);
        XSync(x, False);
    }
    ~Window760()
    {
        if (!x)
            return;
        XFreeGC(x, gc);
        XDestroyWindow(x, window);
        XCloseDisplay(x);
    }
    std::unique_ptr<XvfbServer> server;
    std::string name;
    Display* x = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
};

struct BenchEditor
{
    BenchEditor() : graphics(nullptr, kW, kH, 0)
    {
        context.SetResourcesFolder(OVELLE_RESOURCES);
        graphics.PrepDraw();
        context.BuildSurface(&graphics);
        const IColor text(255, 220, 220, 220);
        graphics.AddControl(
            new ICairoGradientBkg(nullptr, &context, IRECT(0, 0, kW, kH), IColor(255, 40, 40, 40), false, true));
        for (int i = 0; i < 30; ++i)
        {
            const int col = i % 6, row = i / 6;
            graphics.AddControl(new ICairoLabel(nullptr, &context,
                                                IRECT(20 + col * 120, 260 + row * 60, 120 + col * 120, 280 + row * 60),
                                                text, "Feedback", kFontIdLabel, "resources/Exo2-Regular.otf", 0.6));
        }
        for (int k = 0; k < 2; ++k)
        {
            scopes[k] =
                new ICairoOscilloscope(nullptr, &context, IRECT(20, 60, 600, 220),
                                       k ? IColor(255, 200, 200, 200) : IColor(255, 255, 205, 67), -36.0, k == 0);
            graphics.AddControl(scopes[k]);
        }
        for (int k = 0; k < 2; ++k)
        {
            meters[k] = new ICairoBarMeterVert(nullptr, &context, IRECT(620 + 20 * k, 60, 632 + 20 * k, 220));
            graphics.AddControl(meters[k]);
            graphics.AddControl(
                new ICairoOscDisplay(nullptr, &context, IRECT(680, 60 + 80 * k, 740, 100 + 80 * k), text));
        }
        for (ICairoOscilloscope* s : scopes)
        {
            s->ResetHistory(48000);
            s->SetHistoryLength(48000 / 512 * 5);
        }
    }

    // A block's level feed, as the audio thread gives it.
    void Feed(long n)
    {
        const double level = 0.5 + 0.45 * std::sin(double(n) * 0.05);
        for (ICairoOscilloscope* s : scopes)
            s->TakePlugValue(level);
        for (ICairoBarMeterVert* m : meters)
            m->TakePlugValue(level);
    }

    ycairo_context context;
    IGraphics graphics;
    ICairoOscilloscope* scopes[2] = {};
    ICairoBarMeterVert* meters[2] = {};
};

// What the view does in one tick.
void Tick(BenchEditor& editor, Window760& w, XImage* image, bool everything)
{
    IRECT r(0, 0, kW, kH);
    if (!everything && !editor.graphics.IsDirty(&r))
        return;
    editor.graphics.PaintAll(r);
    editor.graphics.FlushDrawing();
    XPutImage(w.x, w.window, w.gc, image, r.L, r.T, r.L, r.T, unsigned(r.W()), unsigned(r.H()));
    XSync(w.x, False);
}

enum class Kind
{
    kEverything,
    kLevelFeed,
    kBlitOnly
};

void Run(benchmark::State& state, Kind kind)
{
    Window760 w;
    if (!w.x)
    {
        state.SkipWithError("no X display");
        return;
    }
    BenchEditor editor;
    XImage* image = XCreateImage(w.x, DefaultVisual(w.x, DefaultScreen(w.x)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(editor.graphics.BitmapBits()), kW, kH, 32, kW * 4);
    image->byte_order = LSBFirst;
    // A full history first.
    for (long n = 0; n < 48000 / 512 * 5; ++n)
        editor.Feed(n);
    long n = 0;
    if (kind == Kind::kBlitOnly)
        editor.graphics.PaintAll(IRECT(0, 0, kW, kH));
    for (auto _ : state)
    {
        if (kind == Kind::kBlitOnly)
        {
            XPutImage(w.x, w.window, w.gc, image, 0, 0, 0, 0, kW, kH);
            XSync(w.x, False);
            continue;
        }
        editor.Feed(n++);
        Tick(editor, w, image, kind == Kind::kEverything);
    }
    image->data = nullptr;
    XDestroyImage(image);
}

void BM_TickEverything(benchmark::State& state)
{
    Run(state, Kind::kEverything);
}
void BM_TickLevelFeed(benchmark::State& state)
{
    Run(state, Kind::kLevelFeed);
}
// The copy alone, of the whole editor.
void BM_BlitEverything(benchmark::State& state)
{
    Run(state, Kind::kBlitOnly);
}

// The plug-in's editor, and the audio that feeds its scopes and meters.
struct RealEditor
{
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

    RealEditor() : controller(float(kRate), AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo)
    {
        ycairo_context::SetFallbackResourcesFolder(OVELLE_RESOURCES);
        plug = CreatePluginInstance();
        plug->Initialize(&controller, nullptr);
        plug->ResetFieldData(AAX_kFieldParametersObject, privateData, sizeof privateData);
        gui = plug->GetGUI();
        gui->PrepDraw();
        for (std::vector<float>* v : {&inL, &inR, &outL, &outR})
            v->assign(kBlock, 0.0f);
        context.audioInputs = ins;
        context.audioOutputs = outs;
        context.bufferLength = &length;
        context.transport = &transport;
        context.parametersObject = privateData;
        // Five seconds first: full level histories.
        Play(long(kRate) * 5);
        gui->PaintAll(IRECT(0, 0, kW, kH));
    }
    ~RealEditor() { plug->Release(); }

    // At least `frames` frames through the render callback, in equal blocks.
    void Play(long frames)
    {
        for (; owed < frames; owed += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const double t = double(played + i) / kRate;
                const float level = float(0.5 + 0.45 * std::sin(7.0 * t) * std::sin(0.9 * t));
                inL[size_t(i)] = level * float(std::sin(2300.0 * t));
                inR[size_t(i)] = level * float(std::sin(1700.0 * t));
            }
            AAX_RenderContext* contexts[1] = {&context};
            AlgorithmRender(contexts, contexts + 1);
            transport.Advance(kBlock, kRate);
            played += kBlock;
        }
        owed -= frames;
    }

    AAX_CController controller;
    BriskoOvellePlus* plug = nullptr;
    IGraphics* gui = nullptr;
    unsigned char privateData[8] = {};
    std::vector<float> inL, inR, outL, outR;
    const float* ins[2] = {nullptr, nullptr};
    float* outs[2] = {nullptr, nullptr};
    int32_t length = kBlock;
    AAX_CTransport transport;
    AAX_RenderContext context;
    long played = 0;
    long owed = 0;
};

enum class RealKind
{
    kPlaying,
    kKnob
};

void RunReal(benchmark::State& state, RealKind kind)
{
    Window760 w;
    if (!w.x)
    {
        state.SkipWithError("no X display");
        return;
    }
    RealEditor editor;
    editor.ins[0] = editor.inL.data();
    editor.ins[1] = editor.inR.data();
    editor.outs[0] = editor.outL.data();
    editor.outs[1] = editor.outR.data();
    XImage* image =
        XCreateImage(w.x, DefaultVisual(w.x, DefaultScreen(w.x)), 24, ZPixmap, 0,
                     reinterpret_cast<char*>(editor.gui->BitmapBits()), kW, kH, 32, editor.gui->BitmapRowLength() * 4);
    image->byte_order = LSBFirst;
    long n = 0;
    double area = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (kind == RealKind::kPlaying)
            editor.Play(long(RealEditor::kRate) / 30);
        else
            editor.gui->PushValueToControls(kDryWet, true, 0.5 + 0.4 * std::sin(double(n) * 0.1));
        ++n;
        state.ResumeTiming();
        IRECT r;
        if (!editor.gui->IsDirty(&r))
            continue;
        editor.gui->PaintAll(r);
        editor.gui->FlushDrawing();
        XPutImage(w.x, w.window, w.gc, image, r.L, r.T, r.L, r.T, unsigned(r.W()), unsigned(r.H()));
        XSync(w.x, False);
        area += double(r.W()) * double(r.H());
    }
    state.counters["area_px"] = benchmark::Counter(area / double(std::max(n, 1L)));
    image->data = nullptr;
    XDestroyImage(image);
}

// The plug-in's editor while the input plays: scopes and meters repainted every tick.
void BM_RealEditorTickPlaying(benchmark::State& state)
{
    RunReal(state, RealKind::kPlaying);
}
// The plug-in's editor while a knob turns and no audio runs.
void BM_RealEditorTickKnob(benchmark::State& state)
{
    RunReal(state, RealKind::kKnob);
}

} // namespace

BENCHMARK(BM_RealEditorTickPlaying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealEditorTickKnob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickEverything)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickLevelFeed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitEverything)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
