// The preset selector on the real plug-in, through mouse presses on an open (offscreen) view:
// picking a preset recalls it; saving and loading a program file round-trips the settings and
// names the current preset after the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "controls/ICairoPresetMenu.h"
#include "tests/TempDir.h"
#include "tests/plugin/RenderRig.h"

namespace
{
constexpr IMouseState kLeft{true, false, false, false, false};
} // namespace

TEST(PresetSelector, PickRecallsAndProgramFilesRoundTrip)
{
    RenderRig rig;
    // The editor's own preset selector.
    IGraphics* gui = rig.plug->GetGUI();
    const IRECT box(456, 568, 680, 588);
    ASSERT_NE(dynamic_cast<ICairoPresetMenu*>(gui->GetControl(gui->GetMouseControlIdx(box.L + 5, box.T + 5))), nullptr);
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    gui->OpenWindow(nullptr);
    IHeadlessResponder& responder = gui->Responder();
    const auto press = [&]
    {
        gui->OnMouseDown(box.L + 5, box.T + 5, kLeft);
        gui->OnMouseUp(box.L + 5, box.T + 5, kLeft);
    };

    // The menu: 22 presets, a divider, then the two commands. Pick "FX Rubber Sound".
    responder.QueuePopupPick(16);
    press();
    ASSERT_EQ(responder.Popups().size(), 1u);
    EXPECT_EQ(responder.Popups()[0].entries.size(), size_t(kPresetCount + 3));
    EXPECT_EQ(rig.plug->GetCurrentPresetIdx(), 16);
    EXPECT_EQ(rig.Value(kLeftTime), 33.0);
    EXPECT_EQ(rig.Value(kLfo1Waveform), 1.0);
    EXPECT_EQ(rig.Value(kDryWet), 67.0);

    // Save Program... into a file the dialog names.
    TempDir dir;
    responder.QueuePopupPick(kPresetCount + 1);
    responder.QueueFile(dir.path + "/Rubbery");
    press();
    const std::string file = dir.path + "/Rubbery.fxp";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 196u);
    EXPECT_STREQ(rig.plug->PresetName(16), "Rubbery");

    // Elsewhere, then Load Program... brings the settings back into the current preset.
    ASSERT_TRUE(rig.plug->LoadPreset(0));
    EXPECT_EQ(rig.Value(kDryWet), 50.0);
    responder.QueuePopupPick(kPresetCount + 2);
    responder.QueueFile(file);
    press();
    EXPECT_EQ(rig.plug->GetCurrentPresetIdx(), 0);
    EXPECT_STREQ(rig.plug->PresetName(0), "Rubbery");
    EXPECT_EQ(rig.Value(kLeftTime), 33.0);
    EXPECT_EQ(rig.Value(kLfo1Waveform), 1.0);
    EXPECT_EQ(rig.Value(kDryWet), 67.0);
    EXPECT_EQ(rig.plug->Engine().mix, 0.67);

    // A refused file: nothing changes and the preset keeps its name.
    const std::string text = dir.path + "/notes.fxp";
    FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a program\n", f);
    std::fclose(f);
    responder.QueuePopupPick(kPresetCount + 2);
    responder.QueueFile(text);
    press();
    EXPECT_STREQ(rig.plug->PresetName(0), "Rubbery");
    EXPECT_EQ(rig.Value(kDryWet), 67.0);
}
