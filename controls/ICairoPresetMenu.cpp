#include "controls/ICairoPresetMenu.h"

#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugBase.h"
#include "platform/iplug/IPopupMenu.h"

#include "platform/common/Utf8.h"

ICairoPresetMenu::ICairoPresetMenu(IPlugBase* plug, ycairo_context* context, IRECT rect, IColor color)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0)), ycairo_gui(context, this),
      ycairo_text(context), mColor(color)
{
    LoadFont(kFontIdKnob, kFontResourceType, "resources/Exo2-Regular.otf");
}

void ICairoPresetMenu::HandlePress(int, int, const IMouseState* pMod)
{
    if (pMod && pMod->L)
        ShowPresetPopup();
    mRepaintPending.store(true, std::memory_order_relaxed);
    MarkChanged(true);
}

void ICairoPresetMenu::ShowPresetPopup()
{
    std::lock_guard<std::recursive_mutex> hold(mLock);
    IGraphics* graphics = Graphics();
    if (!mPlugin || !graphics)
        return;

    const int n = mPlugin->NPresets();
    IPopupMenu menu;
    for (int i = 0; i < n; ++i)
        menu.AppendEntry(mPlugin->PresetName(i), -1, 0);
    menu.AppendDivider(-1);
    menu.AppendEntry(kSaveEntry, -1, 0);
    menu.AppendEntry(kLoadEntry, -1, 0);

    if (!graphics->ShowPopupMenu(&menu, mArea))
        return;
    const int p = menu.mPickedIndex;
    if (p >= 0 && p < n)
        mPlugin->LoadPreset(p);
    else if (p == n + 1)
        RunFileCommand(1);
    else if (p == n + 2)
        RunFileCommand(0);
}

void ICairoPresetMenu::RunFileCommand(int action)
{
    IGraphics* graphics = Graphics();
    std::string file;
    if (action == 1)
        file = FileNameForPreset(mPlugin->PresetName(mPlugin->GetCurrentPresetIdx()));
    const std::string folderBefore = mFolder;
    graphics->AskForFile(&file, action, &mFolder, kFileType);
    const bool done = action == 1 ? mPlugin->SaveProgramFile(file.c_str()) : mPlugin->LoadProgramFile(file.c_str());
    // A file that was not written or not loaded is treated as a cancelled dialog: naming the
    // preset after it would report a failure as success.
    std::string name;
    if (done)
        name = CutUtf8(NameFromPath(file), kMaxNameBytes);
    else
        mFolder = folderBefore;
    // Refills the current preset from the current values whatever happened; "" keeps its name.
    mPlugin->ModifyCurrentPreset(name.c_str());
}

std::string ICairoPresetMenu::NameFromPath(const std::string& path)
{
    if (path.empty())
        return "";
    std::string cut = path;
    const size_t stop = path.find_last_of("/\\.");
    // Only a point after the last separator is an extension; a base name beginning with one
    // loses all of it.
    if (stop != std::string::npos && path[stop] == '.')
        cut = path.substr(0, stop);
    const size_t slash = cut.find_last_of("/\\");
    return slash == std::string::npos ? cut : cut.substr(slash + 1);
}

std::string ICairoPresetMenu::FileNameForPreset(const char* name)
{
    std::string file = name ? name : "";
    for (char& c : file)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    return file;
}

bool ICairoPresetMenu::Paint(IGraphics*)
{
    const char* name = mPlugin ? mPlugin->PresetName(mPlugin->GetCurrentPresetIdx()) : "";
    mPresetName = name ? name : "";

    cairo_t* cr = StartDrawing();
    if (!cr)
        return false;
    const int H = mArea.B - mArea.T;
    cairo_set_line_width(cr, int(H / 12.0));
    cairo_set_source_rgb(cr, mColor.R / 255.0, mColor.G / 255.0, mColor.B / 255.0);
    cairo_rectangle(cr, mArea.L, mArea.T, mArea.R - mArea.L, H);
    cairo_stroke(cr);
    // From 4 pixels inside the left edge; a long name is cut by the clip at the right edge.
    RenderText(cr, mPresetName.c_str(), H * 0.5, mColor, IRECT(mArea.L + 4, mArea.T, mArea.R - 4, mArea.B), kTextLeft,
               kTextMiddle);
    StopDrawing();
    return true;
}
