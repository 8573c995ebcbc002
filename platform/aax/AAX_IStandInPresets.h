#pragma once
// Presets and program files of an instance, for this machine's command-line host and tests. Real
// hosts reach these only through the plug-in's own editor; nothing here is part of the host
// interface proper.
#include <cstdint>
#include <string>

class AAX_IStandInPresets
{
public:
    virtual ~AAX_IStandInPresets() = default;
    virtual int32_t PresetCount() const = 0;
    // Empty outside 0..PresetCount() - 1.
    virtual std::string PresetNameAt(int32_t index) const = 0;
    virtual int32_t CurrentPreset() const = 0;
    // False when the index is outside the slots or the preset is refused.
    virtual bool RecallPreset(int32_t index) = 0;
    virtual bool SaveProgramTo(const char* path) = 0;
    virtual bool LoadProgramFrom(const char* path) = 0;
};
