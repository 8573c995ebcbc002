// The preset selector: its menu, what each pick asks of the plug-in base and of the file
// dialog, in which order, and its drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/ICairoGradientBkg.h"
#include "controls/ICairoPresetMenu.h"
#include "tests/controls/InputControlsFixture.h"

namespace
{

const IColor kAccent{255, 255, 205, 67};
const IRECT kMenuRect{20, 10, 180, 30};

struct MenuEditor : FixtureEditor
{
    MenuEditor() : FixtureEditor(200, 40)
    {
        // Black, so that every paint starts from a clean picture.
        Add(new ICairoGradientBkg(nullptr, &context, IRECT(0, 0, 200, 40), IColor(255, 0, 0, 0), false, false));
        menu = Add(new ICairoPresetMenu(&plug, &context, kMenuRect, kAccent));
        Install();
        graphics.OpenWindow(nullptr);
    }
    // Opens the menu with a left click and picks entry k (-1 dismisses).
    void Pick(int k)
    {
        if (k >= 0)
            Responder().QueuePopupPick(k);
        else
            Responder().QueuePopupDismiss();
        Click(30, 20, kLeftButton);
    }
    std::string Shown()
    {
        PaintAll();
        return menu->PresetName();
    }
    ICairoPresetMenu* menu;
};

std::string DefaultFolder()
{
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Desktop/";
}

using Call = FixturePlug::Call;
constexpr int kSave = kFxPresets + 1;
constexpr int kLoad = kFxPresets + 2;

} // namespace

TEST(PresetMenu, MenuListsEveryPresetThenTheCommands)
{
    MenuEditor e;
    e.plug.SetCurrentPresetIdx(4);
    e.Pick(-1);
    auto popups = e.Responder().Popups();
    ASSERT_EQ(popups.size(), 1u);
    const auto& entries = popups[0].entries;
    ASSERT_EQ(entries.size(), 25u);
    EXPECT_EQ(entries[0], "Default");
    for (int i = 1; i < kFxPresets; ++i)
        EXPECT_EQ(entries[size_t(i)], "Preset " + std::to_string(i));
    EXPECT_EQ(entries[23], "Save Program...");
    EXPECT_EQ(entries[24], "Load Program...");
    // Plain entries: the current preset is not ticked.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(popups[0].flags[size_t(i)], i == 22 ? IPopupMenu::kEntryDivider : 0) << i;
    EXPECT_EQ(popups[0].anchor, kMenuRect);
    EXPECT_TRUE(e.plug.Log().empty());
}

TEST(PresetMenu, PicksRecallPresetsAndNothingElseReachesThePlugIn)
{
    struct Case
    {
        const char* what;
        IMouseState mod;
        int pick;
        std::vector<std::string> calls;
        const char* shown;
        size_t popups;
    } cases[] = {
        {"a preset", kLeftButton, 5, {"LoadPreset 5"}, "Preset 5", 1},
        {"the current one again", kLeftButton, 0, {"LoadPreset 0"}, "Default", 1},
        {"the divider", kLeftButton, 22, {}, "Default", 1},
        {"dismissed", kLeftButton, -1, {}, "Default", 1},
        {"right button", kRightButton, 5, {}, "Default", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MenuEditor e;
        while (e.graphics.OnTimerTick())
        {
        }
        if (c.pick >= 0)
            e.Responder().QueuePopupPick(c.pick);
        else
            e.Responder().QueuePopupDismiss();
        e.Click(30, 20, c.mod);
        EXPECT_EQ(e.plug.Kinds(), c.calls);
        EXPECT_EQ(e.Responder().Popups().size(), c.popups);
        EXPECT_TRUE(e.Responder().Files().empty());
        // Every press flags the selector; its next paint shows the current preset.
        EXPECT_TRUE(e.menu->NeedsPaint());
        EXPECT_TRUE(e.graphics.OnTimerTick());
        EXPECT_EQ(e.menu->PresetName(), c.shown);
    }
}

TEST(PresetMenu, SaveLoadCancelAndFailureSequences)
{
    struct Case
    {
        const char* what;
        int pick;
        const char* answer; // null cancels the dialog
        bool succeed;
        std::vector<Call> calls;
        const char* shown;
        bool folderMoves;
    } cases[] = {
        {"save",
         kSave,
         "/tmp/progs/Slap Back",
         true,
         {{"SaveProgramFile", -1, 0.0, "/tmp/progs/Slap Back.fxp"}, {"ModifyCurrentPreset", -1, 0.0, "Slap Back"}},
         "Slap Back",
         true},
        {"load",
         kLoad,
         "/tmp/progs/Slow Slap.fxp",
         true,
         {{"LoadProgramFile", -1, 0.0, "/tmp/progs/Slow Slap.fxp"}, {"ModifyCurrentPreset", -1, 0.0, "Slow Slap"}},
         "Slow Slap",
         true},
        // Cancelled: the file call gets the empty path, the preset is refilled under its name.
        {"save cancelled",
         kSave,
         nullptr,
         true,
         {{"SaveProgramFile", -1, 0.0, ""}, {"ModifyCurrentPreset", -1, 0.0, ""}},
         "Default",
         false},
        {"load cancelled",
         kLoad,
         nullptr,
         true,
         {{"LoadProgramFile", -1, 0.0, ""}, {"ModifyCurrentPreset", -1, 0.0, ""}},
         "Default",
         false},
        // Failed: as cancelled; the preset is not named after a file that was not written/read.
        {"save failed",
         kSave,
         "/tmp/progs/Slap Back",
         false,
         {{"SaveProgramFile", -1, 0.0, "/tmp/progs/Slap Back.fxp"}, {"ModifyCurrentPreset", -1, 0.0, ""}},
         "Default",
         false},
        {"load failed",
         kLoad,
         "/tmp/progs/Broken.fxp",
         false,
         {{"LoadProgramFile", -1, 0.0, "/tmp/progs/Broken.fxp"}, {"ModifyCurrentPreset", -1, 0.0, ""}},
         "Default",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MenuEditor e;
        e.plug.fileOpsSucceed = c.succeed;
        if (c.answer)
            e.Responder().QueueFile(c.answer);
        else
            e.Responder().QueueFileCancel();
        e.Pick(c.pick);
        EXPECT_EQ(e.plug.Log(), c.calls);
        auto files = e.Responder().Files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].action, c.pick == kSave ? 1 : 0);
        EXPECT_EQ(files[0].proposedName, c.pick == kSave ? "Default" : "");
        EXPECT_EQ(files[0].folder, DefaultFolder());
        EXPECT_EQ(files[0].extensions, "fxp");
        EXPECT_EQ(e.Shown(), c.shown);
        if (c.folderMoves)
            EXPECT_EQ(e.menu->Folder(), "/tmp/progs/");
        else
            EXPECT_NE(e.menu->Folder(), "/tmp/progs/");
    }
}

TEST(PresetMenu, DialogsOpenInTheFolderOfTheLastFileChosen)
{
    MenuEditor e;
    auto folderOfLastDialog = [&] { return e.Responder().Files().back().folder; };
    e.Responder().QueueFile("/tmp/a/One.fxp");
    e.Pick(kSave);
    e.Responder().QueueFileCancel();
    e.Pick(kLoad);
    EXPECT_EQ(folderOfLastDialog(), "/tmp/a/");
    e.plug.fileOpsSucceed = false;
    e.Responder().QueueFile("/tmp/b/Two.fxp");
    e.Pick(kLoad); // a failed load leaves the folder
    EXPECT_EQ(folderOfLastDialog(), "/tmp/a/");
    e.plug.fileOpsSucceed = true;
    e.Responder().QueueFile("/tmp/c/Three.fxp");
    e.Pick(kLoad);
    e.Responder().QueueFileCancel();
    e.Pick(kSave);
    EXPECT_EQ(folderOfLastDialog(), "/tmp/c/");
    EXPECT_EQ(e.menu->Folder(), "/tmp/c/");
    // The save dialog proposes the current preset's name, now the last file's.
    EXPECT_EQ(e.Responder().Files().back().proposedName, "Three");
}

TEST(PresetMenu, NameFromPath)
{
    struct Case
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"/Users/me/Presets/Slap Back.fxp", "Slap Back"},
        {"C:\\Presets\\My.Delay.fxp", "My.Delay"},
        {"/data/old.versions/Echo", "Echo"}, // a point in a folder is no extension
        {"/data/.fxp", ""},                  // a base name beginning with a point loses it all
        {"Plain.fxp", "Plain"},
        {"Plain", "Plain"},
        {"/data/mixed\\sep/Name.fxp", "Name"},
        {"/data/trailing/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ICairoPresetMenu::NameFromPath(c.path), c.name) << c.path;
}

TEST(PresetMenu, ProposedFileNameAndNameLengthAreMadeSafe)
{
    MenuEditor e;
    // A loaded program's name can carry any bytes: no separators or control characters are
    // proposed as a file name.
    e.plug.SetPresetName(0, "Dub/Echo\\1\x01\x1f\x7f end");
    e.Responder().QueueFileCancel();
    e.Pick(kSave);
    EXPECT_EQ(e.Responder().Files().back().proposedName, "Dub_Echo_1___ end");

    // A base name longer than a preset name holds is cut at a character boundary.
    std::string base(254, 'x');
    base += "\xC3\xA9\xC3\xA9"; // two two-byte characters across the 255-byte limit
    e.Responder().QueueFile("/tmp/long/" + base + ".fxp");
    e.Pick(kLoad);
    const std::string given = e.plug.Log().back().text;
    EXPECT_EQ(given, std::string(254, 'x'));
}

TEST(PresetMenu, PaintsTheCurrentNameInItsBox)
{
    MenuEditor e;
    {
        TextTrace trace;
        e.PaintAll();
        ASSERT_EQ(trace.calls.size(), 1u);
        EXPECT_EQ(trace.calls[0].text, "Default");
        EXPECT_EQ(trace.calls[0].size, 10.0);
        EXPECT_EQ(trace.calls[0].box, IRECT(24, 10, 176, 30));
        EXPECT_EQ(trace.calls[0].hAlign, kTextLeft);
        EXPECT_EQ(trace.calls[0].vAlign, kTextMiddle);
        EXPECT_EQ(trace.calls[0].color, kAccent);
        EXPECT_TRUE(trace.calls[0].hadFont);
    }
    // Outline 1 wide on the clip edge: half of it shows in the edge pixels.
    EXPECT_GT(Editor::Red(e.Pixel(20, 20)), 100);
    EXPECT_EQ(e.Pixel(19, 20), 0u);

    // A name too long for the box runs to the right edge and is cut there.
    e.plug.SetPresetName(0, "FX Single Jump Multi Laughter With A Much Longer Tail Than Fits");
    e.PaintAll();
    EXPECT_GT(e.CountNonBlack(IRECT(170, 12, 179, 28)), 0);
    EXPECT_EQ(e.CountNonBlack(IRECT(180, 0, 200, 40)), 0);

    // An index outside the slots shows an empty box.
    e.plug.SetCurrentPresetIdx(kFxPresets);
    TextTrace trace;
    e.PaintAll();
    ASSERT_EQ(trace.calls.size(), 1u);
    EXPECT_EQ(trace.calls[0].text, "");
    EXPECT_EQ(e.CountNonBlack(IRECT(22, 12, 178, 28)), 0);
}

TEST(PresetMenu, NothingHappensWithoutAView)
{
    MenuEditor e;
    e.graphics.CloseWindow();
    e.Responder().QueuePopupPick(kSave);
    e.Click(30, 20, kLeftButton);
    EXPECT_TRUE(e.Responder().Popups().empty());
    EXPECT_TRUE(e.plug.Log().empty());
}
