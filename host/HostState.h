#pragma once
// What ovelle-host does with an instance's state: presets, the state chunk in a file, program
// files, and parameters set by name and shown text. Each returns an exit code and, on failure,
// one line naming the argument or file at fault.
#include "platform/aax/AAX_CEffectParameters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovelle
{

// --preset N|NAME: a slot number or a preset's exact name.
int RecallPreset(AAX_CEffectParameters& params, const std::string& which, std::string* error);
// --state-in FILE: the file holds the chunk's data, handed to the instance as the host's record.
int ApplyStateFile(AAX_CEffectParameters& params, const std::string& path, std::string* error);
// --fxp-in FILE
int LoadProgramFile(AAX_CEffectParameters& params, const std::string& path, std::string* error);
// --set KEY=VALUE: a host identifier and a normalised value, or a parameter's name and a text
// as the host shows it ("Left Sync=- 4 -", "Dry/Wet=40", "Link Time=on"). Resolves to the
// identifier and normalised value to set.
int ResolveSetting(const AAX_CEffectParameters& params, const std::string& key, const std::string& value,
                   std::string* id, double* normalized, std::string* error);
// What --state-out FILE and --fxp-out FILE write: the instance's chunk data, and its program
// file. `path` only names the file in errors; the caller puts the bytes in place with its other
// outputs.
int StateFileBytes(AAX_CEffectParameters& params, const std::string& path, std::vector<uint8_t>* bytes,
                   std::string* error);
int ProgramFileBytes(AAX_CEffectParameters& params, const std::string& path, std::vector<uint8_t>* bytes,
                     std::string* error);

// s as a JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string JsonText(const std::string& s);

// The preset list: slot, name and whether it is the current one; as a table or JSON.
int PrintPresets(AAX_CEffectParameters& params, bool json, std::string* error);

} // namespace ovelle
