/*
 * Parses the ovelle-host command line and runs one of six commands: describe, params and presets
 * inspect a loaded module, while render, editor and demo hand off to functions declared elsewhere.
 * Two tables drive the parser. kCommands lists each command's bit and positional arguments.
 * kOptions lists each option with the set of command bits that accept it and a function that
 * checks its argument and stores it into a ParsedCommand. RunCommand walks argv against these
 * tables, checks the positional count and dispatches, and the same tables produce the usage text.
 * RunHostCommand wraps it, turning a failed flush of standard output or running out of memory into
 * an error message and a nonzero exit code.
 */
#include "host/HostCommand.h"
#include "platform/common/CompilerQuirks.h"

#include "host/HostState.h"
#include "host/ModuleHost.h"
#include "platform/aax/AAX_IParameter.h"
#include "platform/common/OutputFile.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

namespace ovelle
{

namespace
{

// The largest --block value, 65536 frames.
constexpr int kMaxBlock = 1 << 16;
// The upper limit for --tail, one hour of silence.
constexpr double kMaxTailSeconds = 3600.0;

// Prints the message to stderr with the program prefix and hands back the exit code, so callers
// can write return Fail(...); the code defaults to 1.
int Fail(const std::string& message, int code = kExitFailure)
{
    std::fprintf(stderr, "ovelle-host: %s\n", message.c_str());
    return code;
}

// A whole finite number, nothing after it.
bool ParseNumber(const char* text, double* out)
{
    // Null and empty text are refused up front: strtod on an empty string leaves end at the
    // terminator and would pass the checks below with 0.
    if (!text || !*text)
        return false;
    // errno is cleared first so that ERANGE from this call, such as for "1e999", is told apart
    // from an older error.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The end pointer must reach the terminator, so "12x" fails while "1e3" passes as 1000;
    // infinities and NaN are refused too.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// The commands, as bits, so that an option can name the commands that take it.
enum Command : unsigned
{
    // Each command is one bit so that OptionSpec::commands can hold any set of them and a
    // membership test is one AND.
    kDescribe = 1u << 0,
    kParams = 1u << 1,
    kPresets = 1u << 2,
    kRender = 1u << 3,
    kEditor = 1u << 4,
    kDemo = 1u << 5,
    // Used by --module, and by the help text to print "every command" instead of naming all six.
    kEveryCommand = kDescribe | kParams | kPresets | kRender | kEditor | kDemo,
};

struct CommandSpec
{
    const char* name;
    Command bit;
    const char* positional; // what follows the command's name in the usage text
};

// The order here is the order of the usage lines and of the command names in each option's help.
constexpr CommandSpec kCommands[] = {
    {"describe", kDescribe, ""},   {"params", kParams, ""}, {"presets", kPresets, ""},
    {"render", kRender, "IN OUT"}, {"editor", kEditor, ""}, {"demo", kDemo, "DIR"},
};

// What the options set.
struct ParsedCommand
{
    // Filled in place by the option functions; RunCommand later copies the positional IN and OUT
    // into it for render.
    RenderOptions options;
    bool json = false;
    // Set only by --png; the editor command writes a picture when it is nonempty.
    std::string png;
};

// `value` is the option's argument (null when the command line ended before it); returns the
// usage error, or an empty text when the argument is taken.
using ApplyOption = std::string (*)(ParsedCommand& parsed, const char* value);

// Whether an option's argument names a file, and whether the option may be given more than once.
enum class Arg : bool
{
    // kFile makes RunCommand refuse an argument that is itself an option name.
    kValue,
    kFile
};
enum class Repeat : bool
{
    // kOnce makes a second use a usage error; kRepeatable lets each use append, as --set does.
    kOnce,
    kRepeatable
};

struct OptionSpec
{
    const char* name;
    // A set of Command bits; an option given to a command outside this set is reported as unknown.
    unsigned commands;
    const char* argument; // null: a flag
    Arg kind;
    Repeat repeat;
    const char* help;
    // Called once per use, with the following argv entry as value when argument is set and null
    // for a flag.
    ApplyOption apply;
};

// Gives ", not 'x'" for a present argument, so an error about a missing argument ends without a
// quoted value.
std::string NotText(const char* value)
{
    return value ? std::string(", not '") + value + "'" : std::string();
}

// Shared by the file options: refuses a missing or empty argument with "<option> needs a file",
// else stores it in the slot.
std::string FileSlot(const char* option, const char* value, std::string* slot)
{
    if (!value || !*value)
        return std::string(option) + " needs a file";
    *slot = value;
    return {};
}

// The order here sets the order of options in the synopsis and the help; RunCommand scans it for
// each argument.
const OptionSpec kOptions[] = {
    {"--json", kDescribe | kPresets, nullptr, Arg::kValue, Repeat::kOnce, "print JSON in place of the table",
     [](ParsedCommand& p, const char*) -> std::string
     {
         // A flag: its value is always null because argument is null.
         p.json = true;
         return {};
     }},
    {"--block", kRender, "N", Arg::kValue, Repeat::kOnce, "frames per block, 1 to 65536 (default 512)",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         double n = 0;
         // The floor test refuses fractions such as "512.5", while "1e3" passes ParseNumber and
         // becomes 1000 frames.
         if (!v || !ParseNumber(v, &n) || n < 1 || n > kMaxBlock || n != std::floor(n))
             return "--block needs a whole number of frames from 1 to " + std::to_string(kMaxBlock) + NotText(v);
         p.options.block = int(n);
         return {};
     }},
    {"--tempo", kRender, "BPM", Arg::kValue, Repeat::kOnce, "the host tempo (default 120)",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         // ParseNumber writes the tempo straight into the options; a refused value is never used,
         // because RunCommand returns as soon as any option gives an error.
         if (!v || !ParseNumber(v, &p.options.tempo) || p.options.tempo <= 0.0 || p.options.tempo > 1000.0)
             return "--tempo needs beats per minute above 0 and up to 1000" + NotText(v);
         return {};
     }},
    {"--play-from", kRender, "QN", Arg::kValue, Repeat::kOnce,
     "play from this song position in quarter notes, after one stopped block of silence (default: stopped)",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         if (!v || !ParseNumber(v, &p.options.playFrom) || p.options.playFrom < 0.0 || p.options.playFrom > 1.0e9)
             return "--play-from needs a song position of 0 or more quarter notes" + NotText(v);
         // Giving a position is what switches playing on; without this option the render runs
         // stopped.
         p.options.play = true;
         return {};
     }},
    {"--preset", kRender | kEditor, "N|NAME", Arg::kValue, Repeat::kOnce,
     "recall a preset by slot or name (see presets)",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         if (!v || !*v)
             return "--preset needs a number or a name";
         // Kept as text; whether it is a slot number or a name is not decided here.
         p.options.preset = v;
         return {};
     }},
    {"--state-in", kRender | kEditor, "FILE", Arg::kFile, Repeat::kOnce, "set the state a --state-out wrote",
     [](ParsedCommand& p, const char* v) { return FileSlot("--state-in", v, &p.options.stateIn); }},
    {"--fxp-in", kRender, "FILE", Arg::kFile, Repeat::kOnce, "load a program file",
     [](ParsedCommand& p, const char* v) { return FileSlot("--fxp-in", v, &p.options.fxpIn); }},
    {"--set", kRender | kEditor, "ID=NORM|NAME=TEXT", Arg::kValue, Repeat::kRepeatable,
     "set a parameter by identifier and normalised value, or by name and text (see params); repeatable",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         if (!v)
             return "--set needs ID=NORM or NAME=TEXT";
         const std::string text = v;
         // Only the first '=' splits, so "Gain=1=2" gives the key "Gain" and the value "1=2"; the
         // key may not be empty but the value may.
         const size_t eq = text.find('=');
         if (eq == std::string::npos || eq == 0)
             return "--set needs ID=NORM or NAME=TEXT, not '" + text + "'";
         // Each use appends, keeping the pairs in command-line order.
         p.options.sets.emplace_back(text.substr(0, eq), text.substr(eq + 1));
         return {};
     }},
    {"--bypass", kRender, nullptr, Arg::kValue, Repeat::kOnce, "turn the master bypass on",
     [](ParsedCommand& p, const char*) -> std::string
     {
         p.options.bypass = true;
         return {};
     }},
    {"--tail", kRender, "SECONDS", Arg::kValue, Repeat::kOnce, "render this much silence after IN (default 0)",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         // Same pattern as --tempo; 0 is allowed, so --tail 0 adds no silence.
         if (!v || !ParseNumber(v, &p.options.tailSeconds) || p.options.tailSeconds < 0.0 ||
             p.options.tailSeconds > kMaxTailSeconds)
             return "--tail needs seconds from 0 to " + std::to_string(int(kMaxTailSeconds)) + NotText(v);
         return {};
     }},
    {"--png", kEditor, "OUT.png", Arg::kFile, Repeat::kOnce,
     "write the editor's first frame as a picture in place of the window",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         if (!v || !*v)
             return "--png needs a file name";
         p.png = v;
         return {};
     }},
    {"--input", kEditor, "FILE", Arg::kFile, Repeat::kOnce,
     "play an audio file through the instance (looped in the window)",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         if (!v || !*v)
             return "--input needs an audio file";
         p.options.input = v;
         return {};
     }},
    {"--state-out", kRender | kEditor, "FILE", Arg::kFile, Repeat::kOnce, "write the state at the end",
     [](ParsedCommand& p, const char* v) { return FileSlot("--state-out", v, &p.options.stateOut); }},
    {"--fxp-out", kRender, "FILE", Arg::kFile, Repeat::kOnce, "write a program file at the end",
     [](ParsedCommand& p, const char* v) { return FileSlot("--fxp-out", v, &p.options.fxpOut); }},
    {"--module", kEveryCommand, "PATH", Arg::kFile, Repeat::kOnce, "the module to load (default: next to ovelle-host)",
     [](ParsedCommand& p, const char* v) -> std::string
     {
         // Only a missing argument is refused here.
         if (!v)
             return "--module needs a path";
         p.options.module = v;
         return {};
     }},
};

// Matches against every option name, whichever commands take it.
bool IsOptionName(const char* text)
{
    return std::any_of(std::begin(kOptions), std::end(kOptions),
                       [&](const OptionSpec& o) { return std::strcmp(o.name, text) == 0; });
}

// One synopsis line per command, wrapped under its first option; with `options`, each option's
// help after them.
std::string UsageText(bool options)
{
    // Both the synopsis and the option help wrap to stay within 100 columns.
    constexpr size_t kWidth = 100;
    std::string text;
    for (const CommandSpec& c : kCommands)
    {
        // The first line starts with "usage: " and later ones with seven spaces, so every
        // "ovelle-host" lines up.
        std::string line = std::string(text.empty() ? "usage: " : "       ") + "ovelle-host " + c.name;
        if (*c.positional)
            line += std::string(" ") + c.positional;
        // The column of the first option; wrapped options start there too, since the break adds
        // indent - 1 spaces and the item then adds one more.
        const size_t indent = line.size() + 1;
        for (const OptionSpec& o : kOptions)
        {
            if (!(o.commands & c.bit))
                continue;
            std::string item = std::string("[") + o.name + (o.argument ? std::string(" ") + o.argument : "") + "]";
            if (o.repeat == Repeat::kRepeatable)
                item += "...";
            // The column is measured from the last break, because the line may already hold
            // wrapped rows.
            const size_t lastBreak = line.rfind('\n');
            const size_t column = line.size() - (lastBreak == std::string::npos ? 0 : lastBreak + 1);
            // Example: at column 95, an item of 10 characters would reach 106, so it goes on a new
            // row.
            if (column + 1 + item.size() > kWidth)
                OVELLE_GCC_FALSE_ALARMS_OFF
            line += "\n" + std::string(indent - 1, ' ');
            OVELLE_GCC_FALSE_ALARMS_ON
            line += " " + item;
        }
        text += line + "\n";
    }
    if (options)
    {
        text += "options:\n";
        // Option names and arguments fill the first 28 columns; help text starts at column 28.
        constexpr size_t kHelpColumn = 28;
        for (const OptionSpec& o : kOptions)
        {
            std::string commands;
            for (const CommandSpec& c : kCommands)
                if (o.commands & c.bit)
                    commands += std::string(commands.empty() ? "" : ", ") + c.name;
            std::string line = std::string("  ") + o.name + (o.argument ? std::string(" ") + o.argument : "");
            // A name at least as long as the column gets a line of its own, and its help starts at
            // column 28 on the next line.
            line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                              : "\n" + std::string(kHelpColumn, ' ');
            // The help begins with the commands that take the option, e.g. "(render, editor)".
            std::istringstream words("(" + (o.commands == kEveryCommand ? std::string("every command") : commands) +
                                     ") " + o.help);
            size_t column = kHelpColumn;
            bool first = true;
            for (std::string word; words >> word; first = false)
            {
                // The first word never breaks a line, even if it runs past the width, so every row
                // holds at least one word.
                if (!first && column + 1 + word.size() > kWidth)
                {
                    line += "\n" + std::string(kHelpColumn, ' ');
                    column = kHelpColumn;
                }
                else if (!first)
                {
                    line += " ";
                    ++column;
                }
                line += word;
                column += word.size();
            }
            text += line + "\n";
        }
    }
    return text;
}

// A usage error: one line, exit 2.
int Usage(const std::string& message)
{
    // Prints only the synopsis, without the option help, after the message.
    std::fprintf(stderr, "ovelle-host: %s\n%s", message.c_str(), UsageText(false).c_str());
    return kExitUsage;
}

// Reads the four bytes from most to least significant; bytes outside printable ASCII, 32 to 126,
// become '?', so the result is always four printable characters.
std::string FourCC(uint32_t code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = char((code >> shift) & 0xff);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::string Hex(uint32_t v)
{
    char buf[16];
    // Always eight uppercase hex digits after "0x", e.g. 255 gives "0x000000FF".
    std::snprintf(buf, sizeof buf, "0x%08" PRIX32, v);
    return buf;
}

template <typename T, typename F>
std::string JsonList(const std::vector<T>& items, F each)
{
    // Gives "[]" for an empty vector; each turns one element into its JSON text.
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i)
            out += ",";
        out += each(items[i]);
    }
    return out + "]";
}

std::string VersionText(uint32_t v)
{
    // Reads the low three bytes as dot-separated numbers, e.g. 0x00010203 gives "1.2.3"; the top
    // byte is ignored.
    return std::to_string((v >> 16) & 0xff) + "." + std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff);
}

// Loads and registers the module; on failure prints the reason and gives the exit code.
std::unique_ptr<Module> LoadRegistered(const std::string& path, int* code)
{
    std::string error;
    auto module = Module::LoadRegistered(path, &error);
    *code = module ? kExitOk : Fail(error);
    return module;
}

std::string FieldText(const AAX_RecordedField& f)
{
    // Extra detail only for private data, MIDI node and meter fields; other kinds show index and
    // kind name alone.
    std::string s = std::to_string(f.index) + " " + AAX_FieldKindName(f.kind);
    switch (f.kind)
    {
    case AAX_RecordedField::Kind::PrivateData: s += " (" + std::to_string(f.size) + " bytes)"; break;
    case AAX_RecordedField::Kind::MidiNode:
        s += " (kind " + std::to_string(f.nodeKind) + " \"" + f.name + "\" channels " + Hex(f.channelMask) + ")";
        break;
    case AAX_RecordedField::Kind::Meters: s += " (" + std::to_string(f.meterIds.size()) + ")"; break;
    default: break;
    }
    return s;
}

std::string FieldJson(const AAX_RecordedField& f)
{
    std::string s = "{\"index\":" + std::to_string(f.index) + ",\"kind\":" + JsonText(AAX_FieldKindName(f.kind));
    if (f.kind == AAX_RecordedField::Kind::PrivateData)
        s += ",\"size\":" + std::to_string(f.size) + ",\"options\":" + std::to_string(f.options);
    if (f.kind == AAX_RecordedField::Kind::MidiNode)
        s += ",\"nodeKind\":" + std::to_string(f.nodeKind) + ",\"name\":" + JsonText(f.name) +
             ",\"channelMask\":" + std::to_string(f.channelMask);
    if (f.kind == AAX_RecordedField::Kind::Meters)
        s += ",\"meters\":" + std::to_string(f.meterIds.size());
    return s + "}";
}

// Appends printf-formatted text.
__attribute__((format(printf, 2, 3))) void Say(std::string* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char small[512];
    va_list again;
    va_copy(again, args);
    // This call uses up args, so the copy made just before is what the second pass reads.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // Most lines fit the 512-byte buffer. If not, n is the full length, e.g. 600, and the second
    // pass formats into 601 bytes, the extra one for the terminator. A negative n appends nothing.
    if (n >= 0 && size_t(n) < sizeof small)
    {
        text->append(small, size_t(n));
    }
    else if (n > 0)
    {
        std::string big(size_t(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        text->append(big.data(), size_t(n));
    }
    va_end(again);
}

int Describe(const std::string& modulePath, bool json)
{
    int code = kExitOk;
    // LoadRegistered has already reported why loading failed.
    auto module = LoadRegistered(modulePath, &code);
    if (!module)
        return code;
    const AAX_CRecordingCollection& c = *module->Collection();
    // Either the text or the JSON, never both: each is meant to be read whole.
    std::string text;
    uint64_t sdk = 0;
    // The version is split below into its high and low 32 bits, shown as two dot-separated
    // numbers.
    module->Entry().getSDKVersion(&sdk);

    Say(&text, "module      %s\n", module->Path().c_str());
    Say(&text, "sdk version %" PRIu64 ".%" PRIu64 "\n", sdk >> 32, sdk & 0xffffffffu);
    std::string bundles, makers;
    for (const auto& n : c.BundleNames())
        bundles += (bundles.empty() ? "" : ", ") + n;
    for (const auto& n : c.MakerNames())
        makers += (makers.empty() ? "" : ", ") + n;
    // A missing bundle version shows as "0.0.0 (0)".
    Say(&text, "package     %s, version %s (%u)\n", bundles.c_str(), VersionText(c.BundleVersion().value_or(0)).c_str(),
        c.BundleVersion().value_or(0));
    Say(&text, "makers      %s\n", makers.c_str());

    std::string effectsJson;
    for (const auto& [id, effect] : c.Effects())
    {
        std::string names, factories;
        for (const auto& n : effect->Names())
            names += (names.empty() ? "" : ", ") + n;
        // A factory identifier is labelled when it equals the parameters or editor factory
        // constant.
        for (const auto& [fid, f] : effect->Factories())
            factories += (factories.empty() ? "" : ", ") + std::to_string(fid) +
                         (fid == AAX_kFactoryParameters ? " (parameters object)"
                          : fid == AAX_kFactoryGUI      ? " (editor)"
                                                        : "");
        Say(&text, "effect      %s\n", id.c_str());
        Say(&text, "  names     %s\n", names.c_str());
        Say(&text, "  category  %u\n", effect->Category().value_or(0));
        Say(&text, "  factories %s\n", factories.c_str());

        std::string componentsJson;
        // Components are numbered from 0 in the order the effect lists them.
        int number = 0;
        for (const AAX_CRecordingComponent* comp : effect->Components())
        {
            const AAX_CRecordingPropertyMap* map = comp->RenderProperties();
            // A component without render properties, or a property it lacks, reads as 0.
            auto prop = [&](AAX_CPropertyID pid) { return map ? map->Find(pid).value_or(0) : 0u; };
            const uint32_t in = prop(AAX_kPropertyInputStemFormat), out = prop(AAX_kPropertyOutputStemFormat);
            Say(&text,
                "  component %d: %d-%d, stems in %s out %s, native type '%s', AudioSuite type '%s', "
                "maker '%s', product '%s'\n",
                number++, AAX_STEM_FORMAT_CHANNEL_COUNT(in), AAX_STEM_FORMAT_CHANNEL_COUNT(out), Hex(in).c_str(),
                Hex(out).c_str(), FourCC(prop(AAX_kPropertyNativeTypeCode)).c_str(),
                FourCC(prop(AAX_kPropertyAudioSuiteTypeCode)).c_str(), FourCC(prop(AAX_kPropertyMakerCode)).c_str(),
                FourCC(prop(AAX_kPropertyProductCode)).c_str());
            for (const AAX_RecordedField& f : comp->Fields())
                Say(&text, "    field %s\n", FieldText(f).c_str());
            std::string props;
            OVELLE_GCC_FALSE_ALARMS_OFF
            if (map)
                for (const auto& [pid, v] : map->Properties())
                    props += (props.empty() ? "" : " ") + std::to_string(pid) + "=" + Hex(v);
            OVELLE_GCC_FALSE_ALARMS_ON
            Say(&text, "    properties %s\n", props.c_str());
            Say(&text, "    render callback %s\n", comp->RenderCallback() ? "set" : "missing");

            // The comma goes before each component after the first, so the list needs no trimming.
            if (!componentsJson.empty())
                componentsJson += ",";
            OVELLE_GCC_FALSE_ALARMS_OFF
            componentsJson +=
                "{\"fields\":" + JsonList(comp->Fields(), FieldJson) + ",\"properties\":" +
                (map ? JsonList(map->Properties(), [](const auto& p)
                                { return "[" + std::to_string(p.first) + "," + std::to_string(p.second) + "]"; })
                     : std::string("[]")) +
                ",\"render\":" + (comp->RenderCallback() ? "true" : "false") + "}";
            OVELLE_GCC_FALSE_ALARMS_ON
        }
        if (!effectsJson.empty())
            effectsJson += ",";
        effectsJson += "{\"id\":" + JsonText(id) + ",\"names\":" + JsonList(effect->Names(), JsonText) +
                       ",\"category\":" + std::to_string(effect->Category().value_or(0)) + ",\"factories\":" +
                       JsonList(effect->Factories(), [](const auto& f) { return std::to_string(f.first); }) +
                       ",\"components\":[" + componentsJson + "]}";
    }
    // The text and the JSON were both built above; only one is printed.
    if (!json)
    {
        std::fputs(text.c_str(), stdout);
        return kExitOk;
    }
    // The SDK version is the raw 64-bit number here, not the split form of the text.
    const std::string all = "{\"module\":" + JsonText(module->Path()) + ",\"sdkVersion\":" + std::to_string(sdk) +
                            ",\"bundleNames\":" + JsonList(c.BundleNames(), JsonText) +
                            ",\"makerNames\":" + JsonList(c.MakerNames(), JsonText) +
                            ",\"version\":" + std::to_string(c.BundleVersion().value_or(0)) + ",\"effects\":[" +
                            effectsJson + "]}";
    std::printf("%s\n", all.c_str());
    return kExitOk;
}

std::string Number(double v)
{
    char buf[32];
    // Ten significant digits; large values switch to exponent form, e.g. 1e12 prints as "1e+12".
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

int Params(const std::string& modulePath)
{
    int code = kExitOk;
    auto module = LoadRegistered(modulePath, &code);
    if (!module)
        return code;
    std::string error;
    // The instance is created with the fixed arguments 2 and 48000.0, as in Presets, only to read
    // its parameters.
    auto inst = CreateInstance(*module, 2, 48000.0, &error);
    if (!inst)
        return Fail(error);

    AAX_CEffectParameters& p = inst->Parameters();
    // The header widths match the row format below.
    std::printf("%-14s %-24s %-18s %-24s %12s %12s %6s  %s\n", "identifier", "name", "kind", "range", "default",
                "normalised", "steps", "default text");
    for (int32_t i = 0; i < p.GetNumberOfParameters(); ++i)
    {
        const AAX_IParameter* q = p.GetParameter(i);
        // An index with no parameter object is skipped, not printed as a blank row.
        if (!q)
            continue;
        const char* value = q->ValueType() == AAX_EParameterValueType::Bool  ? "bool"
                            : q->ValueType() == AAX_EParameterValueType::Int ? "int"
                                                                             : "double";
        const std::string kind =
            std::string(value) + (q->GetType() == AAX_EParameterType::Discrete ? " stepped" : " continuous");
        std::string range = Number(q->MinimumAsDouble()) + " .. " + Number(q->MaximumAsDouble());
        if (!q->Unit().empty())
            range += " " + q->Unit();
        std::string text;
        // The default text comes from the parameter's own conversion of its normalised default.
        q->GetValueStringFromNormalized(q->GetNormalizedDefaultValue(), &text);
        std::printf("%-14s %-24s %-18s %-24s %12s %12s %6u  %s\n", JsonText(q->Identifier()).c_str(),
                    JsonText(q->Name()).c_str(), kind.c_str(), range.c_str(), Number(q->DefaultAsDouble()).c_str(),
                    Number(q->GetNormalizedDefaultValue()).c_str(), q->GetNumberOfSteps(), JsonText(text).c_str());
    }
    return kExitOk;
}

int Presets(const std::string& modulePath, bool json)
{
    int code = kExitOk;
    auto module = LoadRegistered(modulePath, &code);
    if (!module)
        return code;
    std::string error;
    auto inst = CreateInstance(*module, 2, 48000.0, &error);
    if (!inst)
        return Fail(error);
    // PrintPresets returns an exit code; a nonzero one keeps its value while its error is printed.
    code = PrintPresets(inst->Parameters(), json, &error);
    return code == kExitOk ? code : Fail(error, code);
}

int RunCommand(int argc, char** argv)
{
    // argv[1] is always the command; options and arguments come after it.
    if (argc < 2)
        return Usage("no command");
    const std::string command = argv[1];
    // Help goes to stdout with the option list and exits 0, unlike a usage error.
    if (command == "-h" || command == "--help" || command == "help")
    {
        std::printf("%s", UsageText(true).c_str());
        return kExitOk;
    }
    const CommandSpec* spec = nullptr;
    for (const CommandSpec& c : kCommands)
        if (command == c.name)
            spec = &c;
    if (!spec)
        return Usage("unknown command " + command);

    std::vector<std::string> positional;
    std::vector<const OptionSpec*> given;
    ParsedCommand parsed;
    // Options and positional arguments may be interleaved in any order after the command.
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const OptionSpec* option = nullptr;
        // An option known only to another command is not matched here and falls through to the
        // unknown-option error below.
        for (const OptionSpec& o : kOptions)
            if (arg == o.name && (o.commands & spec->bit))
                option = &o;
        if (option)
        {
            // A second value would silently replace the first.
            if (option->repeat == Repeat::kOnce && std::find(given.begin(), given.end(), option) != given.end())
                return Usage(std::string(option->name) + " is given twice" +
                             (option->argument ? "; it takes one value" : "; give it once"));
            // Remembers each table entry used, for the given-twice check above.
            given.push_back(option);
            // The next argv entry is taken as the value even if it starts with '-', so "--tempo
            // -3" reaches the tempo check and is refused for its range; a value missing at the end
            // of argv is passed as null.
            const char* value = option->argument ? (i + 1 < argc ? argv[++i] : nullptr) : nullptr;
            // "--state-out --bypass": the file's name was forgotten, and --bypass would be lost.
            if (value && option->kind == Arg::kFile && IsOptionName(value))
                return Usage(std::string(option->name) + " needs " + option->argument + ", not the option " + value +
                             " (a file of that name is ./" + value + ")");
            if (const std::string error = option->apply(parsed, value); !error.empty())
                return Usage(error);
        }
        else if (arg.size() > 1 && arg[0] == '-' && arg != "-")
        {
            return Usage("unknown option " + arg + " for " + command);
        }
        else
        {
            // Any other text, including a lone "-", is positional.
            positional.push_back(arg);
        }
    }
    RenderOptions& o = parsed.options;
    const bool json = parsed.json;
    const std::string& png = parsed.png;

    // These three commands take no positional arguments; params accepts only --module, so it never
    // sees --json.
    if (spec->bit & (kDescribe | kParams | kPresets))
    {
        if (!positional.empty())
            return Usage("unexpected argument " + positional.front());
        if (spec->bit == kPresets)
            return Presets(o.module, json);
        return spec->bit == kDescribe ? Describe(o.module, json) : Params(o.module);
    }
    if (spec->bit == kRender)
    {
        if (positional.size() != 2)
            return Usage("render needs IN and OUT");
        o.input = positional[0];
        o.output = positional[1];
        // Progress output is turned on only when stderr is a terminal.
        o.progress = isatty(2) != 0;
        std::string error;
        // Output paths are checked before any rendering starts; a usage-class problem reprints the
        // synopsis, while others print just the reason.
        if (const int code = CheckOutputs(o, &error); code != kExitOk)
            return code == kExitUsage ? Usage(error) : Fail(error, code);
        // A reader that goes away is an error to report, not a reason to die silently.
        signal(SIGPIPE, SIG_IGN);
        RenderSummary summary;
        const int code = RenderFile(o, &error, &summary);
        if (code != kExitOk)
            return code == kExitUsage ? Usage(error) : Fail(error, code);
        // A short input still exits 0; the warning gives both frame counts from the summary.
        if (summary.framesMissing > 0)
            std::fprintf(stderr,
                         "ovelle-host: warning: %s ends early: its header promises %lld more frames than the "
                         "%lld it holds; rendered what is there\n",
                         o.input.c_str(), summary.framesMissing, summary.framesIn);
        return kExitOk;
    }
    if (spec->bit == kEditor)
    {
        if (!positional.empty())
            return Usage("unexpected argument " + positional.front());
        // --state-out is refused together with --png.
        if (!png.empty() && !o.stateOut.empty())
            return Usage("--state-out goes with the editor window, not with --png");
        std::string error;
        // Checks the --input path against the --png and --state-out paths given.
        if (CheckInputIsNoOutput(o.input, {{"--png", &png}, {"--state-out", &o.stateOut}}, &error) != kExitOk)
            return Usage(error);
        // Without --png the window runs; with it, one frame is written to the file.
        const int code = png.empty() ? RunEditorWindow(o, &error) : WriteEditorPng(o, png, &error);
        // The window may have said its ending already.
        if (code != kExitOk && !error.empty())
            return code == kExitUsage ? Usage(error) : Fail(error, code);
        return code;
    }
    // Demo is the only command left, and it needs exactly one directory.
    if (positional.size() != 1)
        return Usage("demo needs DIR");
    return RunDemo(positional[0], o.module);
}

// What was printed but could not be written is a failure, never an exit 0 with the output lost
// (a full disk, /dev/full, a closed descriptor): stdio holds the unwritten bytes, so the flush
// tries them again and tells why.
int CheckStandardOutput(int code)
{
    // errno is cleared so that the value read after fflush belongs to it.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    int why = errno;
    // ferror also catches a write error from earlier output that fflush alone would not report
    // again.
    if (flushed && !std::ferror(stdout))
        return code;
    // stdio may have dropped what it could not write, and the reason with it (standard output not
    // open for writing): an empty write asks the descriptor again.
    if (why == 0 && write(1, "", 0) < 0)
        why = errno;
    // With no errno from either attempt, the message falls back to a generic reason.
    std::fprintf(stderr, "ovelle-host: cannot write standard output: %s\n",
                 why != 0 ? std::strerror(why) : "a write failed");
    // A successful run becomes exit 1; an earlier nonzero code is kept.
    return code == kExitOk ? kExitFailure : code;
}

} // namespace

int RunHostCommand(int argc, char** argv)
{
    // Comparing this count after an allocation failure tells whether any output was already
    // written.
    const unsigned long writesBefore = OutputWrites();
    try
    {
        // The flush check runs only when the command returns normally, not on the out-of-memory
        // path.
        return CheckStandardOutput(RunCommand(argc, argv));
    }
    catch (const std::bad_alloc&)
    {
        // The outputs went with the stack: nothing half-written is left, and none was put in
        // place unless one was already written.
        std::fputs(OutputWrites() != writesBefore
                       ? "ovelle-host: not enough memory to finish; some outputs were already written\n"
                       : "ovelle-host: not enough memory to finish; nothing was written\n",
                   stderr);
        return kExitFailure;
    }
}

} // namespace ovelle
