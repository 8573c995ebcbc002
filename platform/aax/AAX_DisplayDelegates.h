#pragma once
// Display delegates: the text a host shows for a host parameter's real value.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

template <typename T>
class AAX_IDisplayDelegate
{
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const = 0;
    // False (and an empty text) when the value has no text.
    virtual bool ValueToString(T value, std::string* text) const = 0;
    virtual std::string Unit() const { return {}; }
};

template <typename T>
class AAX_CBinaryDisplayDelegate final : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CBinaryDisplayDelegate(const char* falseText, const char* trueText)
        : mFalseText(falseText), mTrueText(trueText)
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
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(Precision), static_cast<double>(value));
        *text = buf;
        text->append(SpaceAfter, ' ');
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
        text->append(mUnit);
        return ok;
    }
    std::string Unit() const override { return mUnit; }

private:
    std::unique_ptr<AAX_IDisplayDelegate<T>> mInner;
    std::string mUnit;
};
