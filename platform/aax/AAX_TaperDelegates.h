/*
 * Each taper maps a normalised value to a real value between its minimum and maximum and back,
 * clamping to those bounds on the way. Clone gives an owning copy, so a holder can duplicate a
 * taper through the interface without knowing which kind it is.
 */
#pragma once
// Tapers: how a host parameter's normalised value 0..1 maps to its real value and back.
#include <cmath>
#include <memory>
#include <type_traits>

template <typename T>
class AAX_ITaperDelegate
{
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual std::unique_ptr<AAX_ITaperDelegate<T>> Clone() const = 0;
    virtual T GetMinimumValue() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalizedValue) const = 0;
    virtual double RealToNormalized(T realValue) const = 0;
};

template <typename T>
class AAX_CBinaryTaperDelegate final : public AAX_ITaperDelegate<T>
{
public:
    std::unique_ptr<AAX_ITaperDelegate<T>> Clone() const override
    {
        return std::make_unique<AAX_CBinaryTaperDelegate>(*this);
    }
    T GetMinimumValue() const override { return T(false); }
    T GetMaximumValue() const override { return T(true); }
    T ConstrainRealValue(T value) const override { return value; }
    // Values from 0.5 up give true: 0.49 gives false, 0.5 gives true.
    T NormalizedToReal(double normalizedValue) const override { return T(normalizedValue >= 0.5); }
    double RealToNormalized(T realValue) const override { return realValue ? 1.0 : 0.0; }
};

// Linear between minimum and maximum. RealPrecision 0: no rounding to a grid beyond the
// type's own (integers take the nearest whole value).
template <typename T, int RealPrecision = 1000>
class AAX_CLinearTaperDelegate final : public AAX_ITaperDelegate<T>
{
public:
    AAX_CLinearTaperDelegate(T minValue = T(0), T maxValue = T(1)) : mMin(minValue), mMax(maxValue) {}

    std::unique_ptr<AAX_ITaperDelegate<T>> Clone() const override
    {
        return std::make_unique<AAX_CLinearTaperDelegate>(*this);
    }
    T GetMinimumValue() const override { return mMin; }
    T GetMaximumValue() const override { return mMax; }
    T ConstrainRealValue(T value) const override { return value < mMin ? mMin : (value > mMax ? mMax : value); }
    T NormalizedToReal(double normalizedValue) const override
    {
        // Worked example with bounds 0 and 10 and precision 1000: 0.12345 gives 1.2345, which
        // rounds to 1.235; an integer type then rounds that to 1. The last step clamps, so a
        // normalised value outside 0..1 still lands on a bound.
        double real = double(mMin) + normalizedValue * (double(mMax) - double(mMin));
        if constexpr (RealPrecision > 0)
            real = std::round(real * RealPrecision) / RealPrecision;
        if constexpr (std::is_integral_v<T>)
            real = std::round(real);
        const double lo = double(mMin), hi = double(mMax);
        return T(real < lo ? lo : (real > hi ? hi : real));
    }
    double RealToNormalized(T realValue) const override
    {
        // Equal bounds would divide by zero below, so every real value maps to 0.
        if (mMax == mMin)
            return 0.0;
        // The value is clamped first, so with the minimum below the maximum the result stays
        // within 0..1.
        const double n = (double(ConstrainRealValue(realValue)) - double(mMin)) / (double(mMax) - double(mMin));
        return n;
    }

private:
    T mMin, mMax;
};

// The plug-in kit's curve taper: real = minimum + (maximum - minimum) * n ^ curve.
template <typename T>
class AAX_CIPlugTaperDelegate final : public AAX_ITaperDelegate<T>
{
public:
    // A curve of 0 becomes 1: the inverse exponent 1 / mCurve would divide by zero, and pow(n, 0)
    // would give 1 for every n.
    AAX_CIPlugTaperDelegate(T minValue, T maxValue, double curve)
        : mMin(minValue), mMax(maxValue), mCurve(curve != 0.0 ? curve : 1.0)
    {
    }

    std::unique_ptr<AAX_ITaperDelegate<T>> Clone() const override
    {
        return std::make_unique<AAX_CIPlugTaperDelegate>(*this);
    }
    T GetMinimumValue() const override { return mMin; }
    T GetMaximumValue() const override { return mMax; }
    T ConstrainRealValue(T value) const override { return value < mMin ? mMin : (value > mMax ? mMax : value); }
    T NormalizedToReal(double normalizedValue) const override
    {
        // With bounds 0 and 100 and curve 2, 0.5 gives 100 * 0.25 = 25.
        return ConstrainRealValue(T(mMin + (mMax - mMin) * std::pow(normalizedValue, mCurve)));
    }
    double RealToNormalized(T realValue) const override
    {
        // A NaN real value maps to 0 rather than passing through pow.
        if (std::isnan(double(realValue)))
            return 0.0;
        // The inverse of the curve: 25 with bounds 0 and 100 and curve 2 gives 0.25 ^ 0.5 = 0.5.
        // The final clamp keeps any result within 0..1.
        const double n = std::pow((double(ConstrainRealValue(realValue)) - mMin) / (mMax - mMin), 1.0 / mCurve);
        return n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n);
    }

private:
    T mMin, mMax;
    double mCurve;
};
