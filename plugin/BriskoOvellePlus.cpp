/*
 * Runs one instance of the stereo delay effect. Parameter values become engine settings, audio
 * blocks pass through the engine, and the editor's scopes and meters receive each block's levels.
 * ApplyParameterChange is the hub: per parameter it sets engine fields directly or through
 * ApplyTime, ApplyFeedback, ApplyDelaySync and ApplyLfoSync, which also copy values across a
 * linked left/right pair, grey the knobs a sync drives and push derived values to the editor.
 * mHostTempo is shared by the sync helpers, and ProcessAudioBlock updates it from the host,
 * re-deriving synced times and rates when it changes. ResetAudioState sizes mWork and on its first
 * call applies every parameter; until it has run, blocks come out silent.
 */
#include "plugin/BriskoOvellePlus.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "controls/ICairoBarMeterVert.h"
#include "controls/ICairoOscDisplay.h"
#include "controls/ICairoOscilloscope.h"
#include "engine/EngineUnits.h"
#include "platform/aax/AAX.h"
#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugAAXDescribe.h"
#include "plugin/FactoryPresets.h"

namespace
{
// One byte per version part: 0x01, 0x02, 0x03.
constexpr int kVersion = 0x010203;
// Channel configurations given as inputs-outputs pairs: one in to one out, and two in to two out.
constexpr char kChannelIO[] = "1-1 2-2";
// How much level history each scope keeps; HistoryLengthFor turns it into a count of blocks.
constexpr double kLevelHistorySeconds = 5.0;

// A waveform parameter's value goes unchanged to the engine and to the LFO display.
static_assert(int{kLfoSine} == ICairoOscDisplay::kSine && int{kLfoTriangle} == ICairoOscDisplay::kTriangle &&
              int{kLfoSquare} == ICairoOscDisplay::kSquare && int{kLfoSaw} == ICairoOscDisplay::kSaw);

// Largest (|left| + |right|) / 2 of the frames, at least 0; frames that are not a number
// leave the maximum alone.
double BlockLevel(const double* frames, int nFrames)
{
    // Two frames at a time into two running maxima, so the comparisons do not wait on each
    // other; a NaN never replaces a maximum.
    const auto level = [frames](int i) { return (std::fabs(frames[2 * i]) + std::fabs(frames[2 * i + 1])) * 0.5; };
    // Example: frames (0.4, -0.2) and (0.1, 0.1) give 0.3 and 0.1, so the result is 0.3; with no
    // frames both maxima stay 0 and 0 is returned.
    double even = 0.0, odd = 0.0;
    int i = 0;
    for (; i + 1 < nFrames; i += 2)
    {
        const double a = level(i), b = level(i + 1);
        even = a > even ? a : even;
        odd = b > odd ? b : odd;
    }
    // An odd frame count leaves one last frame, which is folded into the even maximum.
    if (i < nFrames)
    {
        const double a = level(i);
        even = a > even ? a : even;
    }
    return std::max(even, odd);
}

int HistoryLengthFor(int sampleRate, int nFrames)
{
    return static_cast<int>(static_cast<double>(sampleRate) / nFrames * kLevelHistorySeconds);
}
} // namespace

// Parameters are defined before the editor is built, since each caption row reads its parameter's
// name; the "Default" preset takes the values DefineParameters left, before any factory preset is
// added.
BriskoOvellePlus::BriskoOvellePlus()
    : IPlugAAX(kParamCount, kChannelIO, kPresetCount, "BriskoOvellePlus", "", "Brisko", kVersion,
               static_cast<int>(AAX_FourCC("OvPl")), static_cast<int>(AAX_FourCC("BrSk")), 0, false, false, false)
{
    DefineParameters(*this);
    BuildEditor();
    AddPresetFromValues("Default");
    for (const FactoryPreset& preset : kFactoryPresets)
        AddPresetFromBlob(preset.name, preset.base64, kFactoryPresetTextLength);
}

BriskoOvellePlus::~BriskoOvellePlus() = default;

double BriskoOvellePlus::ValueOf(int index) const
{
    return GetParam(index)->Value();
}

// Links and switches: any value but exactly 0 is on.
bool BriskoOvellePlus::IsOn(int index) const
{
    return ValueOf(index) != 0.0;
}

// A sync is on only from its first note length up: a value below 1 names no note and shows "- -".
bool BriskoOvellePlus::SyncIsOn(int index) const
{
    return ValueOf(index) >= 1.0;
}

// Stores a value the plug-in derived itself, clamped to the parameter's range; it reaches neither
// the engine nor the controls by itself, which is why callers follow it with an engine write or
// PushPlain.
void BriskoOvellePlus::SetDerived(int index, double value)
{
    GetParam(index)->SetClamped(value);
}

// Shows a value in the parameter's own units on its controls; with no editor open it does nothing.
void BriskoOvellePlus::PushPlain(int index, double value)
{
    if (IGraphics* gui = GetGUI())
        gui->PushValueToControls(index, false, value);
}

void BriskoOvellePlus::Grey(int index, bool on)
{
    if (IGraphics* gui = GetGUI())
        gui->SetGrayedForParam(index, on);
}

// The second argument is not read, so a change from a link, a state restore or the host is applied
// the same way.
void BriskoOvellePlus::ApplyParameterChange(int index, int)
{
    IMutexLock lock(this);
    if (index >= 0 && index < kParamCount)
    {
        // Both forms are read once: most cases want the plain value, while the depths, pans, drive
        // and mix use the 0..1 normalised one.
        const double value = ValueOf(index);
        const double n = GetParam(index)->NormalizedValue();
        switch (index)
        {
        case kLeftTime: ApplyTime(0); break;
        case kRightTime: ApplyTime(1); break;
        // Switching the link on copies the left side onto the right, then re-applies both times so
        // the engine sees the copied values. Switching it off changes nothing: each side keeps
        // what it has.
        case kLinkTime:
            if (IsOn(kLinkTime))
            {
                SetDerived(kRightSync, ValueOf(kLeftSync));
                SetDerived(kRightTime, ValueOf(kLeftTime));
                // With the left sync on, the times are tempo-driven, so both time knobs are greyed
                // and only the copied sync is shown; otherwise both are enabled and the copied
                // time and sync are shown.
                if (SyncIsOn(kLeftSync))
                {
                    Grey(kRightTime, true);
                    Grey(kLeftTime, true);
                    PushPlain(kRightSync, ValueOf(kLeftSync));
                }
                else
                {
                    Grey(kRightTime, false);
                    Grey(kLeftTime, false);
                    PushPlain(kRightTime, ValueOf(kLeftTime));
                    PushPlain(kRightSync, ValueOf(kRightSync));
                }
                // These nested calls run ApplyTime, which with the link now on writes each side's
                // time to both engine slots.
                ApplyParameterChange(kLeftTime, kChangeByLink);
                ApplyParameterChange(kRightTime, kChangeByLink);
            }
            break;
        case kLeftFeedback: ApplyFeedback(0); break;
        case kRightFeedback: ApplyFeedback(1); break;
        // The feedback link acts only on the next feedback change, through ApplyFeedback; toggling
        // it copies nothing.
        case kLinkFeedback: break;
        case kLeftSync: ApplyDelaySync(0); break;
        case kRightSync: ApplyDelaySync(1); break;
        case kLfo1Waveform:
        case kLfo2Waveform:
        {
            // index - kLfo1Waveform is used as 0 for LFO 1 and 1 for LFO 2, so the two waveform
            // indices must be consecutive.
            const int lfo = index - kLfo1Waveform;
            const int w = static_cast<int>(value);
            mEngine.lfoWaveform[lfo] = w;
            // The display is updated only once the editor build has set the pointer.
            if (ICairoOscDisplay* display = lfo == 0 ? mLfo1Display : mLfo2Display)
                display->SetWaveform(w);
            break;
        }
        case kLfo1Frequency: mEngine.SetLfoFrequency(value, 0); break;
        case kLfo2Frequency: mEngine.SetLfoFrequency(value, 1); break;
        case kLfo1Sync: ApplyLfoSync(0); break;
        case kLfo2Sync: ApplyLfoSync(1); break;
        case kLeftTimeLfo1Mod:
        case kRightTimeLfo1Mod:
        case kLeftTimeLfo2Mod:
        case kRightTimeLfo2Mod:
        {
            // k runs 0 to 3 over the four depths: k / 2 picks the LFO and k % 2 the side, so the
            // parameters must be ordered left LFO 1, right LFO 1, left LFO 2, right LFO 2.
            const int k = index - kLeftTimeLfo1Mod;
            // n (2n + 1) / 1000 of the 5000 ms line: 5 ms at 50 %, 15 ms at 100 %.
            mEngine.timeModDepth[k / 2][k % 2] = n / (1000.0 / (2.0 * n + 1.0));
            break;
        }
        case kLeftFeedbackLfo1Mod:
        case kRightFeedbackLfo1Mod:
        case kLeftFeedbackLfo2Mod:
        case kRightFeedbackLfo2Mod:
        {
            // Same layout as the time depths; the feedback depth is the normalised value as it
            // stands, 0 to 1.
            const int k = index - kLeftFeedbackLfo1Mod;
            mEngine.feedbackModDepth[k / 2][k % 2] = n;
            break;
        }
        case kLeftFeedbackPan:
        case kRightFeedbackPan:
            // Linear pan of the side's feedback over the two output slots: n = 0.25 gives 0.75 to
            // slot 0 and 0.25 to slot 1, and the two gains always sum to 1.
            mEngine.feedbackPan[index - kLeftFeedbackPan][0] = 1.0 - n;
            mEngine.feedbackPan[index - kLeftFeedbackPan][1] = n;
            break;
        case kLeftDelayPan:
        case kRightDelayPan:
            // The delayed signal uses the same linear pan law.
            mEngine.delayPan[index - kLeftDelayPan][0] = 1.0 - n;
            mEngine.delayPan[index - kLeftDelayPan][1] = n;
            break;
        case kOutHiPass: mEngine.SetHighPassCutoff(value); break;
        case kOutLoPass: mEngine.SetLowPassCutoff(value); break;
        // Drive runs from 1 at 0 % to 6 at 100 %.
        case kFeedbackDistortion: mEngine.feedbackDrive = n * 5.0 + 1.0; break;
        // Any value from 0.5 up counts as on.
        case kAdConverterEmulation: mEngine.adEmulation = value >= 0.5; break;
        case kBitDepth:
        {
            // Index 0 to 3 picks 24, 16, 12 or 8 bits, and the engine gets 2^bits - 1 levels;
            // index 1, for example, gives 65535. An index outside 0..3 leaves the previous setting
            // in place.
            static constexpr int kBitsForIndex[4] = {24, 16, 12, 8};
            const int k = static_cast<int>(value);
            if (k >= 0 && k <= 3)
                mEngine.adLevels = static_cast<int32_t>(std::pow(2.0f, static_cast<float>(kBitsForIndex[k])) - 1.0f);
            break;
        }
        case kInputLevel: mEngine.SetInputGainDb(value); break;
        case kOutputLevel: mEngine.SetOutputGainDb(value); break;
        // The mix takes the normalised value.
        case kDryWet: mEngine.SetMix(n); break;
        case kDynamicMode: mEngine.dynamicMode = value != 0.0; break;
        default: break;
        }
    }
    // Every control is flagged, not only this parameter's, since one change can grey, move or
    // redraw others.
    if (IGraphics* gui = GetGUI())
        gui->MarkAllChanged();
}

// Converts the side's time for the engine; with the time link on, the same value and fraction go
// to the other side as well, and its controls are updated.
void BriskoOvellePlus::ApplyTime(int side)
{
    const int time = side == 0 ? kLeftTime : kRightTime;
    const int other = side == 0 ? kRightTime : kLeftTime;
    const double value = ValueOf(time);
    // The engine keeps a fraction of the whole line rather than milliseconds.
    const double fraction = LineFractionOfWholeMs(value);
    mEngine.delayTime[side] = fraction;
    if (!IsOn(kLinkTime))
        return;
    SetDerived(other, value);
    mEngine.delayTime[1 - side] = fraction;
    PushPlain(other, value);
}

// Sync on greys the side's time knob and derives both times from the tempo; sync off re-enables
// the knob. In both cases a time link copies the sync value to the other side and greys or enables
// its knob to match.
void BriskoOvellePlus::ApplyDelaySync(int side)
{
    const int sync = side == 0 ? kLeftSync : kRightSync;
    const int otherSync = side == 0 ? kRightSync : kLeftSync;
    const int time = side == 0 ? kLeftTime : kRightTime;
    const int otherTime = side == 0 ? kRightTime : kLeftTime;
    const bool linked = IsOn(kLinkTime);
    if (SyncIsOn(sync))
    {
        Grey(time, true);
        if (linked)
        {
            Grey(otherTime, true);
            SetDerived(otherSync, ValueOf(sync));
            PushPlain(otherSync, ValueOf(otherSync));
        }
        // This recomputes both sides, so a linked side whose sync was just copied is covered too.
        SyncDelayTimesToTempo();
    }
    else
    {
        if (linked)
        {
            Grey(otherTime, false);
            SetDerived(otherSync, ValueOf(sync));
            PushPlain(otherSync, ValueOf(otherSync));
        }
        Grey(time, false);
    }
}

// The engine takes the normalised feedback; a link copies the plain value to the other parameter
// and pushes the normalised one to its controls.
void BriskoOvellePlus::ApplyFeedback(int side)
{
    const int amount = side == 0 ? kLeftFeedback : kRightFeedback;
    const int other = side == 0 ? kRightFeedback : kLeftFeedback;
    const double n = GetParam(amount)->NormalizedValue();
    mEngine.feedback[side] = n;
    if (!IsOn(kLinkFeedback))
        return;
    SetDerived(other, ValueOf(amount));
    mEngine.feedback[1 - side] = n;
    if (IGraphics* gui = GetGUI())
        gui->PushValueToControls(other, true, n);
}

// With the sync below 1, the free frequency knob is enabled and the division is still set from the
// sync index; from 1 up, the division and shown rate follow the tempo and the knob is greyed.
void BriskoOvellePlus::ApplyLfoSync(int lfo)
{
    const int sync = lfo == 0 ? kLfo1Sync : kLfo2Sync;
    const int frequency = lfo == 0 ? kLfo1Frequency : kLfo2Frequency;
    if (!SyncIsOn(sync))
    {
        mEngine.SetLfoDivision(SyncStepsForIndex(static_cast<int>(ValueOf(sync))), lfo);
        Grey(frequency, false);
        return;
    }
    SyncLfoToTempo(lfo);
    Grey(frequency, true);
}

// The division set again from mHostTempo, and the rate it gives shown on the frequency knob.
void BriskoOvellePlus::SyncLfoToTempo(int lfo)
{
    const int sync = lfo == 0 ? kLfo1Sync : kLfo2Sync;
    const int frequency = lfo == 0 ? kLfo1Frequency : kLfo2Frequency;
    const int s = SyncStepsForIndex(static_cast<int>(ValueOf(sync)));
    mEngine.SetLfoDivision(s, lfo);
    // One cycle per s sixteenth notes; shown only, the engine keeps its free rate.
    const double r = 1.0 / ((60.0 / mHostTempo) * (s * 0.25));
    // At 120 BPM with s = 4, a quarter lasts 60 / 120 = 0.5 s, so a cycle lasts 0.5 s and 2 Hz is
    // stored, clamped to the knob's range.
    SetDerived(frequency, r);
    PushPlain(frequency, r);
}

void BriskoOvellePlus::SyncDelayTimesToTempo()
{
    // Length of a sixteenth note in ms: at 120 BPM, 0.5 s per quarter gives 125 ms, so a sync of 3
    // steps gives 375 ms.
    const double sixteenth = ((60.0 / mHostTempo) * 0.25) * 1000.0;
    const double left = SyncStepsForIndex(static_cast<int>(ValueOf(kLeftSync))) * sixteenth;
    const double right = SyncStepsForIndex(static_cast<int>(ValueOf(kRightSync))) * sixteenth;
    const double times[2] = {left, right};
    for (int side = 0; side < 2; ++side)
    {
        // A side whose steps give no positive time, zero or NaN, keeps its current time.
        if (!(times[side] > 0.0))
            continue;
        const int time = side == 0 ? kLeftTime : kRightTime;
        SetDerived(time, times[side]);
        // The engine gets the clamped value read back rather than the computed one, so engine and
        // knob agree when a note length exceeds the time range.
        mEngine.delayTime[side] = LineFractionOfWholeMs(ValueOf(time));
        PushPlain(time, ValueOf(time));
    }
}

// Both state calls hold the same mutex as ApplyParameterChange, so a save or restore does not
// interleave with a parameter change.
bool BriskoOvellePlus::WriteStateChunk(ByteChunk* chunk)
{
    IMutexLock lock(this);
    return SerializeParams(chunk);
}

int BriskoOvellePlus::ReadStateChunk(const ByteChunk* chunk, int startPos)
{
    IMutexLock lock(this);
    return UnserializeParams(chunk, startPos);
}

void BriskoOvellePlus::ResetAudioState()
{
    IMutexLock lock(this);
    const int rate = static_cast<int>(GetSampleRate());
    mEngine.SetSampleRate(rate);
    mEngine.SetOversampling(1);
    // Without lines for this rate every block would come out dry: the kit's caller is told.
    if (mEngine.preparedSampleRate != rate || !mEngine.line[0] || !mEngine.line[1])
        throw std::bad_alloc();
    mEngine.ResetFilters();
    // Never below 1, so after a reset mWork is never empty and ProcessAudioBlock has room for at
    // least one frame.
    const int blockSize = std::max(GetBlockSize(), 1);
    mEngine.ReserveBlock(blockSize);
    // Two doubles per frame, interleaved left/right, zero-filled.
    mWork.assign(2 * static_cast<size_t>(blockSize), 0.0);
    for (ICairoOscilloscope* scope : {mInputScope, mOutputScope})
        if (scope)
            scope->ResetHistory(rate);

    // mParametersApplied makes this run once per instance; later resets keep the engine settings
    // they find.
    if (!mParametersApplied)
    {
        // A fresh instance sounds and shows as the defaults recalled would.
        mParametersApplied = true;
        for (int i = 0; i < kParamCount; ++i)
            ApplyParameterChange(i, kChangeByStateRestore);
    }
    else if (rate != mLastResetRate)
    {
        // The line filters are designed for a rate: keep their cutoffs in Hz.
        ApplyParameterChange(kOutHiPass, kChangeByStateRestore);
        ApplyParameterChange(kOutLoPass, kChangeByStateRestore);
    }
    // Recorded last, so the next reset compares against this one.
    mLastResetRate = rate;
}

void BriskoOvellePlus::ProcessAudioBlock(double** inputs, double** outputs, int nFrames)
{
    if (nFrames <= 0)
        return;

    const double tempo = HostTempo();
    // Only a usable tempo is taken; otherwise the last one stays in force.
    if (std::isfinite(tempo) && tempo > 0.0 && tempo != mHostTempo)
    {
        // Stored first because SyncDelayTimesToTempo and SyncLfoToTempo both read mHostTempo.
        mHostTempo = tempo;
        SyncDelayTimesToTempo();
        mEngine.SetTempo(mHostTempo);
        // A divided LFO keeps the rate its division was last set at: set it again, or every
        // restored project would run its synchronised LFOs at the tempo of the restore.
        for (int lfo = 0; lfo < 2; ++lfo)
            if (SyncIsOn(lfo == 0 ? kLfo1Sync : kLfo2Sync))
                SyncLfoToTempo(lfo);
    }

    // While playing, the host's quarter-note position goes to the engine; when stopped, only the
    // stop is flagged and the last position stays.
    ReadTransport(&mTransport);
    if (mTransport.playing)
    {
        mEngine.SetHostPosition(mTransport.quarterNotePosition);
        mEngine.SetTransportStopped(false);
    }
    else
    {
        mEngine.SetTransportStopped(true);
    }

    // The history length in blocks is recomputed every block, since the block length can change
    // between calls.
    if (mInputScope)
        mInputScope->SetHistoryLength(HistoryLengthFor(mInputScope->SampleRate(), nFrames));
    if (mOutputScope)
        mOutputScope->SetHistoryLength(HistoryLengthFor(mOutputScope->SampleRate(), nFrames));

    // Input gain is applied here, before the engine; the output level is set on the engine itself.
    const double inputGain = DbToGain(ValueOf(kInputLevel));
    // The work block holds one block of the length the last reset was given; a caller that
    // hands a longer one gets it processed in pieces.
    const int capacity = static_cast<int>(mWork.size() / 2);
    // Zero capacity means no reset has sized mWork yet, so the output is silenced and nothing is
    // processed.
    if (capacity == 0)
    {
        for (int c = 0; c < 2; ++c)
            std::fill(outputs[c], outputs[c] + nFrames, 0.0);
        return;
    }
    double levelIn = 0.0, levelOut = 0.0;
    // Example: a capacity of 256 and 600 frames run as pieces of 256, 256 and 88.
    for (int offset = 0; offset < nFrames; offset += capacity)
    {
        const int frames = std::min(capacity, nFrames - offset);
        double* work = mWork.data();
        for (int i = 0; i < frames; ++i)
        {
            work[2 * i] = inputs[0][offset + i] * inputGain;
            work[2 * i + 1] = inputs[1][offset + i] * inputGain;
        }
        // The input level is measured after the input gain. Both levels keep their maximum over
        // all pieces, so each display gets one value per call.
        levelIn = std::max(levelIn, BlockLevel(work, frames));
        mEngine.ProcessBlock(work, frames);
        levelOut = std::max(levelOut, BlockLevel(work, frames));
        for (int i = 0; i < frames; ++i)
        {
            outputs[0][offset + i] = work[2 * i];
            outputs[1][offset + i] = work[2 * i + 1];
        }
    }
    if (mInputScope)
        mInputScope->TakePlugValue(levelIn);
    if (mInputMeter)
        mInputMeter->TakePlugValue(levelIn);
    if (mOutputScope)
        mOutputScope->TakePlugValue(levelOut);
    if (mOutputMeter)
        mOutputMeter->TakePlugValue(levelOut);
}

// The static recursive mutex serialises construction across threads; because it is recursive, a
// construction that asks for another instance on the same thread does not deadlock.
BriskoOvellePlus* CreatePluginInstance()
{
    static std::recursive_mutex InstanceCreationMutex;
    std::lock_guard<std::recursive_mutex> lock(InstanceCreationMutex);
    return new BriskoOvellePlus();
}

// The host-facing factory hands out the same object as its parameters object.
AAX_CIPlugParameters* CreateIPlugAAXInstance()
{
    return CreatePluginInstance();
}
