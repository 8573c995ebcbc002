#pragma once
// The factory presets, slots 1 to 21 after "Default": each the standard base64 text of a
// parameter block with count 34 (Dynamic mode is left as it is), 368 characters.

struct FactoryPreset
{
    const char* name;
    const char* base64;
};

constexpr int kFactoryPresetCount = 21;
constexpr int kFactoryPresetTextLength = 368;

extern const FactoryPreset kFactoryPresets[kFactoryPresetCount];
