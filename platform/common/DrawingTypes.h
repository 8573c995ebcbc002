#pragma once
// Value types that the plug-in kit and the ycairo layer share: colours, rectangles and the text
// placement codes. Below both, so that neither includes the other for them.
#include <algorithm>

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
        if (Empty())
            return o;
        if (o.Empty())
            return *this;
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
};

// Text placement codes of ycairo_text::RenderText: one horizontal, one vertical.
enum ETextHAlign
{
    kTextLeft = 0,
    kTextRight = 1,
    kTextCenter = 2
};
enum ETextVAlign
{
    kTextMiddle = 0,
    kTextTop = 1,
    kTextBottom = 2
};
