#pragma once
// Open views in tests: a host-side offscreen parent, waiting for frames, and a small knob that
// paints its value so a frame shows what the view saw.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/aax/AAX_NativeParent.h"
#include "platform/iplug/IKnobControl.h"
#include "platform/ycairo/ycairo.h"

// A buffer wider than the view: the columns past it must never be written.
struct OffscreenHost
{
    static constexpr uint32_t kUntouched = 0x00ABCDEFu;

    OffscreenHost(int w, int h, int extraColumns = 16) : pixels(size_t(w + extraColumns) * size_t(h), kUntouched)
    {
        parent.kind = AAX_NativeParent::kOffscreen;
        parent.pixels = pixels.data();
        parent.width = w;
        parent.height = h;
        parent.stride = w + extraColumns;
    }

    uint64_t Frames() const { return parent.frames.load(std::memory_order_acquire); }

    // Waits until at least n frames arrived; false after the timeout.
    bool WaitForFrames(uint64_t n, std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (Frames() < n)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    uint32_t Pixel(int x, int y)
    {
        std::lock_guard<std::mutex> lock(parent.lock);
        return pixels[size_t(y) * size_t(parent.stride) + size_t(x)];
    }

    std::vector<uint32_t> pixels;
    AAX_NativeParent parent;
};

// A knob filled with red in proportion to its value (blue for the rest), prompting for a value
// on a right press.
class SwatchKnob : public IKnobControl, private ycairo_gui
{
public:
    SwatchKnob(IPlugBase* plug, ycairo_context* context, IRECT rect, int param = -1)
        : IKnobControl(plug, rect, param), ycairo_gui(context, this)
    {
        mNoPrompt = false;
    }
    bool Paint(IGraphics*) override
    {
        cairo_t* cr = StartDrawing();
        if (!cr)
            return false;
        const double v = GetValue();
        cairo_set_source_rgb(cr, v, 0.0, 1.0 - v);
        cairo_rectangle(cr, mArea.L, mArea.T, mArea.W(), mArea.H());
        cairo_fill(cr);
        StopDrawing();
        return true;
    }
    // The pixel a value paints as.
    static uint32_t PixelFor(double v)
    {
        const auto c = [](double x) { return uint32_t(x * 255.0 + 0.5); };
        return (c(v) << 16) | c(1.0 - v);
    }
};
