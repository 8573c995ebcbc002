// Program file bytes through the reader and the load. A refused file gives a one-line reason and
// changes no value and no preset name; an accepted one leaves every value finite and in range and a valid name, and the
// program it leaves saves and loads back to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/iplug/IPlugProgramFile.h"
#include "platform/iplug/IPlugText.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    BriskoOvellePlus& plug = *host.plug;
    host.Reset();
    plug.ModifyCurrentPreset("Default");

    ProgramFile::Decoded decoded;
    std::string why;
    const bool readable = ProgramFile::Decode(data, size, plug.GetUniqueID(), plug.NParams(), &decoded, &why);
    // A refusal says what is wrong in one line of text.
    FUZZ_CHECK(readable ||
               (!why.empty() && why.find('\n') == std::string::npos && ValidUtf8(why.data(), why.size()) == why));
    if (readable)
    {
        FUZZ_CHECK(decoded.values.size() <= size_t(plug.NParams()));
        FUZZ_CHECK(ValidUtf8(decoded.name.data(), decoded.name.size()) == decoded.name);
    }

    const std::vector<uint8_t> before = host.Saved();
    const std::string nameBefore = plug.PresetName(plug.GetCurrentPresetIdx());
    const bool loaded = plug.LoadProgramData(data, size);
    FUZZ_CHECK(loaded == readable);
    const std::string name = plug.PresetName(plug.GetCurrentPresetIdx());
    if (!loaded)
    {
        FUZZ_CHECK(host.Saved() == before);
        FUZZ_CHECK(name == nameBefore);
        return 0;
    }
    host.CheckValuesInRange();
    FUZZ_CHECK(!name.empty() && name.size() <= 255);
    FUZZ_CHECK(ValidUtf8(name.data(), name.size()) == name);

    const std::vector<uint8_t> first = plug.ProgramFileBytes();
    FUZZ_CHECK(first.size() == 196);
    FUZZ_CHECK(plug.LoadProgramData(first.data(), first.size()));
    FUZZ_CHECK(plug.ProgramFileBytes() == first);
    return 0;
}
