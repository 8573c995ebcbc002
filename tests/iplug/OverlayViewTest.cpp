// The window view's popup menu and text field without a window: where they open, what the
// pointer and the keys do, and what they paint into an image surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/iplug/IPopupMenu.h"
#include "platform/iplug/IPopupMenuView.h"
#include "platform/iplug/ITextEntryView.h"
#include "platform/ycairo/ycairo.h"

namespace
{

// The overlays' font, as the view loads it.
struct Font
{
    Font()
    {
        context.SetResourcesFolder(OVELLE_SOURCE_DIR "/resources");
        text.LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
    }
    ycairo_context context;
    // text is built with a pointer to context. Members are initialised in declaration order, so
    // context must stay declared first.
    ycairo_text text{&context};
};

// An RGB24 image surface of an overlay's size, as the view's overlay window has.
struct Canvas
{
    // Every pixel starts as 0x123456, so pixels the paint leaves untouched can be found. RGB24
    // uses 4 bytes per pixel, hence the stride of w * 4.
    explicit Canvas(IRECT r) : w(r.W()), h(r.H()), pixels(size_t(w) * size_t(h), 0x00123456u)
    {
        // The surface draws straight into pixels. The destructor body frees the surface before the
        // vector member is destroyed.
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                      CAIRO_FORMAT_RGB24, w, h, w * 4);
        cr = cairo_create(surface);
    }
    // The context refers to the surface, so it is destroyed first.
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // A copy would share the surface and context and destroy them twice.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    uint32_t Pixel(int x, int y)
    {
        // The flush makes pending drawing reach pixels before they are read. The mask drops the
        // top byte, which RGB24 does not use.
        cairo_surface_flush(surface);
        return pixels[size_t(y) * size_t(w) + size_t(x)] & 0x00FFFFFFu;
    }
    // Pixels of a rectangle that are not the given colour.
    int Differing(IRECT r, uint32_t colour)
    {
        // The rectangle is half-open: rows T..B-1 and columns L..R-1.
        int n = 0;
        for (int y = r.T; y < r.B; ++y)
            for (int x = r.L; x < r.R; ++x)
                n += Pixel(x, y) != colour;
        return n;
    }

    int w, h;
    std::vector<uint32_t> pixels;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};

// The pixel cairo paints for a colour of doubles (within one step per channel).
bool Near(uint32_t pixel, double r, double g, double b)
{
    // Each channel is compared with v * 255 rounded, allowing a difference of 1. For example, 0.35
    // gives int(89.75) = 89, so 88 to 90 pass.
    const auto channel = [](uint32_t p, int shift, double v)
    { return std::abs(int((p >> shift) & 0xFFu) - int(v * 255.0 + 0.5)) <= 1; };
    return channel(pixel, 16, r) && channel(pixel, 8, g) && channel(pixel, 0, b);
}

const IColor kWhite(255, 255, 255, 255);
// Alpha comes first in these colours: 255 opaque, then red, green and blue.
const IColor kBlack(255, 0, 0, 0);
// The colour of a lit entry and of a text selection, as doubles.
constexpr double kLight[3] = {0.22, 0.45, 0.85};

// A press with only the left button set. A default IMouseState stands for a press with neither
// button.
IMouseState Left()
{
    IMouseState m;
    m.L = true;
    return m;
}
IMouseState Right()
{
    IMouseState m;
    m.R = true;
    return m;
}
// typed is left at 0 for keys that carry no character.
IKeyPress Key(IKeyPress::EKey key, char32_t typed = 0)
{
    IKeyPress k;
    k.key = key;
    k.typed = typed;
    return k;
}

// An entry, a divider, a disabled entry and a checked one.
IPopupMenu FourRows()
{
    IPopupMenu menu;
    menu.AppendEntry("one");
    menu.AppendDivider();
    menu.AppendEntry("two", -1, IPopupMenu::kEntryDisabled);
    menu.AppendEntry("three", -1, IPopupMenu::kEntryChecked);
    return menu;
}

struct TraceScope
{
    // Every RenderText call made while the scope lives is recorded into calls. The destructor
    // clears the hook so later calls do not write into a freed vector.
    TraceScope() { ycairo_text::SetTrace(&calls); }
    ~TraceScope() { ycairo_text::SetTrace(nullptr); }
    std::vector<ycairo_text_call> calls;
};

} // namespace

TEST(PopupMenuView, RowsAndWhereItOpens)
{
    Font font;
    const IPopupMenu menu = FourRows();
    IPopupMenuView view(menu, &font.text, IRECT(150, 20, 250, 40), 300, 200);
    // Inside a 2-pixel edge: 18-pixel entries and a 7-pixel divider.
    const std::vector<std::pair<int, int>> rows{{2, 18}, {20, 7}, {27, 18}, {45, 18}};
    // Each row is a top and a height. The last row ends at 63, and with the bottom edge of 2 the
    // menu is 65 high, which the placement cases below rely on.
    ASSERT_EQ(view.Rows().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(view.Rows()[i].top, rows[i].first) << i;
        EXPECT_EQ(view.Rows()[i].height, rows[i].second) << i;
    }

    IPopupMenu wide;
    wide.AppendEntry("a rather long entry for a narrow anchor");
    IPopupMenu endless;
    endless.AppendEntry(std::string(300, 'W').c_str());
    struct Case
    {
        const char* what;
        const IPopupMenu* menu;
        IRECT anchor;
        int viewW, viewH;
        IRECT expected; // L < 0: only the checks below
    } cases[] = {
        {"below the anchor, as wide as it", &menu, IRECT(150, 20, 250, 40), 300, 200, IRECT(150, 40, 250, 105)},
        {"above it when below does not fit", &menu, IRECT(150, 170, 250, 190), 300, 200, IRECT(150, 105, 250, 170)},
        {"at the view's bottom when neither fits", &menu, IRECT(0, 30, 100, 50), 300, 80, IRECT(0, 15, 100, 80)},
        {"cut to a view lower than the menu", &menu, IRECT(0, 0, 100, 20), 300, 50, IRECT(0, 0, 100, 50)},
        {"moved left to stay on the view", &menu, IRECT(280, 20, 300, 40), 300, 200, IRECT(-1, 0, 0, 0)},
        {"wider than a narrow anchor for its text", &wide, IRECT(10, 20, 30, 40), 300, 200, IRECT(-1, 0, 0, 0)},
        {"never wider than the view", &endless, IRECT(100, 20, 130, 40), 300, 200, IRECT(0, 40, 300, 62)},
    };
    // Menu height 65: below a 20..40 anchor gives 40..105. Against a view bottom of 200, an anchor
    // at 170..190 puts it above, at 105..170. With a view 80 high neither side fits, so it sits at
    // 80 - 65 = 15. A view only 50 high cuts it to 0..50.
    for (const Case& c : cases)
    {
        IPopupMenuView v(*c.menu, &font.text, c.anchor, c.viewW, c.viewH);
        const IRECT r = v.Rect();
        // Cases marked with L < 0 have no fixed rectangle and are checked only against the limits
        // that follow.
        if (c.expected.L >= 0)
        {
            EXPECT_EQ(r, c.expected) << c.what << ": " << r.L << " " << r.T << " " << r.R << " " << r.B;
            continue;
        }
        EXPECT_GT(r.W(), c.anchor.W()) << c.what;
        EXPECT_GE(r.L, 0) << c.what;
        EXPECT_LE(r.R, c.viewW) << c.what;
        EXPECT_EQ(r.T, c.anchor.B) << c.what;
        // When the anchor touches the view's right side, the menu is shifted so that its right
        // edge meets it too.
        if (c.anchor.R == c.viewW)
        {
            EXPECT_EQ(r.R, c.viewW) << c.what;
        }
    }
    // A long entry's width: its text, the tick column and a pad on each side.
    IPopupMenuView v(wide, &font.text, IRECT(10, 20, 30, 40), 300, 200);
    // An empty RenderText call on a scratch surface leaves cr set to the overlay font and size.
    // The extents then measure the entry the way the view does.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    font.text.RenderText(cr, "", IOverlayView::kFontSize, IColor(), IRECT(), kTextLeft, kTextMiddle);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, wide.GetItem(0).text.c_str(), &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    // The text is far wider than the 20-pixel anchor, so the width below comes from the text
    // alone.
    EXPECT_GT(extents.x_advance, 150.0);
    EXPECT_EQ(v.Rect().W(), int(extents.x_advance) + IPopupMenuView::kTickColumn + 2 * IPopupMenuView::kPad);
}

TEST(PopupMenuView, RowsUnderThePointerAndWhatPressesAndKeysDo)
{
    Font font;
    const IPopupMenu menu = FourRows();
    const IRECT anchor(150, 20, 250, 40);
    IPopupMenuView view(menu, &font.text, anchor, 300, 200);
    const int w = view.Rect().W(), h = view.Rect().H();

    struct Point
    {
        int x, y, row;
        bool pickable;
    } points[] = {
        {10, 2, 0, true},    {10, 19, 0, true},    {10, 20, 1, false}, {10, 26, 1, false},
        {10, 27, 2, false},  {w - 2, 50, 3, true}, {10, 1, -1, false}, {10, 62, 3, true},
        {10, 63, -1, false}, {-1, 10, -1, false},  {w, 10, -1, false}, {10, h, -1, false},
    };
    // Rows sit at y 2..19, 20..26 (divider), 27..44 (disabled) and 45..62. The edges (y 1 and 63)
    // and points outside the rectangle give -1. Only enabled entries are pickable.
    for (const Point& p : points)
    {
        EXPECT_EQ(view.RowAt(p.x, p.y), p.row) << p.x << ", " << p.y;
        EXPECT_EQ(view.Pickable(view.RowAt(p.x, p.y)), p.pickable) << p.x << ", " << p.y;
    }

    // The pointer lights pickable entries only; a repaint only when the lit entry changes.
    struct Move
    {
        int y;
        bool repaint;
        int hover;
    } moves[] = {{10, true, 0}, {12, false, 0}, {22, true, -1}, {30, false, -1}, {50, true, 3}, {80, true, -1}};
    // y 22 lands on the divider, so the hover drops to -1 and repaints. y 30 lands on the disabled
    // entry, so the hover stays -1 with no repaint. y 80 lies below the menu and clears the hover.
    for (const Move& m : moves)
    {
        EXPECT_EQ(view.PointerMoved(10, m.y), m.repaint) << m.y;
        EXPECT_EQ(view.Hover(), m.hover) << m.y;
    }
    // Moving the pointer never closes the menu.
    EXPECT_FALSE(view.Done());

    struct Press
    {
        const char* what;
        int x, y;
        IMouseState mod;
        IKeyPress key;
        bool done;
        int picked;
    } presses[] = {
        {"left on an entry picks it", 10, 10, Left(), {}, true, 0},
        {"right on the checked entry picks it", 10, 50, Right(), {}, true, 3},
        {"middle picks nothing", 10, 10, IMouseState(), {}, false, -1},
        {"on the divider: nothing", 10, 22, Left(), {}, false, -1},
        {"on a disabled entry: nothing", 10, 30, Left(), {}, false, -1},
        {"on the edge: nothing", 10, 1, Left(), {}, false, -1},
        {"outside, left of it: dismissed", -5, 10, Left(), {}, true, -1},
        {"outside, below the view: dismissed", 10, 500, Right(), {}, true, -1},
        {"escape dismisses", -1, -1, {}, Key(IKeyPress::kKeyEscape), true, -1},
        {"enter does not pick", -1, -1, {}, Key(IKeyPress::kKeyEnter), false, -1},
        {"a letter does nothing", -1, -1, {}, Key(IKeyPress::kKeyChar, 'o'), false, -1},
    };
    for (const Press& p : presses)
    {
        // Each press gets a fresh view so that one case cannot close or change the view for the
        // next.
        IPopupMenuView v(menu, &font.text, anchor, 300, 200);
        // The coordinates -1, -1 mark a case that presses a key, not the mouse.
        if (p.x == -1 && p.y == -1)
            v.KeyPressed(p.key);
        else
            v.Pressed(p.x, p.y, p.mod);
        EXPECT_EQ(v.Done(), p.done) << p.what;
        EXPECT_EQ(v.Picked(), p.picked) << p.what;
    }
}

TEST(PopupMenuView, PaintsRowsTheLitEntryTheTickAndTheDivider)
{
    Font font;
    ASSERT_TRUE(font.text.HasFont());
    const IPopupMenu menu = FourRows();
    IPopupMenuView view(menu, &font.text, IRECT(150, 20, 250, 40), 300, 200);
    // The pointer at y 10 lights entry 0, which the lit pixel at (3, 11) checks.
    view.PointerMoved(10, 10);
    Canvas canvas(view.Rect());
    TraceScope trace;
    view.Paint(canvas.cr);
    EXPECT_EQ(cairo_status(canvas.cr), CAIRO_STATUS_SUCCESS);
    const int w = canvas.w;

    // The 0.35 grey sits on the 2-pixel edge at two opposite corners. The divider line is at y 23,
    // inside its 20..27 row, with panel grey above it at y 21.
    EXPECT_TRUE(Near(canvas.Pixel(0, 0), 0.35, 0.35, 0.35)) << std::hex << canvas.Pixel(0, 0);
    EXPECT_TRUE(Near(canvas.Pixel(w - 1, canvas.h - 1), 0.35, 0.35, 0.35));
    EXPECT_TRUE(Near(canvas.Pixel(3, 11), kLight[0], kLight[1], kLight[2])) << "the lit entry";
    EXPECT_TRUE(Near(canvas.Pixel(w - 3, 54), 0.94, 0.94, 0.94)) << "an unlit entry";
    EXPECT_TRUE(Near(canvas.Pixel(10, 23), 0.7, 0.7, 0.7)) << "the divider";
    EXPECT_TRUE(Near(canvas.Pixel(10, 21), 0.94, 0.94, 0.94)) << "around the divider";
    // The tick before the checked entry only.
    const uint32_t panel = canvas.Pixel(w - 3, 54);
    // The tick column of the checked entry (rows 45..62) has drawn pixels. The same column of the
    // disabled entry (rows 27..44) is plain panel.
    EXPECT_GT(canvas.Differing(IRECT(2, 45, IPopupMenuView::kTickColumn, 63), panel), 5);
    EXPECT_EQ(canvas.Differing(IRECT(2, 27, IPopupMenuView::kTickColumn, 45), panel), 0);
    // The texts, after the tick column: white when lit, grey when disabled, else dark.
    ASSERT_EQ(trace.calls.size(), 3u);
    const struct
    {
        const char* text;
        IColor ink;
        int top;
    } texts[] = {{"one", kWhite, 2}, {"two", IColor(255, 150, 150, 150), 27}, {"three", IColor(255, 20, 20, 20), 45}};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(trace.calls[i].text, texts[i].text);
        EXPECT_EQ(trace.calls[i].color, texts[i].ink) << texts[i].text;
        // Each text box runs from the tick column to the right pad, over one entry row of
        // kRowHeight.
        EXPECT_EQ(trace.calls[i].box, IRECT(IPopupMenuView::kTickColumn, texts[i].top, w - IPopupMenuView::kPad,
                                            texts[i].top + IPopupMenuView::kRowHeight))
            << texts[i].text;
        EXPECT_EQ(trace.calls[i].size, IOverlayView::kFontSize);
    }
    // The panel colour alone would give zero here, so more than 10 differing pixels show that text
    // glyphs were drawn.
    EXPECT_GT(canvas.Differing(IRECT(IPopupMenuView::kTickColumn, 45, w - 6, 63), panel), 10) << "the text is drawn";
}

TEST(TextEntryView, WhereItOpens)
{
    Font font;
    struct Case
    {
        const char* what;
        IRECT box;
        int viewW, viewH;
        IRECT expected;
    } cases[] = {
        {"over a box large enough", IRECT(20, 20, 120, 44), 300, 200, IRECT(20, 20, 120, 44)},
        {"at least 64 by 18, centred on a small box", IRECT(10, 50, 30, 60), 300, 200, IRECT(10, 46, 74, 64)},
        {"moved left to stay on the view", IRECT(280, 10, 300, 30), 300, 200, IRECT(236, 10, 300, 30)},
        {"moved down to stay on the view", IRECT(0, -5, 100, 5), 300, 200, IRECT(0, 0, 100, 18)},
        {"moved up to stay on the view", IRECT(0, 195, 100, 200), 300, 200, IRECT(0, 182, 100, 200)},
        {"cut to a view smaller than the minimum", IRECT(0, 0, 20, 5), 50, 10, IRECT(0, 0, 50, 10)},
    };
    // The field is at least 64 by 18 and centred on a smaller box. For example, 10,50..30,60 has
    // centre y 55, which gives 46..64, and its width of 64 from x 10 ends at 74. It is then
    // shifted onto the view: 280..344 becomes 236..300, and 0,-9..9 becomes 0..18.
    for (const Case& c : cases)
    {
        // The arguments are the prefill, the most characters allowed, the text renderer, the box
        // it covers and the view's size.
        ITextEntryView view("1", 8, &font.text, c.box, c.viewW, c.viewH);
        const IRECT r = view.Rect();
        EXPECT_EQ(r, c.expected) << c.what << ": " << r.L << " " << r.T << " " << r.R << " " << r.B;
    }
}

TEST(TextEntryView, Keys)
{
    Font font;
    using K = IKeyPress;
    // One key per character.
    const auto chars = [](const std::u32string& s)
    {
        std::vector<IKeyPress> keys;
        for (char32_t c : s)
            keys.push_back(Key(K::kKeyChar, c));
        return keys;
    };
    const auto join = [](std::vector<IKeyPress> a, const std::vector<IKeyPress>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The caret key drops the selection without changing the text, so the backspace after it
    // removes only the last character.
    const std::vector<IKeyPress> keepThenBack{Key(K::kKeyCaret), Key(K::kKeyBackspace)};
    // selected means the prefill is still selected. done is set by enter, escape or a press
    // outside, and confirmed only by enter.
    struct Case
    {
        const char* what;
        std::string prefill;
        int maxChars;
        std::vector<IKeyPress> keys;
        std::string value;
        bool selected, done, confirmed;
    } cases[] = {
        {"the prefill starts selected", "-3.0", 7, {}, "-3.0", true, false, false},
        {"the first character replaces it", "-3.0", 7, chars(U"5"), "5", false, false, false},
        {"backspace clears the selection", "-3.0", 7, {Key(K::kKeyBackspace)}, "", false, false, false},
        {"a caret key keeps it, backspace cuts", "-3.0", 7, keepThenBack, "-3.", false, false, false},
        {"typed after it", "-3.0", 7, join({Key(K::kKeyCaret)}, chars(U"1")), "-3.01", false, false, false},
        {"typing stops at the length", "", 3, chars(U"12345"), "123", false, false, false},
        {"backspace on an empty field", "", 3, keepThenBack, "", false, false, false},
        {"control characters are not typed", "-3.0", 7, chars(U"\t\x7F"), "-3.0", true, false, false},
        {"other keys change nothing", "-3.0", 7, {Key(K::kKeyOther)}, "-3.0", true, false, false},
        {"enter confirms", "-3.0", 7, join(chars(U"7"), {Key(K::kKeyEnter)}), "7", false, true, true},
        {"enter confirms the prefill", "-3.0", 7, {Key(K::kKeyEnter)}, "-3.0", true, true, true},
        {"escape cancels", "-3.0", 7, join(chars(U"7"), {Key(K::kKeyEscape)}), "7", false, true, false},
        {"a long prefill is cut to the length", "123456789", 4, {}, "1234", true, false, false},
        {"no length: nothing is kept or typed", "12", -1, chars(U"3"), "", false, false, false},
        {"an invalid prefill is repaired", "a\xFF\x62", 9, {}, "a\xEF\xBF\xBD\x62", true, false, false},
        // Text shown by cairo must stay valid UTF-8, so characters go whole.
        {"the cut counts characters", "a\xC3\xA9z", 2, {}, "a\xC3\xA9", true, false, false},
        {"backspace takes a whole character", "a\xE2\x82\xAC", 9, keepThenBack, "a", false, false, false},
        // Characters of two, three and four bytes are typed whole; the length counts characters.
        {"characters beyond ASCII are typed", "", 7, chars(U"\u00E9t\u00E9\u00FC\u20AC\U0001D11E"),
         "\xC3\xA9t\xC3\xA9\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E", false, false, false},
        {"typing stops at 7 characters, not bytes", "", 7, chars(U"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"),
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false, false, false},
        {"a long prefill is cut to 7 characters",
         "-3.0\xE2\x82\xAC\xC3\xA9\xC3\xBCz",
         7,
         {},
         "-3.0\xE2\x82\xAC\xC3\xA9\xC3\xBC",
         true,
         false,
         false},
        {"backspace after typed accents", "", 7, join(chars(U"a\u00FC\u00E9"), {Key(K::kKeyBackspace)}), "a\xC3\xBC",
         false, false, false},
        {"backspace over a character of four bytes", "", 7, join(chars(U"a\U0001F3B5"), {Key(K::kKeyBackspace)}), "a",
         false, false, false},
        // C1 controls, surrogates and numbers beyond Unicode have no text.
        {"no C1 control, surrogate or number beyond Unicode",
         "-3.0",
         7,
         {Key(K::kKeyChar, 0x85), Key(K::kKeyChar, 0xD800), Key(K::kKeyChar, 0x110000)},
         "-3.0",
         true,
         false,
         false},
    };
    for (const Case& c : cases)
    {
        // A fresh field per case, fed the keys in order. The box and view size stay the same
        // throughout.
        ITextEntryView view(c.prefill, c.maxChars, &font.text, IRECT(0, 0, 100, 20), 300, 200);
        for (const IKeyPress& k : c.keys)
            view.KeyPressed(k);
        EXPECT_EQ(view.Value(), c.value) << c.what;
        EXPECT_EQ(view.Selected(), c.selected) << c.what;
        EXPECT_EQ(view.Done(), c.done) << c.what;
        EXPECT_EQ(view.Confirmed(), c.confirmed) << c.what;
    }
}

TEST(TextEntryView, APressInsideDropsTheSelectionOneOutsideCancels)
{
    Font font;
    ITextEntryView view("-3.0", 7, &font.text, IRECT(20, 20, 120, 40), 300, 200);
    // Press coordinates are relative to the field: (50, 10) is inside the 100 x 20 field even
    // though the field is placed at 20, 20 in the view.
    EXPECT_TRUE(view.Pressed(50, 10, Left()));
    EXPECT_FALSE(view.Selected());
    EXPECT_FALSE(view.Done());
    // Each point lies just outside the half-open 0..100 by 0..20 area. x = 100 and y = 20 already
    // count as outside.
    for (const auto& [x, y] : {std::pair{-1, 5}, {100, 5}, {5, 20}, {5, -3}})
    {
        ITextEntryView v("-3.0", 7, &font.text, IRECT(20, 20, 120, 40), 300, 200);
        // A press outside returns false and closes the field without confirming, leaving the value
        // as it was.
        EXPECT_FALSE(v.Pressed(x, y, Right())) << x << ", " << y;
        EXPECT_TRUE(v.Done()) << x << ", " << y;
        EXPECT_FALSE(v.Confirmed());
        EXPECT_EQ(v.Value(), "-3.0");
    }
}

TEST(TextEntryView, PaintsTheSelectionTheCaretAndTheEndOfALongText)
{
    Font font;
    ASSERT_TRUE(font.text.HasFont());
    // A column of darkened pixels from y = 4 to h - 4 right of x = 3: the caret (glyphs are
    // shorter at this size; the caret may straddle two columns).
    const auto caretAt = [](Canvas& canvas)
    {
        // The scan starts at x = 3, where the text box starts, and stops one column short of the
        // right side. A column counts as the caret when every pixel from y 4 to h - 5 is darker
        // than 0xA0 in all channels.
        for (int x = 3; x < canvas.w - 1; ++x)
        {
            bool dark = true;
            for (int y = 4; y < canvas.h - 4 && dark; ++y)
            {
                const uint32_t p = canvas.Pixel(x, y);
                dark = ((p >> 16) & 0xFFu) < 0xA0 && ((p >> 8) & 0xFFu) < 0xA0 && (p & 0xFFu) < 0xA0;
            }
            if (dark)
                return x;
        }
        return -1;
    };
    const auto lit = [](Canvas& canvas)
    {
        int n = 0;
        for (int y = 0; y < canvas.h; ++y)
            for (int x = 0; x < canvas.w; ++x)
                n += Near(canvas.Pixel(x, y), kLight[0], kLight[1], kLight[2]);
        return n;
    };

    ITextEntryView view("-3.0", 7, &font.text, IRECT(0, 0, 100, 20), 300, 200);
    {
        Canvas canvas(view.Rect());
        TraceScope trace;
        view.Paint(canvas.cr);
        // The frame is 0.2 grey and the field inside it is white. The selected prefill is drawn in
        // white over the lit colour, and no caret shows while the selection lasts.
        EXPECT_TRUE(Near(canvas.Pixel(0, 0), 0.2, 0.2, 0.2));
        EXPECT_EQ(canvas.Pixel(canvas.w - 3, 10), 0xFFFFFFu);
        EXPECT_GT(lit(canvas), 40) << "the selection behind the prefill";
        EXPECT_EQ(caretAt(canvas), -1);
        ASSERT_FALSE(trace.calls.empty());
        EXPECT_EQ(trace.calls.back().text, "-3.0");
        EXPECT_EQ(trace.calls.back().color, kWhite);
        EXPECT_EQ(trace.calls.back().box, IRECT(3, 0, 100, 20));
    }
    // The caret key drops the selection: nothing is lit, the caret appears after the text, and the
    // text turns black.
    view.KeyPressed(Key(IKeyPress::kKeyCaret));
    {
        Canvas canvas(view.Rect());
        TraceScope trace;
        view.Paint(canvas.cr);
        EXPECT_EQ(lit(canvas), 0);
        const int caret = caretAt(canvas);
        EXPECT_GT(caret, 10) << "after the text";
        EXPECT_LT(caret, 50);
        ASSERT_FALSE(trace.calls.empty());
        EXPECT_EQ(trace.calls.back().color, kBlack);
    }

    // A text longer than the field: shifted left so that its end and the caret show.
    ITextEntryView longer("", 64, &font.text, IRECT(0, 0, 64, 20), 300, 200);
    // Forty digits are far wider than a 64-pixel field.
    for (char c : std::string("0123456789012345678901234567890123456789"))
        longer.KeyPressed(Key(IKeyPress::kKeyChar, c));
    Canvas canvas(longer.Rect());
    TraceScope trace;
    longer.Paint(canvas.cr);
    ASSERT_FALSE(trace.calls.empty());
    // The text box starts left of the field so its end stays in view, and the caret lands in the
    // last few columns.
    EXPECT_LT(trace.calls.back().box.L, 0);
    const int caret = caretAt(canvas);
    EXPECT_GE(caret, canvas.w - 8);
    EXPECT_LT(caret, canvas.w - 1);

    // Backspace over a character of several bytes: the field still paints.
    ITextEntryView accented("caf\xC3\xA9", 16, &font.text, IRECT(0, 0, 100, 20), 300, 200);
    // Removing a two-byte character must leave valid text that paints without a cairo error, with
    // the caret still after it.
    accented.KeyPressed(Key(IKeyPress::kKeyCaret));
    accented.KeyPressed(Key(IKeyPress::kKeyBackspace));
    Canvas after(accented.Rect());
    accented.Paint(after.cr);
    EXPECT_EQ(cairo_status(after.cr), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(caretAt(after), 10);
}
