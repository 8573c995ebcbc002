#include "host/HostState.h"

#include "host/OutputFile.h"

#include "platform/aax/AAX_DisplayDelegates.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/aax/AAX_IStandInPresets.h"
#include "platform/aax/AAX_StateChunk.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ovelle
{

namespace
{

// A state file larger than this is not a state of this plug-in.
constexpr size_t kMaxStateFileSize = 1 << 20;

int Fail(std::string* error, const std::string& message, int code)
{
    *error = message;
    return code;
}

AAX_IStandInPresets* Presets(AAX_CEffectParameters& params, std::string* error)
{
    AAX_IStandInPresets* presets = params.StandInPresets();
    if (!presets)
        *error = "the module offers no presets";
    return presets;
}

bool ParseSlot(const std::string& text, long* slot)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    *slot = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    {
        data.insert(data.end(), buf, buf + n);
        if (data.size() > kMaxStateFileSize)
        {
            std::fclose(f);
            *error = path + " is too large to be a state of this plug-in";
            return false;
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
    {
        *error = "cannot read " + path;
        return false;
    }
    *bytes = std::move(data);
    return true;
}

AAX_CTypeID ChunkId(const AAX_CEffectParameters& params, std::string* error)
{
    int32_t count = 0;
    AAX_CTypeID id = 0;
    if (params.StateChunkCount(&count) != AAX_SUCCESS || count < 1 || params.StateChunkIdAt(0, &id) != AAX_SUCCESS)
    {
        *error = "the instance has no state chunk";
        return 0;
    }
    return id;
}

} // namespace

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char c : s)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c < 0x20)
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
        else
        {
            out += char(c);
        }
    }
    return out + "\"";
}

int RecallPreset(AAX_CEffectParameters& params, const std::string& which, std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return 1;
    long slot = -1;
    if (ParseSlot(which, &slot))
    {
        if (slot >= presets->PresetCount())
            return Fail(error,
                        "--preset " + which + ": no preset has that number (0 to " +
                            std::to_string(presets->PresetCount() - 1) + ", see ovelle-host presets)",
                        2);
    }
    else
    {
        for (int32_t i = 0; i < presets->PresetCount() && slot < 0; ++i)
            if (presets->PresetNameAt(i) == which)
                slot = i;
        if (slot < 0)
            return Fail(error, "--preset " + which + ": no preset has that name (see ovelle-host presets)", 2);
    }
    if (!presets->RecallPreset(int32_t(slot)))
        return Fail(error, "--preset " + which + ": the instance refused it", 1);
    return 0;
}

int ApplyStateFile(AAX_CEffectParameters& params, const std::string& path, std::string* error)
{
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, &data, error))
        return 1;
    const AAX_CTypeID id = ChunkId(params, error);
    if (!id)
        return 1;
    std::vector<uint8_t> record(AAX_kChunkDataOffset + data.size(), 0);
    AAX_SetChunkDataSize(record.data(), int32_t(data.size()));
    AAX_SetChunkId(record.data(), id);
    if (!data.empty())
        std::memcpy(AAX_ChunkData(record.data()), data.data(), data.size());
    const AAX_Result r = params.ApplyStateChunk(id, record.data(), uint32_t(record.size()));
    if (r != AAX_SUCCESS)
        return Fail(error, path + ": the instance refused the state (code " + std::to_string(r) + ")", 1);
    return 0;
}

int LoadProgramFile(AAX_CEffectParameters& params, const std::string& path, std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return 1;
    // The kit says why: a folder, no permission, not a regular file, not a program file of
    // this plug-in, too short.
    std::string why;
    if (!presets->LoadProgramFrom(path.c_str(), &why))
        return Fail(error, why.empty() ? path + ": not a program file of this plug-in" : why, 1);
    return 0;
}

int ResolveSetting(const AAX_CEffectParameters& params, const std::string& key, const std::string& value,
                   std::string* id, double* normalized, std::string* error)
{
    if (const AAX_IParameter* p = params.GetParameterByID(key.c_str()))
    {
        errno = 0;
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        if (value.empty() || errno != 0 || *end != '\0' || !(n >= 0.0 && n <= 1.0))
            return Fail(error, "--set " + key + ": '" + value + "' is not a number from 0 to 1", 2);
        *id = p->Identifier();
        *normalized = n;
        return 0;
    }
    // By name: exactly, or without the blanks some names end in.
    const AAX_IParameter* found = nullptr;
    const std::string wanted = AAX_TrimBlanks(key);
    for (int32_t i = 0; i < params.GetNumberOfParameters() && !found; ++i)
    {
        const AAX_IParameter* p = params.GetParameter(i);
        if (p && !p->Identifier().empty() && (p->Name() == key || AAX_TrimBlanks(p->Name()) == wanted))
            found = p;
    }
    if (!found)
        return Fail(error,
                    "--set " + key + ": no parameter has the identifier or name '" + key + "' (see ovelle-host params)",
                    2);
    double n = 0.0;
    if (!found->GetNormalizedValueFromString(value, &n))
        return Fail(error, "--set " + key + ": '" + value + "' is not a value of " + AAX_TrimBlanks(found->Name()), 2);
    *id = found->Identifier();
    *normalized = n;
    return 0;
}

int StateFileBytes(AAX_CEffectParameters& params, const std::string& path, std::vector<uint8_t>* bytes,
                   std::string* error)
{
    const AAX_CTypeID id = ChunkId(params, error);
    if (!id)
        return 1;
    uint32_t size = 0;
    if (params.StateChunkSize(id, &size) != AAX_SUCCESS || size > kMaxStateFileSize)
        return Fail(error, "cannot write " + path + ": the instance gave no state", 1);
    std::vector<uint8_t> record(AAX_kChunkDataOffset + size, 0);
    AAX_SetChunkId(record.data(), id);
    if (params.CopyStateChunk(id, record.data(), uint32_t(record.size())) != AAX_SUCCESS)
        return Fail(error, "cannot write " + path + ": the instance gave no state", 1);
    const int32_t held = AAX_ChunkDataSize(record.data());
    if (held < 0 || uint32_t(held) > size)
        return Fail(error, "cannot write " + path + ": the instance gave no state", 1);
    bytes->assign(AAX_ChunkData(record.data()), AAX_ChunkData(record.data()) + held);
    return 0;
}

int WriteStateFile(AAX_CEffectParameters& params, const std::string& path, std::string* error)
{
    std::vector<uint8_t> data;
    if (const int code = StateFileBytes(params, path, &data, error); code != 0)
        return code;
    // Put in place as the rendered audio is: a replaced file only once complete, a device or FIFO
    // written, a symlink followed, a read-only file refused.
    return WriteOutputFile(path, data, error) ? 0 : 1;
}

int SaveProgramFile(AAX_CEffectParameters& params, const std::string& path, std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return 1;
    // Written by the same output rules as every other output; the reason is theirs.
    std::string why;
    if (!presets->SaveProgramTo(path.c_str(), &why))
        return Fail(error, why.empty() ? "cannot write " + path : why, 1);
    return 0;
}

int PrintPresets(AAX_CEffectParameters& params, bool json, std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return 1;
    const int32_t current = presets->CurrentPreset();
    if (json)
    {
        std::string out = "[";
        for (int32_t i = 0; i < presets->PresetCount(); ++i)
            out += std::string(i ? "," : "") + "{\"slot\":" + std::to_string(i) +
                   ",\"name\":" + JsonText(presets->PresetNameAt(i)) +
                   ",\"current\":" + (i == current ? "true" : "false") + "}";
        std::printf("%s]\n", out.c_str());
        return 0;
    }
    std::printf("%4s  %-32s %s\n", "slot", "name", "current");
    for (int32_t i = 0; i < presets->PresetCount(); ++i)
        std::printf("%4d  %-32s %s\n", i, presets->PresetNameAt(i).c_str(), i == current ? "*" : "");
    return 0;
}

} // namespace ovelle
