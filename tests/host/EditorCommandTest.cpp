// ovelle-host editor --png: the editor of an instance set up as render sets one up, with the
// input's levels in its displays, as a picture; and what the editor command refuses.
#include "tests/host/HostTestSupport.h"

#include <cairo.h>

#include <algorithm>

using namespace hosttest;

namespace
{

struct Png
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
};

Png ReadPng(const std::string& path)
{
    Png png;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_flush(s);
        png.width = cairo_image_surface_get_width(s);
        png.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x)
                png.pixels.push_back(reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x]);
    }
    cairo_surface_destroy(s);
    return png;
}

::testing::AssertionResult Near(uint32_t p, int r, int g, int b, int tol = 1)
{
    const int pr = int(p >> 16 & 0xFF), pg = int(p >> 8 & 0xFF), pb = int(p & 0xFF);
    if (std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << pr << ", " << pg << ", " << pb << ") not (" << r << ", " << g << ", "
                                         << b << ") +-" << tol;
}

bool IsAccent(uint32_t p)
{
    return Near(p, 255, 205, 67, 2);
}

} // namespace

TEST(EditorCommand, AFreshInstanceAtItsLandmarks)
{
    TempDir dir;
    const CommandResult r = RunHost({"editor", "--png", dir / "editor.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Png png = ReadPng(dir / "editor.png");
    ASSERT_EQ(png.width, 760);
    ASSERT_EQ(png.height, 600);

    // Panels: the window background runs from 60 at the top to 40 at the bottom, the level
    // strip and the delay panel the other way; the panels' borders are the base colour.
    EXPECT_TRUE(Near(png.At(750, 300), 50, 50, 50)) << "window background, half way down";
    EXPECT_TRUE(Near(png.At(750, 598), 40, 40, 40)) << "window background, bottom";
    EXPECT_TRUE(Near(png.At(300, 100), 55, 55, 55)) << "level strip, three quarters down";
    EXPECT_TRUE(Near(png.At(110, 240), 50, 50, 50)) << "delay panel, half way down";
    EXPECT_TRUE(Near(png.At(8, 200), 40, 40, 40)) << "delay panel border";
    EXPECT_TRUE(Near(png.At(124, 460), 40, 40, 40)) << "output panel border";

    // Switches: Link Feedback is on (a disc), Link Time off (the panel shows through).
    EXPECT_TRUE(IsAccent(png.At(168, 238))) << "Link Feedback disc";
    EXPECT_TRUE(Near(png.At(44, 238), 50, 50, 50, 2)) << "Link Time, no disc";

    // Knob pointers: Dry/Wet at 50 % points straight up, Fbk. Dist. at 0 % to the lower left.
    EXPECT_TRUE(IsAccent(png.At(168, 487))) << "Dry/Wet pointer";
    EXPECT_FALSE(IsAccent(png.At(336, 395))) << "Fbk. Dist. has nothing at the top";
    EXPECT_TRUE(IsAccent(png.At(318, 438))) << "Fbk. Dist. pointer";
    EXPECT_FALSE(IsAccent(png.At(354, 438))) << "Fbk. Dist. has nothing at the lower right";

    // Silence: the scopes lie along the strip's bottom, the meters are masked.
    EXPECT_FALSE(IsAccent(png.At(700, 110)));
    EXPECT_TRUE(Near(png.At(86, 500), 0, 77, 0, 2)) << "output meter, green under the mask";
}

TEST(EditorCommand, TheInputShowsInTheScopesAndMetersAndOptionsApply)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 44100, 2.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Identifier 29 is Fbk. Dist.: 1 turns its pointer to the lower right.
    const CommandResult r =
        RunHost({"editor", "--png", dir / "editor.png", "--input", dir / "in.wav", "--set", "29=1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Png png = ReadPng(dir / "editor.png");
    ASSERT_EQ(png.width, 760);

    // Bursts every 0.4 s: the newest five seconds of blocks end at the right edge, so the
    // input scope's accent curve rises in the strip's right part, above the quieter output.
    int accent = 0;
    for (int x = 500; x < 760; ++x)
        for (int y = 10; y < 125; ++y)
            accent += IsAccent(png.At(x, y));
    EXPECT_GT(accent, 50);
    // The meters' masks leave the green band bare.
    EXPECT_TRUE(Near(png.At(86, 446), 0, 255, 0, 2)) << "input meter";
    EXPECT_TRUE(IsAccent(png.At(354, 438))) << "Fbk. Dist. pointer at the lower right";
    EXPECT_TRUE(IsAccent(png.At(336, 395))) << "Fbk. Dist. arc over the top";
}

TEST(EditorCommand, APresetShowsInTheControls)
{
    TempDir dir;
    const CommandResult r = RunHost({"editor", "--png", dir / "editor.png", "--preset", "DL Cellphone Echoes"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Png png = ReadPng(dir / "editor.png");
    ASSERT_EQ(png.width, 760);
    // The preset turns Link Feedback off and Fbk. Dist. up to 80 %: its arc reaches the top.
    EXPECT_TRUE(Near(png.At(168, 238), 50, 50, 50, 2)) << "Link Feedback, no disc";
    EXPECT_TRUE(IsAccent(png.At(336, 395))) << "Fbk. Dist. arc over the top";
}

TEST(EditorCommand, ErrorsLeaveNoPicture)
{
    TempDir dir;
    std::ofstream(dir / "text.wav") << "not audio\n";
    const ErrorCase cases[] = {
        {"no display for the window", {"editor"}, 1, "DISPLAY is not set"},
        {"--state-out with --png", {"editor", "--png", "DIR/e.png", "--state-out", "DIR/s"}, 2, "--state-out goes"},
        {"--png without a name", {"editor", "--png"}, 2, "--png needs a file name"},
        {"stray argument", {"editor", "--png", "DIR/e.png", "extra"}, 2, "unexpected argument extra"},
        {"option of render", {"editor", "--png", "DIR/e.png", "--block", "64"}, 2, "unknown option --block"},
        {"missing input", {"editor", "--png", "DIR/e.png", "--input", "DIR/none.wav"}, 1, "cannot read DIR/none.wav"},
        {"not audio", {"editor", "--png", "DIR/e.png", "--input", "DIR/text.wav"}, 1, "cannot read DIR/text.wav"},
        {"unknown identifier", {"editor", "--png", "DIR/e.png", "--set", "99=0.5"}, 2, "'99'"},
        {"unknown preset", {"editor", "--png", "DIR/e.png", "--preset", "No Such"}, 2, "no preset has that name"},
        {"missing state", {"editor", "--png", "DIR/e.png", "--state-in", "DIR/none.state"}, 1, "DIR/none.state"},
        {"folder missing", {"editor", "--png", "DIR/no/e.png"}, 1, "cannot write DIR/no/e.png"},
        {"module missing", {"editor", "--png", "DIR/e.png", "--module", "DIR/none.so"}, 1, "DIR/none.so"},
    };
    ExpectErrors(dir, cases, {"text.wav"});
}
