/*
 * Every parameter is one ParamRow in kParamTable, listed in EParams order, and DefineParameters
 * walks that table. An enum row points at a ValueTextList whose count also sets its number of
 * choices, and SyncStepsForIndex turns a sync choice into a note length. The table is sized by
 * kParamCount, so adding a parameter means an enumerator before kParamCount and a row in the same
 * place.
 */
#pragma once
// The 35 parameters of the effect: identifiers, value texts and the table that defines them.
// The index is a parameter's identity everywhere: handler, controls, state, presets, program
// files and (as the text of index + 1) the host's automation identifiers.

#include "engine/EngineUnits.h"

class IPlugBase;

// Consecutive from 0, so each enumerator is its row's position and kParamCount (35) counts them;
// the host identifier is one more than the value, e.g. kDynamicMode, 34, is "35".
enum EParams
{
    kLeftTime = 0,
    kRightTime,
    kLinkTime,
    kLeftFeedback,
    kRightFeedback,
    kLinkFeedback,
    // Left and right sync pick one of the ten kSyncTexts choices; SyncStepsForIndex gives the note
    // length.
    kLeftSync,
    kRightSync,
    kLfo1Waveform,
    kLfo2Waveform,
    kLfo1Frequency,
    kLfo2Frequency,
    // The same ten sync choices as the delay lines, each defaulting to 4, four sixteenths.
    kLfo1Sync,
    kLfo2Sync,
    kLeftTimeLfo1Mod,
    kRightTimeLfo1Mod,
    kLeftTimeLfo2Mod,
    kRightTimeLfo2Mod,
    kLeftFeedbackLfo1Mod,
    kRightFeedbackLfo1Mod,
    kLeftFeedbackLfo2Mod,
    kRightFeedbackLfo2Mod,
    kLeftFeedbackPan,
    kRightFeedbackPan,
    kLeftDelayPan,
    kRightDelayPan,
    kOutHiPass,
    kOutLoPass,
    kFeedbackDistortion,
    kAdConverterEmulation,
    kBitDepth,
    kInputLevel,
    kOutputLevel,
    kDryWet,
    // Last, so a factory preset's block of 34 values ends just before it and leaves it unchanged.
    kDynamicMode,
    kParamCount
};

// "Default" plus the 21 factory presets.
constexpr int kPresetCount = 22;

// Note length of a sync parameter's (truncated) value in sixteenth notes; 0 means off.
int SyncStepsForIndex(int index);

// A stored choice value and the text shown for it; AddValueText pairs them by value.
struct ValueText
{
    int value;
    const char* text;
};

// count is both the number of entries read and, for an Enum, the number of choices; entries is
// only read when count is above 0.
struct ValueTextList
{
    const ValueText* entries;
    int count;
};

// Values are choice indices and texts show the note length: index 7 reads "- 8 -" because
// SyncStepsForIndex(7) is kLongSteps[1] = 8; "- -" is off.
inline constexpr ValueText kSyncTexts[] = {
    {0, "- -"},   {1, "- 1 -"}, {2, "- 2 -"}, {3, "- 3 -"},  {4, "- 4 -"},
    {5, "- 5 -"}, {6, "- 6 -"}, {7, "- 8 -"}, {8, "- 12 -"}, {9, "- 16 -"},
};
// Saw is listed before Square; the values keep the engine's numbering (2 square, 3 saw).
inline constexpr ValueText kWaveformTexts[] = {
    {kLfoSine, "Sine"}, {kLfoTriangle, "Triangle"}, {kLfoSaw, "Saw"}, {kLfoSquare, "Square"}};
// Choice 0 is 24 bits, down to 8 at choice 3; the table's default, 1, is 16.
inline constexpr ValueText kBitDepthTexts[] = {{0, "24"}, {1, "16"}, {2, "12"}, {3, "8"}};

inline constexpr ValueTextList kNoTexts = {nullptr, 0};
// The counts are written by hand and must match the arrays: 10, 4 and 4.
inline constexpr ValueTextList kSync = {kSyncTexts, 10};
inline constexpr ValueTextList kWaveform = {kWaveformTexts, 4};
inline constexpr ValueTextList kBits = {kBitDepthTexts, 4};

enum class ParamKind
{
    Bool,   // 0..1, step 0.1, texts "off" and "on"
    Enum,   // 0..N-1, step 0.1, the listed texts
    Double, // its own range, step and curve
};

// Which fields DefineParameters reads depends on kind: Bool uses name and defaultValue, Enum adds
// texts, Double uses all but texts; the other fields are filled in anyway.
struct ParamRow
{
    EParams index;
    const char* name;
    ParamKind kind;
    const char* unit;
    // For an Enum this is a choice, truncated to int: Left Sync's 2 is "- 2 -"; for a Bool any
    // non-zero value means on.
    double defaultValue;
    double minimum;
    double maximum;
    double step;
    // 1 leaves the definition's own linear curve; any other value is set with SetCurve afterwards.
    double curve;
    // kNoTexts for Bool and Double rows, whose texts DefineParameters never reads.
    ValueTextList texts;
};

// clang-format off
inline constexpr ParamRow kParamTable[kParamCount] = {
    // index                   name                      kind              unit   default   min     max      step  curve  texts
    {kLeftTime,              "Left Time",              ParamKind::Double, "ms",    500.0,    3.0,  5000.0,  1.0,  2.0, kNoTexts},
    {kRightTime,             "Right Time",             ParamKind::Double, "ms",    500.0,    3.0,  5000.0,  1.0,  2.0, kNoTexts},
    {kLinkTime,              "Link Time",              ParamKind::Bool,   "",        0.0,    0.0,     1.0,  0.1,  1.0, kNoTexts},
    {kLeftFeedback,          "Left Feedback",          ParamKind::Double, "%",      30.0,    0.0,   100.0,  1.0,  1.0, kNoTexts},
    {kRightFeedback,         "Right Feedback",         ParamKind::Double, "%",      30.0,    0.0,   100.0,  1.0,  1.0, kNoTexts},
    {kLinkFeedback,          "Link Feedback",          ParamKind::Bool,   "",        1.0,    0.0,     1.0,  0.1,  1.0, kNoTexts},
    {kLeftSync,              "Left Sync",              ParamKind::Enum,   "",        2.0,    0.0,     9.0,  0.1,  1.0, kSync},
    {kRightSync,             "Right Sync",             ParamKind::Enum,   "",        4.0,    0.0,     9.0,  0.1,  1.0, kSync},
    {kLfo1Waveform,          "LFO 1 waveform",         ParamKind::Enum,   "",        0.0,    0.0,     3.0,  0.1,  1.0, kWaveform},
    {kLfo2Waveform,          "LFO 2 waveform",         ParamKind::Enum,   "",        0.0,    0.0,     3.0,  0.1,  1.0, kWaveform},
    {kLfo1Frequency,         "LFO1 Frequency",         ParamKind::Double, "Hz",      1.0,    0.1,    10.0, 0.01,  2.0, kNoTexts},
    {kLfo2Frequency,         "LFO2 Frequency",         ParamKind::Double, "Hz",      1.0,    0.1,    10.0, 0.01,  2.0, kNoTexts},
    {kLfo1Sync,              "LFO1 Sync",              ParamKind::Enum,   "",        4.0,    0.0,     9.0,  0.1,  1.0, kSync},
    {kLfo2Sync,              "LFO2 Sync",              ParamKind::Enum,   "",        4.0,    0.0,     9.0,  0.1,  1.0, kSync},
    {kLeftTimeLfo1Mod,       "Left Time LFO1 Mod. ",   ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kRightTimeLfo1Mod,      "Right Time LFO1 Mod. ",  ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kLeftTimeLfo2Mod,       "Left Time LFO2 Mod. ",   ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kRightTimeLfo2Mod,      "Right Time LFO2 Mod. ",  ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kLeftFeedbackLfo1Mod,   "Left Fbk. LFO1 Mod. ",   ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kRightFeedbackLfo1Mod,  "Right Fbk. LFO1 Mod. ",  ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kLeftFeedbackLfo2Mod,   "Left Fbk. LFO2 Mod. ",   ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kRightFeedbackLfo2Mod,  "Right Fbk. LFO2 Mod. ",  ParamKind::Double, "%",       0.0,    0.0,   100.0,  0.1,  1.0, kNoTexts},
    {kLeftFeedbackPan,       "Left feedback pan",      ParamKind::Double, "%",    -100.0, -100.0,   100.0,  1.0,  1.0, kNoTexts},
    {kRightFeedbackPan,      "Right feedback pan",     ParamKind::Double, "%",     100.0, -100.0,   100.0,  1.0,  1.0, kNoTexts},
    {kLeftDelayPan,          "Left delay pan",         ParamKind::Double, "%",    -100.0, -100.0,   100.0,  1.0,  1.0, kNoTexts},
    {kRightDelayPan,         "Right delay pan",        ParamKind::Double, "%",     100.0, -100.0,   100.0,  1.0,  1.0, kNoTexts},
    {kOutHiPass,             "Out Hi Pass",            ParamKind::Double, "Hz",    200.0,   20.0,  5000.0,  1.0,  2.0, kNoTexts},
    {kOutLoPass,             "Out Lo Pass",            ParamKind::Double, "Hz",  12000.0,  500.0, 20000.0,  1.0,  2.0, kNoTexts},
    {kFeedbackDistortion,    "Fbk. Dist.",             ParamKind::Double, "%",       0.0,    0.0,   100.0,  1.0,  1.0, kNoTexts},
    {kAdConverterEmulation,  "A/D Converter emulation", ParamKind::Bool,  "",        1.0,    0.0,     1.0,  0.1,  1.0, kNoTexts},
    {kBitDepth,              "Bit Depth",              ParamKind::Enum,   "",        1.0,    0.0,     3.0,  0.1,  1.0, kBits},
    {kInputLevel,            "Input Level",            ParamKind::Double, "dB",      0.0,  -30.0,     6.0,  0.1,  2.0, kNoTexts},
    {kOutputLevel,           "Output Level",           ParamKind::Double, "dB",      0.0,  -30.0,     6.0,  0.1,  2.0, kNoTexts},
    {kDryWet,                "Dry/Wet",                ParamKind::Double, "%",      50.0,    0.0,   100.0,  1.0,  1.0, kNoTexts},
    {kDynamicMode,           "Dynamic mode",           ParamKind::Bool,   "",        0.0,    0.0,     1.0,  0.1,  1.0, kNoTexts},
};
// clang-format on

// Defines every parameter of the plug-in from the table, each on the parameter of its index.
void DefineParameters(IPlugBase& plug);
