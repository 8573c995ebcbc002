/*
 * Implements the hand-driven transport. Each getter checks its out pointers and copies a stored
 * field. The tick position is not stored but derived from the quarter-note position on each read.
 * Advance is the only method that moves the sample location and song position together.
 */
#include "platform/aax/AAX_ITransport.h"

#include <cmath>

AAX_Result AAX_CTransport::GetCurrentTempo(double* bpm) const
{
    if (!bpm)
        return AAX_ERROR_NULL_OBJECT;
    *bpm = mTempo;
    return AAX_SUCCESS;
}

AAX_Result AAX_CTransport::IsTransportPlaying(bool* playing) const
{
    if (!playing)
        return AAX_ERROR_NULL_OBJECT;
    *playing = mPlaying;
    return AAX_SUCCESS;
}

AAX_Result AAX_CTransport::GetCurrentTickPosition(int64_t* ticks) const
{
    if (!ticks)
        return AAX_ERROR_NULL_OBJECT;
    // For example, 1.5 quarter notes times 960000 gives 1440000 ticks; llround rounds fractional
    // ticks to the nearest whole one.
    const double t = mQuarterNotes * double(AAX_kTicksPerQuarterNote);
    // A position beyond what 64-bit ticks hold (or not a number) reads as the start.
    *ticks = std::isfinite(t) && std::fabs(t) < 9.0e18 ? int64_t(std::llround(t)) : 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CTransport::GetCurrentNativeSampleLocation(int64_t* sample) const
{
    if (!sample)
        return AAX_ERROR_NULL_OBJECT;
    *sample = mSampleLocation;
    return AAX_SUCCESS;
}

AAX_Result AAX_CTransport::GetCurrentLoopPosition(bool* looping, int64_t* startTick, int64_t* endTick) const
{
    // All three pointers must be non-null; if one is missing, none of them is written.
    if (!looping || !startTick || !endTick)
        return AAX_ERROR_NULL_OBJECT;
    *looping = mLooping;
    *startTick = mLoopStart;
    *endTick = mLoopEnd;
    return AAX_SUCCESS;
}

AAX_Result AAX_CTransport::GetCurrentMeter(int32_t* numerator, int32_t* denominator) const
{
    if (!numerator || !denominator)
        return AAX_ERROR_NULL_OBJECT;
    *numerator = mMeterNumerator;
    *denominator = mMeterDenominator;
    return AAX_SUCCESS;
}

void AAX_CTransport::SetLoop(bool looping, int64_t startTick, int64_t endTick)
{
    // Stored as given, with no check that the start comes before the end.
    mLooping = looping;
    mLoopStart = startTick;
    mLoopEnd = endTick;
}

void AAX_CTransport::SetMeter(int32_t numerator, int32_t denominator)
{
    mMeterNumerator = numerator;
    mMeterDenominator = denominator;
}

void AAX_CTransport::Advance(int32_t frames, double sampleRate)
{
    mSampleLocation += frames;
    // The sample location moves even while stopped. A zero or negative rate leaves the song
    // position alone. For example, 48000 frames at 48000 Hz and 120 bpm add 1 s times 2 = 2
    // quarter notes.
    if (mPlaying && sampleRate > 0.0)
        mQuarterNotes += double(frames) / sampleRate * (mTempo / 60.0);
}
