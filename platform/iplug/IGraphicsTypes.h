#pragma once
// Small value types shared by the graphics host, the controls and the ycairo layer.
#include <algorithm>
#include <cstring>

// A colour as four integers 0 to 255. Nothing clamps them: a derived colour may exceed 255.
struct IColor
{
    int A = 255, R = 0, G = 0, B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    constexpr bool operator==(const IColor&) const = default;
};

// A rectangle in editor pixels; right and bottom are exclusive.
struct IRECT
{
    int L = 0, T = 0, R = 0, B = 0;

    constexpr IRECT() = default;
    constexpr IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}
    constexpr bool operator==(const IRECT&) const = default;

    constexpr int W() const { return R - L; }
    constexpr int H() const { return B - T; }
    // All four coordinates zero: the "no area" marker of hit rectangles.
    constexpr bool AllZero() const { return L == 0 && T == 0 && R == 0 && B == 0; }
    // Covers no pixel.
    constexpr bool Empty() const { return R <= L || B <= T; }
    constexpr bool Contains(int x, int y) const { return L <= x && x < R && T <= y && y < B; }
    constexpr bool Intersects(const IRECT& o) const
    {
        return !Empty() && !o.Empty() && L < o.R && o.L < R && T < o.B && o.T < B;
    }
    // The smallest rectangle holding both; an empty side contributes nothing.
    constexpr IRECT Union(const IRECT& o) const
    {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
};

// Text placement codes of ycairo_text::RenderText: one horizontal, one vertical.
enum ETextHAlign { kTextLeft = 0, kTextRight = 1, kTextCenter = 2 };
enum ETextVAlign { kTextMiddle = 0, kTextTop = 1, kTextBottom = 2 };

// The kit's text style record. Only the size is read by the controls.
struct IText
{
    enum EStyle { kStyleNormal = 0, kStyleBold, kStyleItalic };
    enum EAlign { kAlignNear = 0, kAlignCenter, kAlignFar };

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
    enum EBlendMethod { kBlendNone = 0, kBlendClobber, kBlendAdd, kBlendColorDodge };

    int mMethod = kBlendNone;
    double mWeight = 1.0;

    constexpr IChannelBlend() = default;
    constexpr IChannelBlend(int method, double weight = 1.0) : mMethod(method), mWeight(weight) {}
};
