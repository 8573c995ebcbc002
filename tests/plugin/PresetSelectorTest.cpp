// The preset selector on the real plug-in, through mouse presses on an open (offscreen) view:
// picking a preset recalls it; saving and loading a program file round-trips the settings and
// names the current preset after the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// "Save Program..." answered with a folder: no name, so no file (not even a hidden ".fxp"),
// the preset keeps its name, the selector its folder, and the host is told why.
TEST(PresetSelector, AFolderIsNoProgramFileName)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    IGraphics* gui = rig.plug->GetGUI();
    gui->OpenWindow(nullptr);
    std::vector<std::string> reasons;
    rig.plug->StandInPresets()->SetProgramFileListener([&](const std::string& why) { reasons.push_back(why); });
    const IRECT box(456, 568, 680, 588);
    auto* selector = dynamic_cast<ICairoPresetMenu*>(gui->GetControl(gui->GetMouseControlIdx(box.L + 5, box.T + 5)));
    ASSERT_NE(selector, nullptr);
    const auto save = [&](const std::string& path)
    {
        gui->Responder().QueuePopupPick(kPresetCount + 1);
        gui->Responder().QueueFile(path);
        gui->OnMouseDown(box.L + 5, box.T + 5, kLeft);
        gui->OnMouseUp(box.L + 5, box.T + 5, kLeft);
    };
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "sub"));
    save(dir / "Kept");
    ASSERT_TRUE(std::filesystem::exists(dir / "Kept.fxp"));
    ASSERT_STREQ(rig.plug->PresetName(rig.plug->GetCurrentPresetIdx()), "Kept");
    ASSERT_EQ(selector->Folder(), dir.path + "/");

    for (const std::string& folder : {dir.path + "/sub/", dir.path + "/sub/.", dir.path + "/sub/.."})
    {
        reasons.clear();
        save(folder);
        EXPECT_EQ(reasons, std::vector<std::string>{folder + " is a folder: give the program file a name"});
        EXPECT_STREQ(rig.plug->PresetName(rig.plug->GetCurrentPresetIdx()), "Kept") << folder;
        EXPECT_EQ(selector->Folder(), dir.path + "/") << folder;
        EXPECT_EQ(dir.Files().size(), 2u) << folder;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "sub")) << folder;
    }
    // A name without the extension still gets it.
    save(dir / "sub/Named");
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/Named.fxp"));
    EXPECT_STREQ(rig.plug->PresetName(rig.plug->GetCurrentPresetIdx()), "Named");
}
