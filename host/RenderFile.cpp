#include "host/RenderFile.h"

#include "host/AudioFile.h"
#include "host/HostState.h"
#include "host/ModuleHost.h"
#include "platform/common/OutputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ovelle
{

int CheckInputIsNoOutput(const std::string& input, std::initializer_list<NamedOutput> outputs, std::string* error)
{
    // Only an input that is there can be lost; a missing one is the reader's to report.
    OutputTarget in;
    std::string unused;
    if (input.empty() || !ResolveOutput(input, &in, &unused) || in.kind == OutputTarget::Kind::NewFile)
        return kExitOk;
    for (const auto& [option, path] : outputs)
    {
        OutputTarget out;
        if (!path->empty() && ResolveOutput(*path, &out, &unused) && SameOutputFile(in, out))
        {
            *error = std::string(option) + " names the audio input (" + *path + "); give it a file of its own";
            return kExitUsage;
        }
    }
    return kExitOk;
}

int CheckOutputs(const RenderOptions& o, std::string* error)
{
    // OUT may be IN: the input is read to its end before OUT is put in place.
    if (const int code = CheckInputIsNoOutput(o.input, {{"--state-out", &o.stateOut}, {"--fxp-out", &o.fxpOut}}, error);
        code != kExitOk)
        return code;
    const std::pair<const char*, const std::string*> outputs[] = {
        {"OUT", &o.output}, {"--state-out", &o.stateOut}, {"--fxp-out", &o.fxpOut}};
    // Which file each names, as the writer will decide it. One the writer would refuse is
    // refused with its reason when it is opened.
    OutputTarget targets[std::size(outputs)];
    bool resolved[std::size(outputs)] = {};
    for (size_t i = 0; i < std::size(outputs); ++i)
    {
        std::string unused;
        resolved[i] = !outputs[i].second->empty() && ResolveOutput(*outputs[i].second, &targets[i], &unused);
    }
    for (size_t i = 0; i < std::size(outputs); ++i)
        for (size_t j = i + 1; j < std::size(outputs); ++j)
            if (resolved[i] && resolved[j] && SameOutputFile(targets[i], targets[j]))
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

namespace
{

// Every output of a render, opened before the work so that one that cannot be written is
// refused at once; a FIFO's reader is waited for only once there is something to give it.
struct RenderOutputs
{
    AudioWriter writer;
    OutputFile stateOut, fxpOut;

    int Open(const RenderOptions& o, const AudioReader& reader, int64_t tailFrames, std::string* error)
    {
        int format = 0;
        if (!OutputFormatFor(reader.Info().format, reader.Channels(), reader.Frames() + tailFrames, &format, error))
        {
            *error = "cannot write " + o.output + ": " + *error;
            return kExitFailure;
        }
        constexpr OutputFile::Reader atCommit = OutputFile::Reader::AtCommit;
        if (!writer.Open(o.output, format, reader.Channels(), reader.SampleRate(), error, atCommit))
            return kExitFailure;
        if (!o.stateOut.empty() && !stateOut.Open(o.stateOut, error, atCommit))
            return kExitFailure;
        if (!o.fxpOut.empty() && !fxpOut.Open(o.fxpOut, error, atCommit))
            return kExitFailure;
        return kExitOk;
    }

    // Every output complete before any is put in place; then all of them together, so that a
    // failure leaves every file as it was.
    int Commit(const RenderOptions& o, AAX_CEffectParameters& params, std::string* error)
    {
        const auto prepare = [&](const std::string& path, OutputFile& file, auto bytesOf)
        {
            std::vector<uint8_t> bytes;
            if (const int code = bytesOf(params, path, &bytes, error); code != kExitOk)
                return code;
            return file.Write(bytes.data(), bytes.size(), error) ? kExitOk : kExitFailure;
        };
        if (!o.stateOut.empty())
            if (const int code = prepare(o.stateOut, stateOut, StateFileBytes); code != kExitOk)
                return code;
        if (!o.fxpOut.empty())
            if (const int code = prepare(o.fxpOut, fxpOut, ProgramFileBytes); code != kExitOk)
                return code;
        if (!writer.Finish(error))
            return kExitFailure;
        OutputFile* const all[] = {&writer.Output(), &stateOut, &fxpOut};
        return CommitOutputs(all, error) ? kExitOk : kExitFailure;
    }
};

// IN through the instance in equal blocks, then the tail, into the writer.
int RenderBlocks(const RenderOptions& o, AudioReader& reader, Instance& inst, int64_t tailFrames, AudioWriter& writer,
                 RenderSummary* counts, std::string* error)
{
    const int channels = reader.Channels();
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

    AAX_CTransport& transport = inst.Transport();
    if (o.play)
    {
        // A transport that stood still before play: one silent block, stopped, whose output is
        // dropped, so that the first block of IN is the transport's start, where synced LFOs
        // align to the song position.
        inst.Render(inPtrs.data(), outPtrs.data(), block);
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
        inst.Render(inPtrs.data(), outPtrs.data(), block);
        if (inst.FailedRenders() > 0)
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
    counts->framesIn = framesIn;
    counts->framesOut = framesOut;
    return kExitOk;
}

} // namespace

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
    RenderOutputs outputs;
    if (const int code = outputs.Open(o, reader, tailFrames, error); code != kExitOk)
        return code;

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

    RenderSummary counts;
    if (const int code = RenderBlocks(o, reader, *inst, tailFrames, outputs.writer, &counts, error); code != kExitOk)
        return code;
    if (const int code = outputs.Commit(o, inst->Parameters(), error); code != kExitOk)
        return code;
    if (summary)
    {
        summary->channels = channels;
        summary->sampleRate = reader.SampleRate();
        summary->framesIn = counts.framesIn;
        summary->framesOut = counts.framesOut;
        summary->framesMissing = std::max<int64_t>(reader.MissingFrames(), reader.Frames() - counts.framesIn);
    }
    return kExitOk;
}

} // namespace ovelle
