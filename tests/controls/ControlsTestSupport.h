#pragma once
// A headless editor for control tests: a graphics object without a plug-in, its bitmap and a
// drawing context reading the fonts from the source tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/iplug/IControl.h"
#include "platform/iplug/IGraphics.h"
#include "platform/ycairo/ycairo.h"

struct Editor
{
    explicit Editor(int w = 200, int h = 150, IPlugBase* plug = nullptr) : graphics(plug, w, h, 0)
    {
        context.SetResourcesFolder(OVELLE_SOURCE_DIR "/resources");
        graphics.PrepDraw();
        context.BuildSurface(&graphics);
    }

    // Takes ownership, like the editor layout does.
    template <class C>
    C* Add(C* control)
    {
        graphics.AddControl(control);
        return control;
    }

    // Paints every control once, whatever its flags.
    void PaintAll() { graphics.PaintAll(IRECT(0, 0, graphics.Width(), graphics.Height())); }

    uint32_t Pixel(int x, int y) const { return graphics.GetPixel(x, y); }

    // The bitmap as a PNG file, for people to look at. False when it could not be written.
    bool WritePng(const std::string& path)
    {
        graphics.FlushDrawing();
        const int w = graphics.BitmapWidth(), h = graphics.BitmapHeight();
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(graphics.BitmapBits()), CAIRO_FORMAT_RGB24, w, h,
            int(sizeof(uint32_t)) * graphics.BitmapRowLength());
        const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return ok;
    }
    static int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
    static int Green(uint32_t p) { return int((p >> 8) & 0xFF); }
    static int Blue(uint32_t p) { return int(p & 0xFF); }

    int CountNonBlack(IRECT r) const
    {
        int n = 0;
        for (int y = r.T; y < r.B; ++y)
            for (int x = r.L; x < r.R; ++x)
                n += Pixel(x, y) != 0;
        return n;
    }

    // Declared first: destroyed after the graphics object and its controls, as in the plug-in.
    ycairo_context context;
    IGraphics graphics;
};

// Colour components of a pixel within tol of the expected ones.
inline ::testing::AssertionResult PixelNear(uint32_t p, int r, int g, int b, int tol = 1)
{
    int pr = Editor::Red(p), pg = Editor::Green(p), pb = Editor::Blue(p);
    if (std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << pr << ", " << pg << ", " << pb << ") expected (" << r << ", "
                                         << g << ", " << b << ") +-" << tol;
}

struct TextTrace
{
    TextTrace() { ycairo_text::SetTrace(&calls); }
    ~TextTrace() { ycairo_text::SetTrace(nullptr); }
    std::vector<ycairo_text_call> calls;
};
