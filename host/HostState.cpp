/*
 * Moves a plug-in instance's settings in and out for the host's commands. It recalls a preset by
 * number or name, applies a state file or a program file, turns a --set key and value into a
 * parameter identifier and normalized value, gives the instance's state or program as bytes for
 * writing, and lists presets. Each public function returns an exit code from ExitCodes.h and
 * leaves a message for the user in *error on failure. A state file holds only the chunk data:
 * ApplyStateFile wraps it in a chunk record under the instance's first chunk id, and
 * StateFileBytes strips that record off again.
 */
#include "host/HostState.h"
#include "platform/common/CompilerQuirks.h"

#include "host/ExitCodes.h"
#include "platform/common/InputFile.h"

#include "platform/aax/AAX_DisplayDelegates.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/aax/AAX_IStandInPresets.h"
#include "platform/aax/AAX_StateChunk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Lets a caller store the message and return the exit code in one statement.
int Fail(std::string* error, const std::string& message, int code)
{
    *error = message;
    return code;
}

// Null when the module has no presets; *error then says so, and every caller returns kExitFailure
// at once.
AAX_IStandInPresets* Presets(AAX_CEffectParameters& params, std::string* error)
{
    AAX_IStandInPresets* presets = params.StandInPresets();
    if (!presets)
        *error = "the module offers no presets";
    return presets;
}

// Only 1 to 9 decimal digits count as a slot, so strtol cannot overflow a long. Signs, blanks and
// text such as "3a" fall through to the name lookup. For example "007" gives 7, while "-1" is
// taken as a name.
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

// What a file that is not a state looks like, from its first bytes; empty when nothing is
// recognised.
std::string LooksLike(const std::vector<uint8_t>& data)
{
    // Matches only when the whole magic lies inside data at that offset, so a short file never
    // matches a longer signature.
    auto at = [&](size_t offset, const char* magic)
    {
        const size_t n = std::strlen(magic);
        return data.size() >= offset + n && std::memcmp(data.data() + offset, magic, n) == 0;
    };
    if (at(0, "CcnK"))
        return "it is a program file; program files are read with --fxp-in";
    // The RIFF-style containers put their form type at offset 8, after the 4-byte tag and 4-byte
    // length.
    if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE"))
        return "it is an audio file (WAV)";
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return "it is an audio file (AIFF)";
    if (at(0, "riff") && data.size() >= 16)
        return "it is an audio file (Wave64)";
    if (at(0, "fLaC"))
        return "it is an audio file (FLAC)";
    if (at(0, "OggS"))
        return "it is an audio file (Ogg)";
    if (at(0, "caff"))
        return "it is an audio file (CAF)";
    if (at(0, ".snd"))
        return "it is an audio file (AU)";
    if (at(0, "ID3"))
        return "it is an audio file (MP3)";
    if (at(0, "\x89PNG"))
        return "it is a PNG picture";
    // Text means every byte is at least 0x20 (bytes at or above 0x80 included, so UTF-8 passes) or
    // is a tab, CR or LF. An empty file is never called text.
    bool text = !data.empty();
    for (const uint8_t c : data)
        text = text && (c >= 0x20 || c == '\n' || c == '\r' || c == '\t');
    if (text)
        return "it is text";
    return {};
}

// A state file as --state-out writes it: a regular file of a little-endian 32-bit count and as
// many 8-byte values. Whatever else it is, the reason says what it looks like.
bool ReadStateFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    const std::string cannot = "cannot read " + path + ": ";
    std::string why;
    // Opening through OpenRegularFile lets its reason, such as a folder or a missing file, reach
    // the message unchanged.
    const int fd = OpenRegularFile(path.c_str(), &why);
    if (fd < 0)
    {
        *error = cannot + why;
        return false;
    }
    struct stat st
    {
    };
    std::vector<uint8_t> data;
    bool failed = fstat(fd, &st) != 0;
    if (failed)
        *error = cannot + std::strerror(errno);
    // Over 1 MiB the file is not loaded whole; only its first 64 bytes are read.
    const bool tooLarge = !failed && uint64_t(st.st_size) > kMaxStateFileSize;
    // Enough of a large file to say what it is.
    const size_t wanted = tooLarge ? 64 : size_t(st.st_size);
    if (!failed)
    {
        data.resize(wanted);
        size_t done = 0;
        // Retries reads interrupted by a signal. A zero-length read before wanted is reached means
        // the file got shorter after fstat.
        while (done < wanted)
        {
            const ssize_t n = read(fd, data.data() + done, wanted - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                failed = true;
                *error = cannot + (n < 0 ? std::strerror(errno) : "it shrank while it was read");
                break;
            }
            done += size_t(n);
        }
    }
    // The descriptor is closed on every path before the bytes are judged.
    close(fd);
    if (failed)
        return false;

    // The count is a little-endian 32-bit value taken as signed. It is 0 when there are fewer than
    // 4 bytes.
    const int32_t count =
        data.size() < 4
            ? 0
            : int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    // A state must be exactly 4 + 8 × count bytes; a count of 3 needs 28 bytes. The 64-bit
    // arithmetic cannot overflow. A negative count gives a length below 4 and so never matches.
    if (!tooLarge && data.size() >= 4 && int64_t(data.size()) == 4 + 8 * int64_t(count))
    {
        *bytes = std::move(data);
        return true;
    }
    const std::string notState = path + " is not a state of this plug-in: ";
    // Reasons go from most to least telling: a recognised format first, then the size, then the
    // count mismatch.
    if (const std::string what = LooksLike(data); !what.empty())
        *error = notState + what;
    else if (tooLarge)
        *error = notState + "it is " + std::to_string(st.st_size) + " bytes long";
    else if (data.size() < 4)
        *error =
            notState + (data.empty() ? "it is empty" : "it is only " + std::to_string(data.size()) + " bytes long");
    else
        *error = notState + "its " + std::to_string(data.size()) + " bytes do not agree with its count of " +
                 std::to_string(count) + " (a state is 4 + 8 x count bytes)";
    return false;
}

// What a parameter takes, as a refusal says it: a stepped one its texts, a continuous one its
// range with the unit.
std::string AcceptedValues(const AAX_IParameter& p)
{
    // A discrete parameter with 2 to 100 steps is listed by its texts. Step k is read at
    // k/(steps-1), so 3 steps give 0, 0.5 and 1. Repeated texts are listed once, and a step whose
    // text cannot be had is skipped.
    const uint32_t steps = p.GetNumberOfSteps();
    if (p.GetType() == AAX_EParameterType::Discrete && steps >= 2 && steps <= 100)
    {
        std::vector<std::string> texts;
        for (uint32_t k = 0; k < steps; ++k)
        {
            std::string text;
            if (p.GetValueStringFromNormalized(double(k) / double(steps - 1), &text) &&
                std::find(texts.begin(), texts.end(), text) == texts.end())
                texts.push_back(text);
        }
        std::string list;
        for (const std::string& t : texts)
            list += (list.empty() ? "'" : ", '") + t + "'";
        return "its values are " + list;
    }
    // %.10g prints the range ends without trailing zeros, e.g. 20 rather than 20.000000.
    auto number = [](double v)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.10g", v);
        return std::string(buf);
    };
    OVELLE_GCC_FALSE_ALARMS_OFF
    return "it takes " + number(p.MinimumAsDouble()) + " to " + number(p.MaximumAsDouble()) +
           (p.Unit().empty() ? "" : " " + p.Unit());
    OVELLE_GCC_FALSE_ALARMS_ON
}

// Uses the instance's first state chunk. Returning 0 signals failure, so callers test !id.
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

// Digits name a slot and anything else a preset name. A wrong number or name returns kExitUsage; a
// refusal by the instance returns kExitFailure.
int RecallPreset(AAX_CEffectParameters& params, const std::string& which, std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return kExitFailure;
    long slot = -1;
    if (ParseSlot(which, &slot))
    {
        if (slot >= presets->PresetCount())
            return Fail(error,
                        "--preset " + which + ": no preset has that number (0 to " +
                            std::to_string(presets->PresetCount() - 1) + ", see ovelle-host presets)",
                        kExitUsage);
    }
    else
    {
        // The loop stops at the first preset whose name is exactly which, so with duplicate names
        // the lowest slot wins.
        for (int32_t i = 0; i < presets->PresetCount() && slot < 0; ++i)
            if (presets->PresetNameAt(i) == which)
                slot = i;
        if (slot < 0)
            return Fail(error, "--preset " + which + ": no preset has that name (see ovelle-host presets)", kExitUsage);
    }
    if (!presets->RecallPreset(int32_t(slot)))
        return Fail(error, "--preset " + which + ": the instance refused it", kExitFailure);
    return kExitOk;
}

int ApplyStateFile(AAX_CEffectParameters& params, const std::string& path, std::string* error)
{
    std::vector<uint8_t> data;
    if (!ReadStateFile(path, &data, error))
        return kExitFailure;
    const AAX_CTypeID id = ChunkId(params, error);
    if (!id)
        return kExitFailure;
    // The record is a header of AAX_kChunkDataOffset bytes followed by the file's bytes. Its size
    // and id are written into the header before the data is copied in.
    std::vector<uint8_t> record(AAX_kChunkDataOffset + data.size(), 0);
    AAX_SetChunkDataSize(record.data(), int32_t(data.size()));
    AAX_SetChunkId(record.data(), id);
    if (!data.empty())
        std::memcpy(AAX_ChunkData(record.data()), data.data(), data.size());
    const AAX_Result r = params.ApplyStateChunk(id, record.data(), uint32_t(record.size()));
    if (r != AAX_SUCCESS)
        return Fail(error, path + ": the instance refused the state (code " + std::to_string(r) + ")", kExitFailure);
    return kExitOk;
}

int LoadProgramFile(AAX_CEffectParameters& params, const std::string& path, std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return kExitFailure;
    // The kit says why: a folder, no permission, not a regular file, not a program file of
    // this plug-in, too short.
    std::string why;
    // An empty why from the kit gets a generic message naming the path.
    if (!presets->LoadProgramFrom(path.c_str(), &why))
        return Fail(error, why.empty() ? path + ": not a program file of this plug-in" : why, kExitFailure);
    return kExitOk;
}

int ResolveSetting(const AAX_CEffectParameters& params, const std::string& key, const std::string& value,
                   std::string* id, double* normalized, std::string* error)
{
    // A key that is a parameter identifier takes a raw normalized value. The whole text must parse
    // as a number from 0 to 1, so "0.25" passes while "0.25dB", "1.5" and "nan" are refused.
    if (const AAX_IParameter* p = params.GetParameterByID(key.c_str()))
    {
        errno = 0;
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        if (value.empty() || errno != 0 || *end != '\0' || !(n >= 0.0 && n <= 1.0))
            return Fail(error, "--set " + key + ": '" + value + "' is not a number from 0 to 1", kExitUsage);
        *id = p->Identifier();
        *normalized = n;
        return kExitOk;
    }
    // By name: exactly, or without the blanks some names end in.
    const AAX_IParameter* found = nullptr;
    // A name matches exactly or after trimming both sides' blanks; the first parameter to match
    // wins.
    const std::string wanted = AAX_TrimBlanks(key);
    for (int32_t i = 0; i < params.GetNumberOfParameters() && !found; ++i)
    {
        const AAX_IParameter* p = params.GetParameter(i);
        if (p && (p->Name() == key || AAX_TrimBlanks(p->Name()) == wanted))
            found = p;
    }
    if (!found)
        return Fail(error,
                    "--set " + key + ": no parameter has the identifier or name '" + key + "' (see ovelle-host params)",
                    kExitUsage);
    double n = 0.0;
    // A key given by name takes a value in the parameter's own text form. If the text cannot be
    // parsed, the message lists what the parameter accepts.
    if (!found->GetNormalizedValueFromString(value, &n))
        return Fail(error,
                    "--set " + key + ": '" + value + "' is not a value of " + AAX_TrimBlanks(found->Name()) + "; " +
                        AcceptedValues(*found),
                    kExitUsage);
    *id = found->Identifier();
    *normalized = n;
    return kExitOk;
}

int StateFileBytes(AAX_CEffectParameters& params, const std::string& path, std::vector<uint8_t>* bytes,
                   std::string* error)
{
    const AAX_CTypeID id = ChunkId(params, error);
    if (!id)
        return kExitFailure;
    uint32_t size = 0;
    // Sizes over kMaxStateFileSize are refused, because ReadStateFile would not read a file that
    // large back.
    if (params.StateChunkSize(id, &size) != AAX_SUCCESS || size > kMaxStateFileSize)
        return Fail(error, "cannot write " + path + ": the instance gave no state", kExitFailure);
    std::vector<uint8_t> record(AAX_kChunkDataOffset + size, 0);
    AAX_SetChunkId(record.data(), id);
    if (params.CopyStateChunk(id, record.data(), uint32_t(record.size())) != AAX_SUCCESS)
        return Fail(error, "cannot write " + path + ": the instance gave no state", kExitFailure);
    // The size the instance wrote into the header must lie in 0..size, so the copy below stays
    // inside record.
    const int32_t held = AAX_ChunkDataSize(record.data());
    if (held < 0 || uint32_t(held) > size)
        return Fail(error, "cannot write " + path + ": the instance gave no state", kExitFailure);
    // Only the data after the header is kept; ApplyStateFile rebuilds the header when the file is
    // read back.
    bytes->assign(AAX_ChunkData(record.data()), AAX_ChunkData(record.data()) + held);
    return kExitOk;
}

int ProgramFileBytes(AAX_CEffectParameters& params, const std::string& path, std::vector<uint8_t>* bytes,
                     std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return kExitFailure;
    // Any failure of the kit here is reported as a lack of memory.
    if (!presets->ProgramFileBytes(bytes))
        return Fail(error, "cannot write " + path + ": not enough memory", kExitFailure);
    return kExitOk;
}

int PrintPresets(AAX_CEffectParameters& params, bool json, std::string* error)
{
    AAX_IStandInPresets* presets = Presets(params, error);
    if (!presets)
        return kExitFailure;
    const int32_t current = presets->CurrentPreset();
    if (json)
    {
        std::string out = "[";
        // One object per slot in order, e.g. [{"slot":0,"name":"Init","current":true}]; at most
        // the current slot is marked true.
        for (int32_t i = 0; i < presets->PresetCount(); ++i)
            out += std::string(i ? "," : "") + "{\"slot\":" + std::to_string(i) +
                   ",\"name\":" + JsonText(presets->PresetNameAt(i)) +
                   ",\"current\":" + (i == current ? "true" : "false") + "}";
        std::printf("%s]\n", out.c_str());
        return kExitOk;
    }
    // Slot numbers are right-aligned in 4 columns and names padded to 32, with a star marking the
    // current preset.
    std::printf("%4s  %-32s %s\n", "slot", "name", "current");
    for (int32_t i = 0; i < presets->PresetCount(); ++i)
        std::printf("%4d  %-32s %s\n", i, presets->PresetNameAt(i).c_str(), i == current ? "*" : "");
    return kExitOk;
}

} // namespace ovelle
