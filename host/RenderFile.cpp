#include "host/RenderFile.h"

#include "host/AudioFile.h"
#include "host/HostState.h"
#include "host/ModuleHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ovelle
{

namespace
{

// Where an output named `path` ends up: symlinks followed (also one whose target does not exist
// yet), and a name not yet taken put in its resolved folder.
std::string ResolvedOutputPath(std::string path)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        char buf[PATH_MAX];
        if (realpath(path.c_str(), buf))
            return buf;
        struct stat st
        {
        };
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        {
            const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
            if (n <= 0)
                return path;
            const std::string target(buf, size_t(n));
            path = target[0] == '/' ? target : dir + "/" + target;
            continue;
        }
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty() || name == "." || name == ".." || !realpath(dir.c_str(), buf))
            return path;
        return std::string(buf) + (std::string(buf) == "/" ? "" : "/") + name;
    }
    return path;
}

// Whether two outputs would write one file: the same path once resolved, or the same existing
// file under two names.
bool SameOutputFile(const std::string& a, const std::string& b)
{
    if (ResolvedOutputPath(a) == ResolvedOutputPath(b))
        return true;
    struct stat sa
    {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

int CheckOutputs(const RenderOptions& o, std::string* error)
{
    const std::pair<const char*, const std::string*> outputs[] = {
        {"OUT", &o.output}, {"--state-out", &o.stateOut}, {"--fxp-out", &o.fxpOut}};
    for (size_t i = 0; i < std::size(outputs); ++i)
        for (size_t j = i + 1; j < std::size(outputs); ++j)
            if (!outputs[i].second->empty() && !outputs[j].second->empty() &&
                SameOutputFile(*outputs[i].second, *outputs[j].second))
            {
                *error = std::string(outputs[i].first) + " and " + outputs[j].first + " name the same file (" +
                         *outputs[j].second + "); give each output its own file";
                return kExitUsage;
            }
    return kExitOk;
}

int ApplyInstanceOptions(const RenderOptions& o, Instance& inst, std::string* error)
{
    // After initialisation and before any --set: the preset, then the state, then the program.
    AAX_CEffectParameters& params = inst.Parameters();
    if (!o.preset.empty())
        if (const int code = RecallPreset(params, o.preset, error); code != kExitOk)
            return code;
    if (!o.stateIn.empty())
        if (const int code = ApplyStateFile(params, o.stateIn, error); code != kExitOk)
            return code;
    if (!o.fxpIn.empty())
        if (const int code = LoadProgramFile(params, o.fxpIn, error); code != kExitOk)
            return code;
    for (const auto& [key, text] : o.sets)
    {
        std::string id;
        double value = 0.0;
        if (const int code = ResolveSetting(params, key, text, &id, &value, error); code != kExitOk)
            return code;
        if (const AAX_Result r = inst.SetParameter(id, value); r != AAX_SUCCESS)
        {
            *error = "--set " + key + ": the instance refused the value (code " + std::to_string(r) + ")";
            return kExitFailure;
        }
    }
    if (o.bypass)
    {
        if (const AAX_Result r = inst.SetBypass(true); r != AAX_SUCCESS)
        {
            *error = "--bypass: the instance has no master bypass (code " + std::to_string(r) + ")";
            return kExitFailure;
        }
    }
    return kExitOk;
}

int RenderFile(const RenderOptions& o, std::string* error, RenderSummary* summary)
{
    AudioReader reader;
    if (!reader.Open(o.input, error))
        return kExitFailure;
    const int channels = reader.Channels();
    if (channels != 1 && channels != 2)
    {
        *error = o.input + ": " + std::to_string(channels) + " channels; only mono and stereo files can be rendered";
        return kExitFailure;
    }
    const int64_t tailFrames = int64_t(std::llround(o.tailSeconds * double(reader.SampleRate())));
    int outputFormat = 0;
    if (!OutputFormatFor(reader.Info().format, channels, reader.Frames() + tailFrames, &outputFormat, error))
    {
        *error = "cannot write " + o.output + ": " + *error;
        return kExitFailure;
    }

    auto module = Module::LoadRegistered(o.module, error);
    if (!module)
        return kExitFailure;
    auto inst = CreateInstance(*module, channels, double(reader.SampleRate()), error);
    if (!inst)
        return kExitFailure;

    if (const int code = ApplyInstanceOptions(o, *inst, error); code != kExitOk)
        return code;

    AAX_CTransport& transport = inst->Transport();
    transport.SetTempo(o.tempo);
    transport.SetPlaying(false);
    transport.SetQuarterNotePosition(0.0);

    AudioWriter writer;
    if (!writer.Open(o.output, outputFormat, channels, reader.SampleRate(), error))
        return kExitFailure;

    const int block = o.block;
    const int64_t expected = reader.Frames() > 0 ? reader.Frames() + tailFrames : 0;
    std::vector<float> interleaved(size_t(block) * size_t(channels));
    std::vector<std::vector<float>> in(size_t(channels), std::vector<float>(size_t(block), 0.0f));
    std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(size_t(block), 0.0f));
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    for (int c = 0; c < channels; ++c)
    {
        inPtrs.push_back(in[size_t(c)].data());
        outPtrs.push_back(out[size_t(c)].data());
    }

    if (o.play)
    {
        // A transport that stood still before play: one silent block, stopped, whose output is
        // dropped, so that the first block of IN is the transport's start, where synced LFOs
        // align to the song position.
        inst->Render(inPtrs.data(), outPtrs.data(), block);
        transport.SetPlaying(true);
        transport.SetQuarterNotePosition(o.playFrom);
    }

    int64_t framesIn = 0, framesOut = 0, tailLeft = tailFrames;
    bool inputDone = false;
    int lastPercent = -1;
    // Only a long render is worth a progress line.
    const bool progress = o.progress && expected > int64_t(reader.SampleRate()) * 10;
    while (!inputDone || tailLeft > 0)
    {
        int64_t got = 0;
        if (!inputDone)
        {
            got = reader.Read(interleaved.data(), block);
            if (got < 0)
            {
                *error = "cannot read " + o.input + " after " + std::to_string(framesIn) + " frames";
                return kExitFailure;
            }
            if (got < block)
                inputDone = true;
            framesIn += got;
        }
        // The rest of a short block is silence: the tail, or padding that is not written.
        const int64_t silence = std::min<int64_t>(block - got, tailLeft);
        tailLeft -= silence;
        const int64_t keep = got + silence;
        if (keep == 0 && inputDone && tailLeft == 0)
            break;
        for (int64_t i = 0; i < block; ++i)
            for (int c = 0; c < channels; ++c)
                in[size_t(c)][size_t(i)] = i < got ? interleaved[size_t(i * channels + c)] : 0.0f;
        // Every block has the same length: a short last block would make the instance reset.
        inst->Render(inPtrs.data(), outPtrs.data(), block);
        if (inst->FailedRenders() > 0)
        {
            *error = "the instance could not process blocks of " + std::to_string(block) +
                     " frames (not enough memory?); nothing was written";
            return kExitFailure;
        }
        for (int64_t i = 0; i < keep; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[size_t(i * channels + c)] = out[size_t(c)][size_t(i)];
        if (!writer.Write(interleaved.data(), keep, error))
            return kExitFailure;
        framesOut += keep;
        if (progress)
        {
            const int percent = int(100 * framesOut / expected);
            if (percent != lastPercent)
            {
                std::fprintf(stderr, "\rovelle-host: rendering %s %3d%%", o.input.c_str(), percent);
                lastPercent = percent;
            }
        }
    }
    if (progress)
        std::fprintf(stderr, "\n");
    // The state files first: a refused one leaves the audio output unwritten too.
    if (!o.stateOut.empty())
        if (const int code = WriteStateFile(inst->Parameters(), o.stateOut, error); code != kExitOk)
            return code;
    if (!o.fxpOut.empty())
        if (const int code = SaveProgramFile(inst->Parameters(), o.fxpOut, error); code != kExitOk)
            return code;
    if (!writer.Commit(error))
        return kExitFailure;
    if (summary)
    {
        summary->channels = channels;
        summary->sampleRate = reader.SampleRate();
        summary->framesIn = framesIn;
        summary->framesOut = framesOut;
        summary->framesMissing = std::max<int64_t>(reader.MissingFrames(), reader.Frames() - framesIn);
    }
    return kExitOk;
}

} // namespace ovelle
