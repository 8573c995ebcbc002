/*
 * Defines a parameter's kind, range, step-derived decimals and power curve, and converts between
 * plain values, 0..1 positions along the curve, and display text. The Define methods copy texts
 * into fixed arrays and store the default in the atomic value; the other members read the range
 * without a lock, so only the value is atomic. Formatting tries the value texts first and
 * otherwise prints the number with "." as the point whatever the locale. ReadLeadingNumber parses
 * typed text the same way.
 */
#include "platform/iplug/IParam.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
void CopyText(char (&dst)[IParam::kTextLength], const char* src)
{
    // snprintf keeps at most kTextLength - 1 characters and always terminates; a null source gives
    // an empty text.
    std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

// Truncation toward zero, refused when the result does not fit an int.
bool TruncateToInt(double v, int* out)
{
    // Written negated so that NaN fails both tests and is refused. The bounds lie one beyond
    // INT_MIN and INT_MAX because truncation still fits there: 2147483647.9 gives INT_MAX.
    if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0))
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Number of decimals a step asks for: how many times it must be multiplied by ten to become
// whole (at most five), 6 when that never happens.
int DecimalsForStep(double step)
{
    // Example: step 0.25 gives 2.5, not whole, then 25, whole, so 2 decimals. A step of 1/3 never
    // becomes whole and gives 6.
    if (step == std::floor(step))
        return 0;
    double p = step;
    for (int i = 1; i <= 5; ++i)
    {
        p *= 10.0;
        if (p == std::floor(p))
            return i;
    }
    return 6;
}

// "%.*f" without the locale: a host may have set one whose decimal point is not ".".
void PrintFixed(char* out, size_t outSize, double v, int decimals)
{
    char buf[400]; // the widest double in fixed notation with six decimals fits
    // The end leaves one byte, so the terminator always fits. On an error the text is written
    // empty.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, decimals);
    *(r.ec == std::errc() ? r.ptr : buf) = '\0';
    std::snprintf(out, outSize, "%s", buf);
}
} // namespace

void IParam::DefineDouble(const char* name, const char* unit, const char* group, double defaultValue, double minimum,
                          double maximum, double step, double curve)
{
    // Only the first Define sets the kind; a later one keeps it and overwrites the rest.
    if (mType == kTypeNone)
        mType = kDoubleParam;
    CopyText(mName, name);
    CopyText(mUnit, unit);
    CopyText(mGroup, group);
    mValue.store(defaultValue, std::memory_order_relaxed);
    mMin = minimum;
    // The range is never empty for a positive step: min 0, max 0 and step 0.5 give max 0.5. This
    // keeps mMax - mMin nonzero for ToNormalized.
    mMax = std::fmax(maximum, minimum + step);
    mStep = step;
    mDefault = defaultValue;
    mDecimals = DecimalsForStep(step);
    // A zero curve keeps the current one, because ToNormalized takes 1 / mCurve.
    if (curve != 0.0)
        mCurve = curve;
}

void IParam::DefineBool(const char* name, bool defaultValue, const char* unit, const char* group)
{
    if (mType == kTypeNone)
        mType = kBoolParam;
    CopyText(mName, name);
    CopyText(mUnit, unit);
    CopyText(mGroup, group);
    const double v = defaultValue ? 1.0 : 0.0;
    mValue.store(v, std::memory_order_relaxed);
    mMin = 0.0;
    mMax = 1.0;
    // Step 0.1 with one decimal: AssignNormalized rounds these kinds to tenths.
    mStep = 0.1;
    mCurve = 1.0;
    mDefault = v;
    mDecimals = 1;
    // Appended to the list, so FormatValue shows "off" for 0 and "on" for 1; 0.5 truncates to 0
    // and reads "off".
    AddValueText(0, "off");
    AddValueText(1, "on");
}

void IParam::DefineEnum(const char* name, int defaultValue, int count, const char* unit, const char* group)
{
    if (mType == kTypeNone)
        mType = kEnumParam;
    CopyText(mName, name);
    CopyText(mUnit, unit);
    CopyText(mGroup, group);
    mValue.store(defaultValue, std::memory_order_relaxed);
    mMin = 0.0;
    // count 4 gives max 3; a count of 1 or less gives 0.1, so the range stays nonzero. No value
    // texts are added here.
    mMax = std::fmax(static_cast<double>(count) - 1.0, 0.1);
    mStep = 0.1;
    mCurve = 1.0;
    mDefault = defaultValue;
    mDecimals = 1;
}

void IParam::AddValueText(int value, const char* text)
{
    // Texts are kept in call order, duplicates included; every lookup returns the first match.
    DisplayText dt;
    dt.mValue = value;
    CopyText(dt.mText, text);
    mDisplayTexts.push_back(dt);
}

void IParam::SetCurve(double curve)
{
    if (curve != 0.0)
        mCurve = curve;
}

double IParam::ToNormalized(double v) const
{
    if (std::isnan(v))
        return 0.0;
    if (v < mMin)
        v = mMin;
    else if (v > mMax)
        v = mMax;
    // Example: min 0, max 100, curve 2, v 25: (0.25)^(1/2) = 0.5.
    double n = std::pow((v - mMin) / (mMax - mMin), 1.0 / mCurve);
    // Catches NaN, such as 0/0 when max equals min, and maps it to 0.
    if (!(n >= 0.0))
        n = 0.0;
    else if (n > 1.0)
        n = 1.0;
    return n;
}

double IParam::FromNormalized(double n) const
{
    // Inverse of ToNormalized: n 0.5 with curve 2 over 0..100 gives 25.
    return mMin + (mMax - mMin) * std::pow(n, mCurve);
}

void IParam::AssignNormalized(double n)
{
    double x = FromNormalized(n);
    if (mType == kDoubleParam)
    {
        // Doubles are rounded only when the step is exactly 1; any other step keeps the raw value.
        if (mStep == 1.0)
            x = std::round(x);
    }
    else
    {
        // Bool and enum parameters step by 0.1, so the result need not be whole.
        x = std::floor(x / mStep + 0.5) * mStep;
    }
    // Capped at the maximum only; FromNormalized of 0..1 stays at or above the minimum.
    mValue.store(std::fmin(x, mMax), std::memory_order_relaxed);
}

void IParam::SetClamped(double x)
{
    if (std::isnan(x))
        return;
    // A NaN never reaches here; values below the minimum become the minimum.
    mValue.store(x < mMin ? mMin : std::fmin(x, mMax), std::memory_order_relaxed);
}

const char* IParam::ValueTextFor(double v) const
{
    int key = 0;
    // Truncation toward zero: 1.9 looks up 1 and -0.5 looks up 0. NaN or values beyond int have no
    // text.
    if (!TruncateToInt(v, &key))
        return nullptr;
    for (const DisplayText& dt : mDisplayTexts)
        if (dt.mValue == key)
            return dt.mText;
    return nullptr;
}

void IParam::FormatValue(bool normalized, char* out, size_t outSize, bool withValueTexts, double v) const
{
    if (!out || outSize == 0)
        return;
    // Converted without rounding, so the text may show a value AssignNormalized would round.
    if (normalized)
        v = FromNormalized(v);
    if (withValueTexts && !mDisplayTexts.empty())
    {
        const char* text = ValueTextFor(v);
        // An empty value text falls through to the number.
        if (text && text[0])
        {
            std::snprintf(out, outSize, "%s", text);
            return;
        }
    }
    if (mDecimals == 0)
    {
        int whole = 0;
        if (TruncateToInt(v, &whole))
            std::snprintf(out, outSize, "%d", whole);
        else
            std::snprintf(out, outSize, "%.0f", std::trunc(v)); // nan, inf or far out of range
    }
    else
    {
        // Example: step 0.25 gives 2 decimals, so 3.5 prints as "3.50".
        PrintFixed(out, outSize, v, mDecimals);
    }
}

const char* IParam::UnitForDisplay() const
{
    const char* text = ValueTextFor(Value());
    if (text && text[0])
        return "";
    return mUnit;
}

void IParam::FormatValueWithUnit(char* out, size_t outSize) const
{
    if (!out || outSize == 0)
        return;
    // One read: the value may change on another thread between the number and the unit.
    const double v = Value();
    FormatValue(false, out, outSize, true, v);
    const char* text = ValueTextFor(v);
    if (!(text && text[0]))
    {
        // The unit goes straight after the number. When out is already full, only the terminator
        // is written.
        const size_t used = std::strlen(out);
        std::snprintf(out + used, outSize - used, "%s", mUnit);
    }
}

double IParam::ReadLeadingNumber(const char* text)
{
    if (!text)
        return 0.0;
    // Only spaces and tabs are skipped; a "+" is dropped. Examples: " -12.5ms" gives -12.5,
    // "1.2.3" gives 1.2, ".5" gives 0.5, and "-" gives 0.
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    std::string number;
    if (*p == '-' || *p == '+')
    {
        if (*p == '-')
            number += '-';
        ++p;
    }
    bool digits = false, point = false;
    for (; *p; ++p)
    {
        if (*p >= '0' && *p <= '9')
        {
            number += *p;
            digits = true;
        }
        else if (*p == '.' && !point)
        {
            number += '.';
            point = true;
        }
        else
        {
            break;
        }
    }
    if (!digits)
        return 0.0;
    double value = 0.0;
    // Plain digits and one point: from_chars reads them exactly as they stand.
    const std::from_chars_result r =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    // result_out_of_range returns HUGE_VAL with the text's sign.
    if (r.ec == std::errc::result_out_of_range)
        return number[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return r.ec == std::errc() ? value : 0.0;
}

const char* IParam::ValueTextAt(int pos, int* value) const
{
    // Bounds are checked, so a negative or too-large position gives null and leaves value
    // untouched.
    if (pos < 0 || pos >= ValueTextCount())
        return nullptr;
    const DisplayText& dt = mDisplayTexts[static_cast<size_t>(pos)];
    if (value)
        *value = dt.mValue;
    return dt.mText;
}

bool IParam::ValueForText(const char* text, int* value) const
{
    if (!text)
        return false;
    // The comparison is exact and case-sensitive, and the first equal text wins.
    for (const DisplayText& dt : mDisplayTexts)
    {
        if (std::strcmp(dt.mText, text) == 0)
        {
            if (value)
                *value = dt.mValue;
            return true;
        }
    }
    return false;
}
