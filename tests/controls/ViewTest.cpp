// The view opened in an offscreen parent: its thread paints on the timer and copies what it
// repainted into the host's buffer.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoLabel.h"
#include "platform/iplug/IPlugBase.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/controls/ViewTestSupport.h"

namespace
{

constexpr int kW = 200, kH = 150;
const IRECT kSwatchRect(20, 20, 60, 60);

struct ViewEditor : Editor
{
    ViewEditor() : Editor(kW, kH)
    {
        Add(new ICairoGradientBkg(nullptr, &context, IRECT(0, 0, kW, 90), IColor(255, 40, 40, 40), false, true));
        Add(new ICairoLabel(nullptr, &context, IRECT(0, 100, kW, 130), IColor(255, 230, 230, 230), "View", kFontIdLabel,
                            "resources/Exo2-Regular.otf", 0.6));
        swatch = Add(new SwatchKnob(nullptr, &context, kSwatchRect));
        swatch->TakePlugValue(0.0);
    }
    SwatchKnob* swatch;
};

// How a paint goes wrong the first time, as running out of memory in it would.
enum class Break
{
    kContext, // the cairo context goes into an error state
    kSurface, // the surface under it too, so a fresh context over it would be born broken
    kQuietly, // nothing is drawn and nothing said but the ENOMEM a failed allocation leaves
};

// Breaks the drawing on its first paint and draws nothing.
class BreakingControl : public IControl, private ycairo_gui
{
public:
    BreakingControl(ycairo_context* context, IRECT rect, Break how)
        : IControl(nullptr, rect), ycairo_gui(context, this), mHow(how)
    {
    }
    bool Paint(IGraphics*) override
    {
        cairo_t* cr = StartDrawing();
        if (!cr || mPaints++ > 0)
            return false;
        switch (mHow)
        {
        case Break::kContext: cairo_restore(cr); break;
        case Break::kSurface:
            cairo_surface_finish(cairo_get_target(cr));
            cairo_paint(cr);
            break;
        case Break::kQuietly: errno = ENOMEM; break;
        }
        return false;
    }

private:
    Break mHow;
    int mPaints = 0;
};

// A background under everything, a control that breaks the first paint after it (the label and
// the swatch are missing from that frame), a label and a swatch.
struct BreakingEditor : Editor
{
    explicit BreakingEditor(std::optional<Break> how) : Editor(kW, kH)
    {
        Add(new ICairoGradientBkg(nullptr, &context, IRECT(0, 0, kW, kH), IColor(255, 40, 40, 40), false, true));
        if (how)
            Add(new BreakingControl(&context, IRECT(0, 0, 10, 10), *how));
        Add(new ICairoLabel(nullptr, &context, IRECT(0, 100, kW, 130), IColor(255, 230, 230, 230), "View", kFontIdLabel,
                            "resources/Exo2-Regular.otf", 0.6));
        Add(new SwatchKnob(nullptr, &context, kSwatchRect))->TakePlugValue(1.0);
    }
};

// Every pixel of the view in the host's buffer equals the bitmap; the columns past the view
// are untouched. Only valid once the view is closed (the bitmap belongs to its thread).
void ExpectBufferShowsBitmap(OffscreenHost& host, IGraphics& g)
{
    int wrong = 0, spilled = 0;
    for (int y = 0; y < host.parent.height; ++y)
    {
        for (int x = 0; x < host.parent.stride; ++x)
        {
            uint32_t p = host.Pixel(x, y);
            if (x < g.Width() && x < host.parent.width)
                wrong += p != g.GetPixel(x, y);
            else
                spilled += p != OffscreenHost::kUntouched;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(spilled, 0);
}

} // namespace

TEST(OffscreenView, FirstFrameHoldsTheWholeEditorAndQuietTicksCopyNothing)
{
    ViewEditor editor;
    OffscreenHost host(kW, kH);
    ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent)) << editor.graphics.ViewError();
    EXPECT_TRUE(editor.graphics.WindowIsOpen());
    ASSERT_TRUE(host.WaitForFrames(1));
    // The first paint settles every flag: the next ticks find nothing to copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(host.Frames(), 1u);
    editor.graphics.CloseWindow();
    EXPECT_FALSE(editor.graphics.WindowIsOpen());
    EXPECT_EQ(host.Pixel(40, 40), SwatchKnob::PixelFor(0.0));
    ExpectBufferShowsBitmap(host, editor.graphics);
}

TEST(OffscreenView, ValuePushedFromAnotherThreadReachesTheHostsPixels)
{
    ViewEditor editor;
    OffscreenHost host(kW, kH);
    ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent));
    ASSERT_TRUE(host.WaitForFrames(1));
    const uint64_t before = host.Frames();
    // As host automation does: a value pushed to the control on the host's thread.
    editor.swatch->TakePlugValue(1.0);
    ASSERT_TRUE(host.WaitForFrames(before + 2));
    EXPECT_EQ(host.Pixel(40, 40), SwatchKnob::PixelFor(1.0));
    editor.graphics.CloseWindow();
    ExpectBufferShowsBitmap(host, editor.graphics);
}

TEST(OffscreenView, CloseStopsCopyingAndReopenShowsEverythingAgain)
{
    ViewEditor editor;
    for (int round = 0; round < 3; ++round)
    {
        OffscreenHost host(kW, kH);
        ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent)) << round;
        ASSERT_TRUE(host.WaitForFrames(1)) << round;
        editor.graphics.CloseWindow();
        const uint64_t closed = host.Frames();
        editor.swatch->TakePlugValue(round % 2 ? 0.0 : 1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(host.Frames(), closed) << round;
        // The controls and their flags stay for the next view.
        EXPECT_EQ(editor.graphics.NControls(), 3);
        EXPECT_TRUE(editor.swatch->NeedsPaint());
    }
    // Opening again in another parent closes the first view.
    OffscreenHost first(kW, kH), second(kW, kH);
    ASSERT_TRUE(editor.graphics.OpenWindow(&first.parent));
    ASSERT_TRUE(first.WaitForFrames(1));
    ASSERT_TRUE(editor.graphics.OpenWindow(&second.parent));
    const uint64_t firstFrames = first.Frames();
    ASSERT_TRUE(second.WaitForFrames(1));
    editor.swatch->TakePlugValue(0.5);
    ASSERT_TRUE(second.WaitForFrames(second.Frames() + 1));
    EXPECT_EQ(first.Frames(), firstFrames);
    editor.graphics.CloseWindow();
    ExpectBufferShowsBitmap(second, editor.graphics);
}

TEST(OffscreenView, SmallerBufferGetsOnlyTheOverlap)
{
    ViewEditor editor;
    OffscreenHost host(50, 30, 3);
    ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent));
    ASSERT_TRUE(host.WaitForFrames(1));
    editor.swatch->TakePlugValue(1.0); // partly outside the buffer
    ASSERT_TRUE(host.WaitForFrames(3));
    editor.graphics.CloseWindow();
    ExpectBufferShowsBitmap(host, editor.graphics);
    EXPECT_EQ(host.Pixel(25, 25), SwatchKnob::PixelFor(1.0));
}

TEST(OffscreenView, UnusableParentsAreRefused)
{
    struct Case
    {
        const char* what;
        void (*spoil)(AAX_NativeParent&);
    } cases[] = {
        {"no pixels", [](AAX_NativeParent& p) { p.pixels = nullptr; }},
        {"no width", [](AAX_NativeParent& p) { p.width = 0; }},
        {"negative height", [](AAX_NativeParent& p) { p.height = -5; }},
        {"stride below width", [](AAX_NativeParent& p) { p.stride = p.width - 1; }},
        {"unknown kind", [](AAX_NativeParent& p) { p.kind = AAX_NativeParent::EKind(77); }},
    };
    for (const Case& c : cases)
    {
        ViewEditor editor;
        OffscreenHost host(kW, kH);
        c.spoil(host.parent);
        EXPECT_FALSE(editor.graphics.OpenWindow(&host.parent)) << c.what;
        EXPECT_FALSE(editor.graphics.ViewError().empty()) << c.what;
        EXPECT_FALSE(editor.graphics.WindowIsOpen()) << c.what;
        EXPECT_EQ(host.Frames(), 0u) << c.what;
        // Without a view nothing is asked.
        IPopupMenu menu;
        menu.AppendEntry("a");
        EXPECT_EQ(editor.graphics.ShowPopupMenu(&menu, IRECT(0, 0, 10, 10)), nullptr) << c.what;
    }
}

// Offscreen the kit's dialogs are still answered by the scripted responder.
TEST(OffscreenView, DialogsGoToTheResponder)
{
    ViewEditor editor;
    OffscreenHost host(kW, kH);
    ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent));
    IPopupMenu menu;
    menu.AppendEntry("a");
    menu.AppendEntry("b");
    editor.graphics.Responder().QueuePopupPick(1);
    IPopupMenu* picked = editor.graphics.ShowPopupMenu(&menu, IRECT(0, 0, 10, 10));
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->mPickedIndex, 1);
    EXPECT_EQ(editor.graphics.Responder().Popups().size(), 1u);
    editor.graphics.CloseWindow();
}

// The graphics object goes with its instance while the view still runs: the view stops first.
TEST(OffscreenView, InstanceReleasedWithTheViewOpen)
{
    struct Plug : IPlugBase
    {
        Plug() : IPlugBase(1, "2-2", 1, "T", "T", "M", 0x10000, 1, 2, 0, false, false, false)
        {
            GetParam(0)->DefineDouble("Gain", "dB", "", 0.0, -30.0, 6.0, 0.1, 1.0);
        }
    };
    for (int round = 0; round < 3; ++round)
    {
        auto* plug = new Plug;
        auto* context = new ycairo_context(plug);
        context->SetResourcesFolder(OVELLE_SOURCE_DIR "/resources");
        plug->AttachYCairoContext(context);
        auto* g = new IGraphics(plug, kW, kH, 0);
        g->AddControl(new ICairoGradientBkg(plug, context, IRECT(0, 0, kW, kH), IColor(255, 40, 40, 40), false, false));
        g->AddControl(new SwatchKnob(plug, context, kSwatchRect, 0));
        plug->InstallGraphics(g);
        OffscreenHost host(kW, kH);
        ASSERT_TRUE(g->OpenWindow(&host.parent));
        if (round > 0)
        {
            ASSERT_TRUE(host.WaitForFrames(1));
        }
        plug->SetParameterFromGUI(0, 0.75);
        delete plug;
        const uint64_t frames = host.Frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(host.Frames(), frames);
    }
}

TEST(OffscreenView, AViewThreadThatDoesNotEndIsAbandonedAndNoViewOpensAgain)
{
    ViewEditor editor;
    OffscreenHost host(kW, kH);
    ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent));
    ASSERT_TRUE(host.WaitForFrames(1));
    uint64_t before = 0;
    {
        // The host holds its pixels: the view's next copy waits there, as a view waits on a
        // window system that stopped answering.
        std::lock_guard<std::mutex> held(host.parent.lock);
        before = host.Frames();
        editor.swatch->TakePlugValue(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        editor.graphics.CloseWindow();
        EXPECT_TRUE(editor.graphics.ViewAbandoned());
        EXPECT_FALSE(editor.graphics.WindowIsOpen());
        // Its thread may still paint the bitmap: no second view.
        EXPECT_FALSE(editor.graphics.OpenWindow(&host.parent));
        EXPECT_EQ(host.parent.error, "the editor's last view did not close");
    }
    // Let go, the abandoned thread makes its copy and ends; the editor outlives it.
    ASSERT_TRUE(host.WaitForFrames(before + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(OffscreenView, AFrameThatCameOutBrokenIsNotCopiedAndTheNextPaintsTheWholeEditor)
{
    BreakingEditor whole(std::nullopt);
    whole.PaintAll();
    const struct
    {
        Break how;
        const char* reason;
    } cases[] = {
        {Break::kContext, cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE)},
        {Break::kSurface, cairo_status_to_string(CAIRO_STATUS_SURFACE_FINISHED)},
        {Break::kQuietly, "not enough memory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        BreakingEditor editor(c.how);
        OffscreenHost host(kW, kH);
        ASSERT_TRUE(editor.graphics.OpenWindow(&host.parent)) << editor.graphics.ViewError();
        ASSERT_TRUE(host.WaitForFrames(1));
        editor.graphics.CloseWindow();
        // Told, and the next tick painted the whole editor again: the label, which nothing
        // else marks for painting, is in the host's pixels.
        ASSERT_TRUE(host.parent.frameBroken.load());
        EXPECT_STREQ(host.parent.frameFailure, c.reason);
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                differ += host.Pixel(x, y) != whole.Pixel(x, y);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(host.Pixel(40, 40), SwatchKnob::PixelFor(1.0));
    }
}

TEST(GraphicsPaint, AFrameThatCameOutBrokenLeavesTheWholeEditorDirtyAndTheContextMended)
{
    BreakingEditor whole(std::nullopt);
    whole.PaintAll();
    const auto differ = [&](BreakingEditor& e, IRECT r)
    {
        int n = 0;
        for (int y = r.T; y < r.B; ++y)
            for (int x = r.L; x < r.R; ++x)
                n += e.Pixel(x, y) != whole.Pixel(x, y);
        return n;
    };
    const IRECT all(0, 0, kW, kH), label(0, 100, kW, 130);
    for (const Break how : {Break::kContext, Break::kSurface, Break::kQuietly})
    {
        SCOPED_TRACE(int(how));
        BreakingEditor editor(how);
        EXPECT_NE(editor.graphics.PaintAll(all), CAIRO_STATUS_SUCCESS);
        // The label and the swatch may have been left out: everything is painted again.
        if (how != Break::kQuietly)
        {
            EXPECT_GT(differ(editor, label), 50);
            EXPECT_GT(differ(editor, kSwatchRect), 0);
        }
        IRECT dirty;
        ASSERT_TRUE(editor.graphics.IsDirty(&dirty));
        EXPECT_EQ(dirty.L, 0);
        EXPECT_EQ(dirty.T, 0);
        EXPECT_EQ(dirty.R, kW);
        EXPECT_EQ(dirty.B, kH);
        ASSERT_TRUE(editor.graphics.OnTimerTick());
        EXPECT_EQ(cairo_status(editor.context.GetCairo()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(differ(editor, all), 0);
    }
}
