/*
 * Tests the cairo drawing layer. A context builds an RGB24 image surface straight over a test
 * bitmap's pixels, a gui base clips drawing to its rectangle between StartDrawing and StopDrawing,
 * and a text base loads fonts by id, repairs invalid UTF-8, places text by alignment and renders
 * it. Each drawing test paints through a Canvas, flushes the surface, then reads pixels back from
 * the bitmap to check what reached memory. While a TraceScope is alive, a static trace hook
 * records each RenderText call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ycairo/ycairo.h"

namespace
{

// A plain 32-bit bitmap for the context to draw into.
class TestBitmap : public ycairo_bitmap
{
public:
    // Every pixel starts at zero, so the bitmap starts black. Rows are packed with no padding,
    // which is why BitmapRowLength reports the width.
    TestBitmap(int w, int h) : mW(w), mH(h), mBits(size_t(w) * size_t(h), 0u) {}
    uint32_t* BitmapBits() override { return mBits.data(); }
    int BitmapWidth() const override { return mW; }
    int BitmapHeight() const override { return mH; }
    int BitmapRowLength() const override { return mW; }
    // The context calls this when it builds a surface over the bitmap; the first test checks that
    // the pointer leads back to that context.
    void SetDrawingContext(ycairo_context* c) override { context = c; }

    // Keeps only the low 24 bits, because the top byte of an RGB24 pixel is unused. A red paint
    // therefore reads as 0xFF0000.
    uint32_t Pixel(int x, int y) const { return mBits[size_t(y) * size_t(mW) + size_t(x)] & 0xFFFFFFu; }
    // Counts the lit pixels in [L, R) by [T, B). The right and bottom edges are excluded, and r
    // must lie inside the bitmap because nothing checks bounds.
    int CountNonBlack(IRECT r) const
    {
        int n = 0;
        for (int y = r.T; y < r.B; ++y)
            for (int x = r.L; x < r.R; ++x)
                n += Pixel(x, y) != 0;
        return n;
    }

    ycairo_context* context = nullptr;

private:
    int mW, mH;
    std::vector<uint32_t> mBits;
};

struct Canvas
{
    // The resources folder points at the source tree so fonts load outside a plug-in bundle. The
    // surface is built over the bitmap's own pixels.
    explicit Canvas(int w = 200, int h = 100) : bitmap(w, h)
    {
        context.SetResourcesFolder(OVELLE_SOURCE_DIR "/resources");
        context.BuildSurface(&bitmap);
    }
    cairo_t* cr() const { return context.GetCairo(); }
    // Reading pixels is only valid after a flush, which pushes cairo's pending drawing into the
    // bitmap memory.
    void Flush() const { cairo_surface_flush(context.GetSurface()); }

    // The bitmap is declared before the context. It is therefore built first and destroyed last,
    // so the surface over its pixels goes away before the pixels do.
    TestBitmap bitmap;
    ycairo_context context;
};

// Exposes the drawing and text bases the way a control uses them.
struct TextUser : ycairo_gui, ycairo_text
{
    // Both bases share one context. The gui base keeps the area pointer and reads it again at each
    // StartDrawing, as a later test shows.
    TextUser(ycairo_context* c, const IRECT* area) : ycairo_gui(c, area), ycairo_text(c) {}
};

struct TraceScope
{
    // The trace hook is static and global. Clearing it in the destructor keeps later RenderText
    // calls from writing into a vector that no longer exists.
    TraceScope() { ycairo_text::SetTrace(&calls); }
    ~TraceScope() { ycairo_text::SetTrace(nullptr); }
    std::vector<ycairo_text_call> calls;
};

} // namespace

TEST(YcairoContext, BuildsSurfaceOverTheBitmapAndRegistersWithIt)
{
    Canvas canvas(40, 20);
    ASSERT_NE(canvas.cr(), nullptr);
    EXPECT_EQ(canvas.bitmap.context, &canvas.context);
    EXPECT_EQ(cairo_image_surface_get_format(canvas.context.GetSurface()), CAIRO_FORMAT_RGB24);
    // The surface uses the bitmap's own memory, not a copy, so cairo drawing lands directly in the
    // bitmap.
    EXPECT_EQ(cairo_image_surface_get_data(canvas.context.GetSurface()),
              reinterpret_cast<unsigned char*>(canvas.bitmap.BitmapBits()));

    cairo_set_source_rgb(canvas.cr(), 1.0, 0.0, 0.0);
    cairo_paint(canvas.cr());
    canvas.Flush();
    // The far corner (39, 19) turning red shows that the paint covered the whole 40 by 20 bitmap.
    EXPECT_EQ(canvas.bitmap.Pixel(39, 19), 0xFF0000u);
}

TEST(YcairoContext, WithoutSurfaceNothingDraws)
{
    ycairo_context context;
    IRECT area(0, 0, 10, 10);
    ycairo_gui gui(&context, &area);
    // With no surface built there is nothing to draw on, so StartDrawing returns null. StopDrawing
    // must still be callable, and RecoverIfBroken reports that nothing was rebuilt.
    EXPECT_EQ(gui.StartDrawing(), nullptr);
    gui.StopDrawing();
    EXPECT_FALSE(context.RecoverIfBroken());
}

TEST(YcairoContext, AContextInAnErrorStateIsRebuilt)
{
    Canvas canvas;
    // Any misuse puts a cairo context into a permanent error state.
    cairo_restore(canvas.cr());
    // This restore has no matching save, so it is the misuse that puts the context into an error
    // state.
    ASSERT_NE(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    // True means the context was replaced, so cr() now returns the new, healthy one. The second
    // call at the end returns false because nothing is broken any more.
    EXPECT_TRUE(canvas.context.RecoverIfBroken());
    ASSERT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    cairo_set_source_rgb(canvas.cr(), 0.0, 1.0, 0.0);
    cairo_paint(canvas.cr());
    canvas.Flush();
    EXPECT_EQ(canvas.bitmap.Pixel(0, 0), 0x00FF00u);
    EXPECT_FALSE(canvas.context.RecoverIfBroken());
}

TEST(YcairoGui, DrawingIsClippedToTheRectangleUntilStopDrawing)
{
    Canvas canvas(60, 40);
    IRECT area(10, 5, 30, 25);
    ycairo_gui gui(&canvas.context, &area);
    cairo_t* cr = gui.StartDrawing();
    ASSERT_NE(cr, nullptr);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    gui.StopDrawing();
    canvas.Flush();
    // Right and bottom edges are exclusive.
    EXPECT_EQ(canvas.bitmap.CountNonBlack(IRECT(0, 0, 60, 40)), 20 * 20);
    EXPECT_EQ(canvas.bitmap.Pixel(10, 5), 0xFFFFFFu);
    EXPECT_EQ(canvas.bitmap.Pixel(29, 24), 0xFFFFFFu);
    EXPECT_EQ(canvas.bitmap.Pixel(30, 24), 0u);
    EXPECT_EQ(canvas.bitmap.Pixel(29, 25), 0u);

    // The clip follows the rectangle it was given, read at each StartDrawing.
    area = IRECT(40, 30, 45, 35);
    // The return value is not kept; the test goes on painting with the earlier cr, relying on the
    // same cairo_t being handed out again.
    gui.StartDrawing();
    cairo_set_source_rgb(cr, 0.0, 0.0, 1.0);
    cairo_paint(cr);
    gui.StopDrawing();
    canvas.Flush();
    EXPECT_EQ(canvas.bitmap.Pixel(42, 32), 0x0000FFu);
    // The earlier white stays, which shows that the blue paint was held inside the new 5 by 5
    // clip.
    EXPECT_EQ(canvas.bitmap.Pixel(15, 10), 0xFFFFFFu);
}

TEST(YcairoText, FontIdsMapToTheBundledFiles)
{
    struct Case
    {
        int id;
        const char* path;
        const char* file;
    } cases[] = {
        {kFontIdKnob, "resources/Exo2-Regular.otf", "Exo2-Regular.ttf"},
        {kFontIdLabel, "resources/Exo2-Regular.otf", "Exo2-Regular.ttf"},
        {kFontIdTitle, "resources/Futura Heavy.ttf", "Jost-ExtraBold.ttf"},
        {999, "resources/Other.ttf", "Other.ttf"},
    };
    // For the three known ids the file comes from the id, whatever the path names; the title id
    // picks its own file even though the path names another. The unknown id 999 keeps the last
    // component of the given path.
    for (const Case& c : cases)
        EXPECT_EQ(ycairo_text::FontFileForId(c.id, c.path), c.file) << c.id;
}

TEST(YcairoText, LoadsEachFontAndAMissingOneGivesNoTextButNoCrash)
{
    Canvas canvas;
    IRECT area(0, 0, 200, 100);
    for (int id : {kFontIdKnob, kFontIdLabel, kFontIdTitle})
    {
        TextUser text(&canvas.context, &area);
        // The path is empty, so only the id chooses the file.
        text.LoadFont(id, kFontResourceType, "");
        EXPECT_TRUE(text.HasFont()) << id;
    }

    ycairo_context nowhere;
    nowhere.SetResourcesFolder("/nonexistent-folder");
    TextUser missing(&nowhere, &area);
    missing.LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
    EXPECT_FALSE(missing.HasFont());
    // When the folder does not exist the load fails. Rendering then draws nothing, and the cairo
    // context stays free of errors.
    missing.RenderText(canvas.cr(), "Input", 20.0, IColor(255, 255, 255, 255), area, kTextCenter, kTextMiddle);
    canvas.Flush();
    EXPECT_EQ(canvas.bitmap.CountNonBlack(area), 0);
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

TEST(YcairoText, RendersGlyphsInsideTheBoxAndRecordsTheCall)
{
    Canvas canvas;
    IRECT area(0, 0, 200, 100);
    TextUser text(&canvas.context, &area);
    text.LoadFont(kFontIdLabel, kFontResourceType, "resources/Exo2-Regular.otf");
    ASSERT_TRUE(text.HasFont());

    TraceScope trace;
    IRECT box(50, 20, 150, 60);
    text.RenderText(canvas.cr(), "Ovelle", 20.0, IColor(255, 255, 205, 67), box, kTextCenter, kTextMiddle);
    canvas.Flush();
    ASSERT_EQ(trace.calls.size(), 1u);
    EXPECT_EQ(trace.calls[0].text, "Ovelle");
    EXPECT_EQ(trace.calls[0].size, 20.0);
    EXPECT_EQ(trace.calls[0].color, IColor(255, 255, 205, 67));
    EXPECT_EQ(trace.calls[0].box, box);
    EXPECT_EQ(trace.calls[0].hAlign, kTextCenter);
    EXPECT_EQ(trace.calls[0].vAlign, kTextMiddle);
    EXPECT_TRUE(trace.calls[0].hadFont);
    // Centred text of that size stays inside its box.
    EXPECT_GT(canvas.bitmap.CountNonBlack(box), 50);
    EXPECT_EQ(canvas.bitmap.CountNonBlack(IRECT(0, 0, 200, 20)), 0);
    EXPECT_EQ(canvas.bitmap.CountNonBlack(IRECT(0, 0, 50, 100)), 0);
    EXPECT_EQ(canvas.bitmap.CountNonBlack(IRECT(150, 0, 200, 100)), 0);
}

TEST(YcairoText, PlaceTextFollowsTheAlignmentRules)
{
    Canvas canvas;
    IRECT area(0, 0, 200, 100);
    TextUser text(&canvas.context, &area);
    text.LoadFont(kFontIdKnob, kFontResourceType, "");
    ASSERT_TRUE(text.HasFont());
    cairo_t* cr = canvas.cr();
    // Font set exactly as RenderText sets it, to read the extents the rules use.
    text.RenderText(cr, "", 16.0, IColor(), area, kTextLeft, kTextTop);
    cairo_font_extents_t fe;
    cairo_text_extents_t te;
    cairo_font_extents(cr, &fe);
    cairo_text_extents(cr, "Hello", &te);

    IRECT box(10, 20, 110, 60);
    struct Case
    {
        int h, v;
        double x, y;
    } cases[] = {
        {kTextLeft, kTextTop, 10.0, 20.0 + fe.ascent},
        {kTextRight, kTextBottom, 110.0 - te.width - te.x_bearing, 60.0 - fe.descent},
        {kTextCenter, kTextMiddle, 10.0 + (100.0 - te.width - te.x_bearing) * 0.5,
         60.0 - (40.0 - fe.height) * 0.5 - fe.descent},
    };
    for (const Case& c : cases)
    {
        // Clearing the path also clears the current point, so each case reads only the point that
        // its own PlaceText call leaves.
        cairo_new_path(cr);
        text.PlaceText(cr, "Hello", box, c.h, c.v);
        double x, y;
        cairo_get_current_point(cr, &x, &y);
        EXPECT_DOUBLE_EQ(x, c.x) << c.h;
        EXPECT_DOUBLE_EQ(y, c.y) << c.v;
    }
}

TEST(YcairoText, InvalidUtf8IsRepairedAndTheContextKeepsDrawing)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},       // two-byte form kept
        {"\xe2\x82\xac 5", "\xe2\x82\xac 5"}, // three-byte form kept
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},                                                    // stray byte
        {"\xc3", "\xef\xbf\xbd"},                                 // cut sequence
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                 // overlong
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // surrogate
        {"", ""},
    };
    // Each bad byte becomes U+FFFD (EF BF BD). The overlong pair gives two replacements and the
    // encoded surrogate gives three, one per byte, while valid two- and three-byte forms pass
    // through unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(ycairo_text::ValidUtf8(c.in), c.out) << c.in;
    // A null pointer gives an empty string.
    EXPECT_EQ(ycairo_text::ValidUtf8(nullptr), "");

    Canvas canvas;
    IRECT area(0, 0, 200, 100);
    TextUser text(&canvas.context, &area);
    text.LoadFont(kFontIdLabel, kFontResourceType, "");
    // Cairo puts a context into an error state when it is given invalid UTF-8 text, so a success
    // status here shows that the bytes were repaired before they reached cairo.
    text.RenderText(canvas.cr(), "bad \xff\xfe text", 20.0, IColor(255, 255, 255, 255), area, kTextCenter, kTextMiddle);
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

TEST(YcairoText, TheFreeTypeFaceOutlivesTheControlWhileCairoStillHoldsIt)
{
    Canvas canvas;
    IRECT area(0, 0, 200, 100);
    {
        TextUser text(&canvas.context, &area);
        text.LoadFont(kFontIdTitle, kFontResourceType, "");
        ASSERT_TRUE(text.HasFont());
        // When this block ends the control is destroyed, while the cairo context still has its
        // face set as the current font.
        text.RenderText(canvas.cr(), "gone", 24.0, IColor(255, 255, 255, 255), area, kTextLeft, kTextTop);
    }
    // The context's current font is still the deleted control's face; using it must be safe
    // (the address sanitizer build catches a freed face).
    cairo_text_extents_t te;
    // Both measuring and drawing here use the font that the destroyed control left behind.
    cairo_text_extents(canvas.cr(), "still here", &te);
    EXPECT_GT(te.width, 0.0);
    cairo_move_to(canvas.cr(), 10, 50);
    cairo_show_text(canvas.cr(), "still here");
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);

    // Reloading and many draws neither leak nor break anything.
    TextUser again(&canvas.context, &area);
    // Fifty loads alternate between two ids, with sizes growing from 10 to 59.
    for (int i = 0; i < 50; ++i)
    {
        again.LoadFont(i % 2 ? kFontIdKnob : kFontIdTitle, kFontResourceType, "");
        again.RenderText(canvas.cr(), "x", 10.0 + i, IColor(255, 255, 255, 255), area, kTextLeft, kTextTop);
    }
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

TEST(YcairoContext, OutsideABundleTheResourcesFolderIsEmptyUnlessSet)
{
    ycairo_context context;
    // The test program is not inside a .aaxplugin bundle.
    EXPECT_EQ(context.ResourcesFolder(), "");
    context.SetResourcesFolder("/some/where");
    EXPECT_EQ(context.ResourcesFolder(), "/some/where");
    // The bundle id is only stored here and read back at the end.
    context.SetBundleId("com.Brisko.aax.BriskoOvellePlus");

    struct Case
    {
        const char* module;
        const char* folder;
    } cases[] = {
        {"/opt/aax/BriskoOvellePlus.aaxplugin/Contents/x86_64-linux/BriskoOvellePlus.so",
         "/opt/aax/BriskoOvellePlus.aaxplugin/Contents/Resources/"},
        {"/usr/lib/libsomething.so", ""},
        {"BriskoOvellePlus.so", ""},
    };
    // A module inside an .aaxplugin bundle maps to the bundle's Contents/Resources/ folder, with a
    // trailing slash. Any other path, including a bare file name, gives an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(ycairo_context::ResourcesFolderOfModule(c.module), c.folder);
    EXPECT_STREQ(context.GetBundleId(), "com.Brisko.aax.BriskoOvellePlus");
}
