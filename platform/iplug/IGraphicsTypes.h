#pragma once
// Small value types of the graphics host and the controls. Colours, rectangles and the text
// placement codes, which the ycairo layer uses too, live below both.
#include <cstring>

#include "platform/common/DrawingTypes.h"

// The kit's text style record. Only the size is read by the controls.
struct IText
{
    enum EStyle
    {
        kStyleNormal = 0,
        kStyleBold,
        kStyleItalic
    };
    enum EAlign
    {
        kAlignNear = 0,
        kAlignCenter,
        kAlignFar
    };

    char mFont[32] = "Arial";
    int mSize = 11;
    IColor mColor{255, 0, 0, 0};
    int mStyle = kStyleNormal;
    int mAlign = kAlignCenter;
    int mOrientation = 0;

    IText() = default;
    explicit IText(int size, const char* font = nullptr) : mSize(size)
    {
        if (font)
        {
            std::strncpy(mFont, font, sizeof(mFont) - 1);
            mFont[sizeof(mFont) - 1] = '\0';
        }
    }
};

// Buttons and keys of one mouse event, in this order: left, right, Shift, Control, Alt.
struct IMouseState
{
    bool L = false, R = false, S = false, C = false, A = false;
};

// How a control would be blended into the view; the cairo drawing ignores it.
struct IChannelBlend
{
    enum EBlendMethod
    {
        kBlendNone = 0,
        kBlendClobber,
        kBlendAdd,
        kBlendColorDodge
    };

    int mMethod = kBlendNone;
    double mWeight = 1.0;

    constexpr IChannelBlend() = default;
    constexpr IChannelBlend(int method, double weight = 1.0) : mMethod(method), mWeight(weight) {}
};
