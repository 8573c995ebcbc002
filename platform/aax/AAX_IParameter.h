#pragma once
// A host parameter as the host sees it: identifier, name, kind, range, steps, normalised value
// and the text of a value.
#include <cstdint>
#include <string>

#include "platform/aax/AAX.h"

class AAX_IAutomationDelegate;

enum class AAX_EParameterType
{
    Discrete,
    Continuous,
};

enum class AAX_EParameterValueType
{
    Bool,
    Int,
    Double,
};

class AAX_IParameter
{
public:
    virtual ~AAX_IParameter() = default;

    virtual const std::string& Identifier() const = 0;
    virtual const std::string& Name() const = 0;
    virtual AAX_EParameterValueType ValueType() const = 0;
    virtual bool Automatable() const = 0;

    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual void SetNumberOfSteps(uint32_t steps) = 0;
    virtual AAX_EParameterType GetType() const = 0;
    virtual void SetType(AAX_EParameterType type) = 0;

    // Range, default and current value in the parameter's own unit, widened to double.
    virtual double MinimumAsDouble() const = 0;
    virtual double MaximumAsDouble() const = 0;
    virtual double DefaultAsDouble() const = 0;
    virtual double ValueAsDouble() const = 0;
    // The unit the display adds after the number; empty for texts.
    virtual std::string Unit() const = 0;

    virtual double GetNormalizedValue() const = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    // The plug-in's request for a new value: goes to the host through the automation
    // delegate, which answers with UpdateNormalizedValue; without a delegate it is stored.
    virtual void SetNormalizedValue(double normalizedValue) = 0;
    // The host's value, stored. Callers pass finite values in 0..1.
    virtual void UpdateNormalizedValue(double normalizedValue) = 0;
    virtual void Touch() = 0;
    virtual void Release() = 0;
    virtual void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) = 0;

    // Text of the current value, and of a normalised value; false when the display has none.
    virtual bool GetValueString(std::string* text) const = 0;
    virtual bool GetValueStringFromNormalized(double normalizedValue, std::string* text) const = 0;
    // The normalised value of a text as the display shows values; false when the text stands
    // for no value or for one outside the range.
    virtual bool GetNormalizedValueFromString(const std::string& text, double* normalizedValue) const = 0;
};
