/*
 * Every write of the value is clamped to 0..1 normalised and then passes through the taper;
 * plug-in requests go to the automation delegate when one is set and otherwise change the value at
 * once, while Touch and Release do nothing without one. Texts go both ways through the display
 * delegate, and a typed value is accepted only when the taper leaves it as it is.
 */
#pragma once
// A typed host parameter: a real value of type T kept through a taper and shown through a
// display delegate. The value is atomic: the host sets it on its threads while the render
// reads it.
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/aax/AAX_DisplayDelegates.h"
#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/aax/AAX_TaperDelegates.h"

template <typename T>
class AAX_CParameter final : public AAX_IParameter
{
public:
    // The taper is cloned before mDefault is computed from it, which works because mTaper is
    // declared before mDefault; the default is constrained, so an out-of-range default becomes
    // whatever the taper's constraint gives.
    AAX_CParameter(const char* identifier, const char* name, T defaultValue, const AAX_ITaperDelegate<T>& taper,
                   const AAX_IDisplayDelegate<T>& display, bool automatable)
        : mIdentifier(identifier ? identifier : ""), mName(name ? name : ""), mAutomatable(automatable),
          mTaper(taper.Clone()), mDisplay(display.Clone()), mDefault(mTaper->ConstrainRealValue(defaultValue)),
          mValue(mDefault)
    {
    }

    const std::string& Identifier() const override { return mIdentifier; }
    const std::string& Name() const override { return mName; }
    AAX_EParameterValueType ValueType() const override
    {
        // Bool is tested first because std::is_integral_v is also true for bool.
        if constexpr (std::is_same_v<T, bool>)
            return AAX_EParameterValueType::Bool;
        else if constexpr (std::is_integral_v<T>)
            return AAX_EParameterValueType::Int;
        else
            return AAX_EParameterValueType::Double;
    }
    bool Automatable() const override { return mAutomatable; }

    uint32_t GetNumberOfSteps() const override { return mSteps; }
    void SetNumberOfSteps(uint32_t steps) override { mSteps = steps; }
    AAX_EParameterType GetType() const override { return mType; }
    void SetType(AAX_EParameterType type) override { mType = type; }

    double MinimumAsDouble() const override { return static_cast<double>(mTaper->GetMinimumValue()); }
    double MaximumAsDouble() const override { return static_cast<double>(mTaper->GetMaximumValue()); }
    double DefaultAsDouble() const override { return static_cast<double>(mDefault); }
    double ValueAsDouble() const override { return static_cast<double>(GetValue()); }
    std::string Unit() const override { return mDisplay->Unit(); }

    T GetValue() const { return mValue.load(std::memory_order_relaxed); }

    double GetNormalizedValue() const override { return mTaper->RealToNormalized(GetValue()); }
    double GetNormalizedDefaultValue() const override { return mTaper->RealToNormalized(mDefault); }

    void SetNormalizedValue(double normalizedValue) override
    {
        // With a delegate the value is not changed here: the request goes to the host, and the
        // value changes only if a later UpdateNormalizedValue call brings it in. The acquire load
        // pairs with the release store in SetAutomationDelegate.
        if (AAX_IAutomationDelegate* delegate = mAutomation.load(std::memory_order_acquire))
            delegate->PostSetValueRequest(mIdentifier.c_str(), normalizedValue);
        else
            UpdateNormalizedValue(normalizedValue);
    }

    void UpdateNormalizedValue(double normalizedValue) override
    {
        // A NaN or infinite value is dropped without a word, keeping the previous value.
        if (!std::isfinite(normalizedValue))
            return;
        // E.g. 1.7 becomes 1.0 and -0.2 becomes 0.0 before the taper maps it to a real value.
        const double n = normalizedValue < 0.0 ? 0.0 : (normalizedValue > 1.0 ? 1.0 : normalizedValue);
        mValue.store(mTaper->NormalizedToReal(n), std::memory_order_relaxed);
    }

    void Touch() override
    {
        if (AAX_IAutomationDelegate* delegate = mAutomation.load(std::memory_order_acquire))
            delegate->PostTouchRequest(mIdentifier.c_str());
    }

    void Release() override
    {
        if (AAX_IAutomationDelegate* delegate = mAutomation.load(std::memory_order_acquire))
            delegate->PostReleaseRequest(mIdentifier.c_str());
    }

    void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) override
    {
        mAutomation.store(delegate, std::memory_order_release);
    }

    bool GetValueString(std::string* text) const override { return text && mDisplay->ValueToString(GetValue(), text); }

    bool GetValueStringFromNormalized(double normalizedValue, std::string* text) const override
    {
        // Same clamp as UpdateNormalizedValue, so the text shown for 1.3 is the text of the
        // normalised value 1.0.
        if (!text || !std::isfinite(normalizedValue))
            return false;
        const double n = normalizedValue < 0.0 ? 0.0 : (normalizedValue > 1.0 ? 1.0 : normalizedValue);
        return mDisplay->ValueToString(mTaper->NormalizedToReal(n), text);
    }

    bool GetNormalizedValueFromString(const std::string& text, double* normalizedValue) const override
    {
        T value{};
        if (!normalizedValue || !mDisplay->StringToValue(text, &value))
            return false;
        // A parsed value the taper's constraint would change, such as one outside its range, is
        // refused rather than clamped.
        if (mTaper->ConstrainRealValue(value) != value)
            return false;
        *normalizedValue = mTaper->RealToNormalized(value);
        return true;
    }

private:
    std::string mIdentifier;
    std::string mName;
    bool mAutomatable;
    // Host-facing metadata only; nothing in this class uses the step count or the type to quantise
    // values.
    uint32_t mSteps = 128;
    AAX_EParameterType mType = AAX_EParameterType::Continuous;
    std::unique_ptr<AAX_ITaperDelegate<T>> mTaper;
    std::unique_ptr<AAX_IDisplayDelegate<T>> mDisplay;
    T mDefault;
    std::atomic<T> mValue;
    std::atomic<AAX_IAutomationDelegate*> mAutomation{nullptr};
};
