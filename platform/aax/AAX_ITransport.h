#pragma once
// The host transport as the render callback sees it: tempo, play state, song position in ticks,
// the sample location, the loop and the meter. Field 7 of the render context points to one.
#include "platform/aax/AAX.h"

#include <cstdint>

// Ticks of the host's song position per quarter note.
constexpr int64_t AAX_kTicksPerQuarterNote = 960000;

class AAX_ITransport
{
public:
    virtual ~AAX_ITransport() = default;

    // Each returns AAX_ERROR_NULL_OBJECT for a null out pointer and leaves it untouched.
    virtual AAX_Result GetCurrentTempo(double* bpm) const = 0;
    virtual AAX_Result IsTransportPlaying(bool* playing) const = 0;
    virtual AAX_Result GetCurrentTickPosition(int64_t* ticks) const = 0;
    virtual AAX_Result GetCurrentNativeSampleLocation(int64_t* sample) const = 0;
    virtual AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* startTick, int64_t* endTick) const = 0;
    virtual AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const = 0;
};

// A transport a host drives by hand: set the fields between blocks and call Advance after each
// block. Not thread-safe: it is set and read on the thread that renders.
class AAX_CTransport final : public AAX_ITransport
{
public:
    AAX_Result GetCurrentTempo(double* bpm) const override;
    AAX_Result IsTransportPlaying(bool* playing) const override;
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override;
    AAX_Result GetCurrentNativeSampleLocation(int64_t* sample) const override;
    AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* startTick, int64_t* endTick) const override;
    AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const override;

    void SetTempo(double bpm) { mTempo = bpm; }
    void SetPlaying(bool playing) { mPlaying = playing; }
    // Song position in quarter notes; the tick position follows it.
    void SetQuarterNotePosition(double quarterNotes) { mQuarterNotes = quarterNotes; }
    void SetSampleLocation(int64_t sample) { mSampleLocation = sample; }
    void SetLoop(bool looping, int64_t startTick, int64_t endTick);
    void SetMeter(int32_t numerator, int32_t denominator);

    // Moves the sample location by `frames`, and, while playing, the song position by the
    // quarter notes those frames last at the tempo.
    void Advance(int32_t frames, double sampleRate);

    double QuarterNotePosition() const { return mQuarterNotes; }

private:
    double mTempo = 120.0;
    bool mPlaying = false;
    double mQuarterNotes = 0.0;
    int64_t mSampleLocation = 0;
    bool mLooping = false;
    int64_t mLoopStart = 0;
    int64_t mLoopEnd = 0;
    int32_t mMeterNumerator = 4;
    int32_t mMeterDenominator = 4;
};
