#pragma once

#include <cstdint>

#include "engine/AudioProcessor.h"
#include "engine/Oscillator.h"
#include "platform/dsp/Filters.h"

// One side's input-level follower for Dynamic mode.
struct EnvelopeFollower
{
    double level = 0.0;
    int32_t sampleRate = 44100;
    double attack = 0.0;
    double release = 0.0;
};

// The stereo delay engine: two fractional-delay lines of 5000 ms with feedback, distortion, pans,
// LFO modulation, per-line filters, A/D emulation and Dynamic mode.
//
// Settings are public: the plug-in writes them in place between blocks. Until the first
// preparation the lines have no length and a block comes out silent.
//
// ProcessEffect runs the frames in batches of passes (engine/DelayPasses.h) for speed; the map of
// that loop is the plain frame-by-frame transcription of the formulas in
// tests/engine/OvellePlusReferenceTest.cpp, which it matches to the last bit.
//
// Thread rules: no lock of its own. Every call and every write of a setting comes under the
// plug-in mutex, so settings never change within a block. Only PrepareForRate allocates.
//
// Final, without a virtual destructor: held by value in the plug-in, never deleted through its
// base.
class OvellePlus final : public AudioProcessor
{
public:
    // Settings start at what the parameters' defaults give.
    double delayTime[2] = {0.1, 0.1};
    double delayPan[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    int32_t writeIndex[2] = {0, 0};
    // Each line holds lineLength + 1 slots, so a read of the full 5000 ms never meets the slot
    // being written.
    double* line[2] = {nullptr, nullptr};
    double allpassState[2] = {0.0, 0.0};
    int32_t lineLength = 0;
    double feedback[2] = {0.3, 0.3};
    double feedbackPan[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    double timeModDepth[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    double feedbackModDepth[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    double feedbackDrive = 1.0;
    int32_t preparedSampleRate = 0;
    bool adEmulation = true;
    int32_t adLevels = 65535;
    SineOscillator sine[2];
    SquareOscillator square[2];
    SawOscillator saw[2];
    TriangleOscillator triangle[2];
    double lfoFrequency[2] = {1.0, 1.0};
    int32_t lfoWaveform[2] = {0, 0};
    EnvelopeFollower follower[2];
    double dynamicGain[2] = {0.0, 0.0};
    bool dynamicMode = false;
    Dsp::ButterHighPass<1, 1> highPass[2];
    Dsp::ButterLowPass<1, 1> lowPass[2];
    // How many slots before writeIndex were written since the line was last all zero, so that
    // clearing a line costs what was written, not its length. Anything that writes a line other
    // than ProcessEffect sets it to kUnknownWrites.
    static constexpr int32_t kUnknownWrites = INT32_MAX;
    int32_t writtenSinceClear[2] = {kUnknownWrites, kUnknownWrites};

    OvellePlus();
    ~OvellePlus();
    OvellePlus(const OvellePlus&) = delete;
    OvellePlus& operator=(const OvellePlus&) = delete;

    void ProcessEffect(double* frames, int frameCount) override;
    // Sizes and clears both lines when the sample rate changed since the last preparation. This
    // may allocate, so never call it from the audio thread. When memory cannot be had, or the
    // rate is below 1 Hz or too high to hold, nothing changes and the rate is not recorded.
    void PrepareForRate() override;

    void SetHighPassCutoff(double hz);
    void SetLowPassCutoff(double hz);

    // LFO rate, tempo and transport.
    void SetTempo(double bpm);
    void SetTransportStopped(bool stopped);
    // A position that is not finite counts as 0.
    void SetHostPosition(double quarterNotes);
    void SetLfoFrequency(double hz, int lfo);
    void SetLfoDivision(int sixteenths, int lfo);
};
