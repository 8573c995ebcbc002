#pragma once
// Presets and program files of an instance, for this machine's command-line host and tests. Real
// hosts reach these only through the plug-in's own editor; nothing here is part of the host
// interface proper.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    // False with one line naming the path in `error` when given ("cannot write PATH: it is
    // read-only", "PATH: not a program file of this plug-in (...)").
    virtual bool SaveProgramTo(const char* path, std::string* error) = 0;
    // The bytes SaveProgramTo writes, for a host that puts them in place with its other outputs.
    // False when there is no memory for them.
    virtual bool ProgramFileBytes(std::vector<uint8_t>* bytes) = 0;
    virtual bool LoadProgramFrom(const char* path, std::string* error) = 0;
    // Told, with that line, when a program file the editor was asked to save or load could not
    // be; called on the editor's thread once the failure is known. An empty function stops it.
    virtual void SetProgramFileListener(std::function<void(const std::string& reason)> listener) = 0;
    // The FIFO a program-file save of the editor is waiting for a reader of (opening a FIFO
    // for writing waits until one comes), or empty. Any thread: for a host whose editor does
    // not answer, to say why.
    virtual std::string ProgramFileWaitsForReader() const = 0;
};
