#pragma once
// One parameter of the plug-in kit: kind, range, curve, value texts and the conversions
// between plain, normalised and display values.
#include <atomic>
#include <cstddef>
#include <vector>

class IParam
{
public:
    enum EParamType
    {
        kTypeNone = 0,
        kBoolParam = 1,
        kIntParam = 2,
        kEnumParam = 3,
        kDoubleParam = 4,
    };

    static constexpr int kTextLength = 32;

    struct DisplayText
    {
        int mValue = 0;
        char mText[kTextLength] = {};
    };

    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // Definitions: called while the plug-in is being built, before any other thread sees it.
    void DefineDouble(const char* name, const char* unit, const char* group, double defaultValue, double minimum,
                      double maximum, double step, double curve);
    void DefineBool(const char* name, bool defaultValue, const char* unit, const char* group);
    void DefineEnum(const char* name, int defaultValue, int count, const char* unit, const char* group);
    void AddValueText(int value, const char* text);
    void SetCurve(double curve);

    EParamType Type() const { return mType; }
    // The value may be read by the view without the plug-in mutex, hence the atomic.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetDefault() const { return mDefault; }
    double GetStep() const { return mStep; }
    double GetCurve() const { return mCurve; }
    int GetDecimals() const { return mDecimals; }
    bool IsAutomatable() const { return mAutomatable; }
    const char* ParamName() const { return mName; }
    const char* GetUnit() const { return mUnit; }
    const char* GetGroup() const { return mGroup; }

    double NormalizedValue() const { return ToNormalized(Value()); }
    double ToNormalized(double v) const;
    // Plain value of a normalised one along the curve, without rounding or clamping.
    double FromNormalized(double n) const;
    // Sets the value from a normalised one, rounded as the kind asks and capped at the maximum.
    // The caller checks n: the kit's entry points refuse non-finite values and clamp to 0..1.
    void AssignNormalized(double n);
    // Sets a value the plug-in derived itself (a linked partner, a synchronised time, a restored
    // state), clamped into the range. A value that is not a number is ignored.
    void SetClamped(double x);

    void FormatValue(bool normalized, char* out, size_t outSize, bool withValueTexts, double v) const;
    template <size_t N>
    void FormatValue(bool normalized, char (&out)[N], bool withValueTexts, double v) const
    {
        FormatValue(normalized, out, N, withValueTexts, v);
    }
    // The unit shown after the value: empty when a value text stands for the current value.
    const char* UnitForDisplay() const;
    // What a control shows for the current value: FormatValue with value texts, then
    // UnitForDisplay without a blank ("500ms", "Saw"). The value is read once.
    void FormatValueWithUnit(char* out, size_t outSize) const;
    // The leading plain decimal number of typed text: optional blanks, an optional sign,
    // digits with at most one point. 0 when the text does not begin with one; exponents,
    // hexadecimal, "inf" and "nan" are not read. "." is the point whatever the locale.
    static double ReadLeadingNumber(const char* text);

    int ValueTextCount() const { return static_cast<int>(mDisplayTexts.size()); }
    // The text at a position of the list (null outside it), with its value.
    const char* ValueTextAt(int pos, int* value) const;
    // The value of the first text equal to the given one; false when none is.
    bool ValueForText(const char* text, int* value) const;
    // The first value text for v truncated toward zero, or null.
    const char* ValueTextFor(double v) const;

private:
    EParamType mType = kTypeNone;
    std::atomic<double> mValue{0.0};
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    double mCurve = 1.0;
    double mDefault = 0.0;
    int mDecimals = 0;
    char mName[kTextLength] = {};
    char mUnit[kTextLength] = {};
    char mGroup[kTextLength] = {};
    bool mAutomatable = true;
    std::vector<DisplayText> mDisplayTexts;
};
