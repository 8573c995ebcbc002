/*
 * ValueToString and StringToValue turn a real value into the text shown and back; the parameters
 * that use the delegates clone them, and the unit decorator wraps another delegate and clones it
 * in turn. Parsing is strict: a text must match exactly, or be a finite number with blanks around
 * it, optionally followed by the unit.
 */
#pragma once
// Display delegates: the text a host shows for a host parameter's real value, and the value a
// text the user types stands for.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

template <typename T>
class AAX_IDisplayDelegate
{
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const = 0;
    // False (and an empty text) when the value has no text.
    virtual bool ValueToString(T value, std::string* text) const = 0;
    // False when the text stands for no value.
    virtual bool StringToValue(const std::string& text, T* value) const = 0;
    // Empty unless a delegate overrides it; only the unit decorator does so here.
    virtual std::string Unit() const { return {}; }
};

// The text without blanks at either end.
inline std::string AAX_TrimBlanks(const std::string& text)
{
    // Only spaces and tabs count as blanks; e.g. "  3.5 dB\t" becomes "3.5 dB", and an all-blank
    // text becomes empty.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

template <typename T>
class AAX_CBinaryDisplayDelegate final : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CBinaryDisplayDelegate(const char* falseText, const char* trueText) : mFalseText(falseText), mTrueText(trueText)
    {
    }
    std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const override
    {
        return std::make_unique<AAX_CBinaryDisplayDelegate>(*this);
    }
    bool ValueToString(T value, std::string* text) const override
    {
        *text = value ? mTrueText : mFalseText;
        return true;
    }
    bool StringToValue(const std::string& text, T* value) const override
    {
        // Exact, case-sensitive comparison with no trimming, so a text with a blank around it
        // matches neither.
        if (text == mTrueText || text == mFalseText)
        {
            *value = T(text == mTrueText);
            return true;
        }
        return false;
    }

private:
    std::string mFalseText, mTrueText;
};

// Texts looked up by value.
template <typename T>
class AAX_CStringDisplayDelegate final : public AAX_IDisplayDelegate<T>
{
public:
    explicit AAX_CStringDisplayDelegate(std::map<T, std::string> texts) : mTexts(std::move(texts)) {}
    std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const override
    {
        return std::make_unique<AAX_CStringDisplayDelegate>(*this);
    }
    bool ValueToString(T value, std::string* text) const override
    {
        const auto it = mTexts.find(value);
        if (it == mTexts.end())
        {
            text->clear();
            return false;
        }
        *text = it->second;
        return true;
    }
    bool StringToValue(const std::string& text, T* value) const override
    {
        // A reverse lookup scanning the map in key order; if two values share a text, the smaller
        // key wins.
        for (const auto& [v, t] : mTexts)
        {
            if (t == text)
            {
                *value = v;
                return true;
            }
        }
        return false;
    }

private:
    std::map<T, std::string> mTexts;
};

// The number with Precision decimals followed by SpaceAfter blanks.
template <typename T, unsigned Precision = 2, unsigned SpaceAfter = 0>
class AAX_CNumberDisplayDelegate final : public AAX_IDisplayDelegate<T>
{
public:
    std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const override
    {
        return std::make_unique<AAX_CNumberDisplayDelegate>(*this);
    }
    bool ValueToString(T value, std::string* text) const override
    {
        char buf[64];
        // E.g. with Precision 2 and SpaceAfter 1, the value 0.5 becomes "0.50 ".
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(Precision), static_cast<double>(value));
        *text = buf;
        text->append(SpaceAfter, ' ');
        return true;
    }
    // A finite number and nothing else but blanks.
    bool StringToValue(const std::string& text, T* value) const override
    {
        const std::string number = AAX_TrimBlanks(text);
        if (number.empty())
            return false;
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(number.c_str(), &end);
        // errno catches out-of-range numbers such as 1e400, *end rejects trailing text such as
        // "12abc", and isfinite rejects "inf" and "nan", which strtod accepts.
        if (errno != 0 || *end != '\0' || !std::isfinite(v))
            return false;
        if constexpr (std::is_integral_v<T>)
        {
            // For integer types the number must be whole and within T's range, so "2.5", or 300
            // for an int8_t, fails instead of being truncated.
            if (v != std::floor(v) || v < double(std::numeric_limits<T>::min()) ||
                v > double(std::numeric_limits<T>::max()))
                return false;
        }
        *value = static_cast<T>(v);
        return true;
    }
};

// Another delegate's text with a unit appended.
template <typename T>
class AAX_CUnitDisplayDelegateDecorator final : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CUnitDisplayDelegateDecorator(const AAX_IDisplayDelegate<T>& inner, const char* unit)
        : mInner(inner.Clone()), mUnit(unit ? unit : "")
    {
    }
    // The copy clones the inner delegate because a unique_ptr cannot be copied; Clone relies on
    // this constructor.
    AAX_CUnitDisplayDelegateDecorator(const AAX_CUnitDisplayDelegateDecorator& other)
        : mInner(other.mInner->Clone()), mUnit(other.mUnit)
    {
    }
    AAX_CUnitDisplayDelegateDecorator& operator=(const AAX_CUnitDisplayDelegateDecorator&) = delete;

    std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const override
    {
        return std::make_unique<AAX_CUnitDisplayDelegateDecorator>(*this);
    }
    bool ValueToString(T value, std::string* text) const override
    {
        const bool ok = mInner->ValueToString(value, text);
        // The unit is appended whatever the inner delegate returns, and its result is passed on.
        text->append(mUnit);
        return ok;
    }
    // The inner delegate's text, with or without the unit after it.
    bool StringToValue(const std::string& text, T* value) const override
    {
        std::string inner = AAX_TrimBlanks(text);
        // E.g. with unit " dB", "3.5 dB" is cut to "3.5", but "3.5dB" keeps its whole text and
        // fails in a number delegate; with unit "dB", "3.5 dB" becomes "3.5 ", which a number
        // delegate trims again.
        if (!mUnit.empty() && inner.size() >= mUnit.size() &&
            inner.compare(inner.size() - mUnit.size(), mUnit.size(), mUnit) == 0)
            inner.resize(inner.size() - mUnit.size());
        return mInner->StringToValue(inner, value);
    }
    std::string Unit() const override { return mUnit; }

private:
    std::unique_ptr<AAX_IDisplayDelegate<T>> mInner;
    std::string mUnit;
};
