#pragma once
// The one-line text field of a window view (value entry, file names): the text typed, its
// selection, the keys and the painting.
#include <cstddef>
#include <string>

#include "platform/iplug/IOverlayView.h"

class ycairo_text;

class ITextEntryView final : public IOverlayView
{
public:
    static constexpr int kMinWidth = 64;
    static constexpr int kMinHeight = 18;

    // Text as the field keeps it: repaired to UTF-8 and cut to its first maxChars characters.
    static std::string Kept(const std::string& text, int maxChars);

    // Over the box, at least kMinWidth by kMinHeight, centred on it vertically and inside a
    // view of viewW by viewH. The prefill (as Kept keeps it) starts selected, so the first
    // character typed replaces it. text must outlive the field.
    ITextEntryView(const std::string& prefill, int maxChars, ycairo_text* text, IRECT box, int viewW, int viewH);

    const std::string& Value() const { return mValue; }
    bool Selected() const { return mSelected; }
    // Ended with Enter: the value is taken.
    bool Confirmed() const { return mConfirmed; }

    bool PointerMoved(int, int) override { return false; }
    // A press outside cancels; inside it only drops the selection.
    bool Pressed(int x, int y, const IMouseState& mod) override;
    // Enter confirms, Escape cancels, Backspace deletes the selection or the last character,
    // the caret keys drop the selection, characters other than control characters are typed
    // up to maxChars characters (not bytes).
    bool KeyPressed(const IKeyPress& key) override;
    void Paint(cairo_t* cr) override;

private:
    ycairo_text* mText;
    std::string mValue;
    size_t mMaxChars = 0;
    bool mSelected = true;
    bool mConfirmed = false;
};
