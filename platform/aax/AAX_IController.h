#pragma once
// What the host tells a parameters object about the instance it belongs to.
#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_IController
{
public:
    virtual ~AAX_IController() = default;
    // Each returns AAX_ERROR_NULL_OBJECT for a null out pointer.
    virtual AAX_Result GetSampleRate(float* sampleRate) const = 0;
    // Stem formats: the channel count is in the low 16 bits.
    virtual AAX_Result GetInputStemFormat(uint32_t* stemFormat) const = 0;
    virtual AAX_Result GetOutputStemFormat(uint32_t* stemFormat) const = 0;
};

// Channel count of a stem format.
constexpr int AAX_STEM_FORMAT_CHANNEL_COUNT(uint32_t stemFormat)
{
    return static_cast<int>(stemFormat & 0xFFFFu);
}

// A controller whose answers are set by hand: for a host that creates instances itself, and
// for tests.
class AAX_CController final : public AAX_IController
{
public:
    AAX_CController(float sampleRate, uint32_t inputStemFormat, uint32_t outputStemFormat)
        : mSampleRate(sampleRate), mInputStem(inputStemFormat), mOutputStem(outputStemFormat)
    {
    }

    AAX_Result GetSampleRate(float* sampleRate) const override
    {
        if (!sampleRate)
            return AAX_ERROR_NULL_OBJECT;
        *sampleRate = mSampleRate;
        return AAX_SUCCESS;
    }
    AAX_Result GetInputStemFormat(uint32_t* stemFormat) const override
    {
        if (!stemFormat)
            return AAX_ERROR_NULL_OBJECT;
        *stemFormat = mInputStem;
        return AAX_SUCCESS;
    }
    AAX_Result GetOutputStemFormat(uint32_t* stemFormat) const override
    {
        if (!stemFormat)
            return AAX_ERROR_NULL_OBJECT;
        *stemFormat = mOutputStem;
        return AAX_SUCCESS;
    }

private:
    float mSampleRate;
    uint32_t mInputStem;
    uint32_t mOutputStem;
};

// Stem formats of mono and stereo.
constexpr uint32_t AAX_eStemFormat_Mono = 0x00000001u;
constexpr uint32_t AAX_eStemFormat_Stereo = 0x00010002u;
