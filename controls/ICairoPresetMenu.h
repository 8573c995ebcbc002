#pragma once
// The preset selector: an outlined box with the current preset's name. A left press opens a
// menu of every preset, a divider, "Save Program..." and "Load Program..."; picking a preset
// recalls it, the two commands save or load a program file through the kit's file dialog and
// then refill the current preset, named after the file.
//
// Threads: everything runs on the view's thread; the popup, the dialogs and the file
// operations are modal. mLock serialises this control's popup handling and nothing else; the
// plug-in mutex is taken only by the plug-in operations called.
#include <mutex>
#include <string>

#include "platform/iplug/IControl.h"
#include "platform/ycairo/ycairo.h"

class ICairoPresetMenu : public IControl, private ycairo_gui, private ycairo_text
{
public:
    static constexpr const char* kSaveEntry = "Save Program...";
    static constexpr const char* kLoadEntry = "Load Program...";
    static constexpr const char* kFileType = "fxp";
    // What a preset slot's name holds, without its terminator.
    static constexpr size_t kMaxNameBytes = 255;

    ICairoPresetMenu(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color);

    // Left button: the menu. Any press then flags the selector for redraw.
    void HandlePress(int x, int y, const IMouseState* pMod) override;
    bool Paint(IGraphics* pGraphics) override;

    void ShowPresetPopup();

    // The preset name a program file's path gives: its base name without the extension.
    static std::string NameFromPath(const std::string& path);
    // A preset name made fit to propose as a file name: "/", "\" and control characters
    // become "_".
    static std::string FileNameForPreset(const char* name);

    const std::string& Folder() const { return mFolder; }
    // The name of the last paint.
    const std::string& PresetName() const { return mPresetName; }
    bool FontLoaded() const { return HasFont(); }
    IColor Color() const { return mColor; }

private:
    // Save (action 1) or load (0) through the file dialog, then name the current preset.
    void RunFileCommand(int action);

    std::string mFolder;
    std::string mPresetName;
    std::recursive_mutex mLock;
    IColor mColor;
};
