// ovelle-host demo: a short stereo phrase, synthesised here, through the effect at its defaults.
#include "host/AudioFile.h"
#include "host/HostCommand.h"
#include "platform/common/OutputFile.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ovelle
{

namespace
{

// A fixed 4 s of audio at 48 kHz, so the phrase is 192000 frames.
constexpr int kRate = 48000;
constexpr double kSeconds = 4.0;
constexpr double kPi = 3.14159265358979323846;

struct Note
{
    double start;     // seconds
    double frequency; // Hz
    double pan;       // -1 left .. 1 right
};

// Three plucks a second apart, so their echoes land in silence.
constexpr Note kPhrase[] = {{0.0, 220.0, 0.0}, {1.0, 277.18, -0.5}, {2.0, 329.63, 0.5}};
constexpr double kNoteLength = 0.12;

std::vector<float> Phrase()
{
    const size_t frames = size_t(kSeconds * kRate);
    std::vector<float> out(frames * 2, 0.0f);
    for (const Note& n : kPhrase)
    {
        const size_t first = size_t(n.start * kRate);
        const size_t length = size_t(kNoteLength * kRate);
        // Constant-power pan. Example: pan 0 gives about 0.707 on each side; pan -0.5 gives 0.866
        // left and 0.5 right.
        const double left = std::sqrt(0.5 * (1.0 - n.pan)), right = std::sqrt(0.5 * (1.0 + n.pan));
        for (size_t i = 0; i < length && first + i < frames; ++i)
        {
            const double t = double(i) / kRate;
            // A 1 ms linear rise and a 10 ms fall before the note ends, over a 40 ms decay.
            const double attack = std::min(1.0, t / 0.001);
            const double release = std::min(1.0, (kNoteLength - t) / 0.01);
            const double env = attack * release * std::exp(-t / 0.04);
            const double w = 2.0 * kPi * n.frequency * t;
            // Dividing by 1.75, the sum of the partials' weights, keeps the peak within 0.5.
            const double x = 0.5 * env * (std::sin(w) + 0.5 * std::sin(2.0 * w) + 0.25 * std::sin(3.0 * w)) / 1.75;
            out[(first + i) * 2] += float(x * left);
            out[(first + i) * 2 + 1] += float(x * right);
        }
    }
    return out;
}

bool ReadAll(const std::string& path, std::vector<float>* samples, int* channels, std::string* error)
{
    AudioReader r;
    if (!r.Open(path, error))
        return false;
    *channels = r.Channels();
    // The whole file is read in one call; a short count shrinks the buffer afterwards.
    samples->assign(size_t(r.Frames()) * size_t(r.Channels()), 0.0f);
    const int64_t got = r.Read(samples->data(), r.Frames());
    if (got < 0)
    {
        *error = "cannot read " + path;
        return false;
    }
    samples->resize(size_t(got) * size_t(r.Channels()));
    return true;
}

double Peak(const std::vector<float>& s, int channels, int c)
{
    double p = 0.0;
    // Interleaved samples: channel c is every channels-th value from index c.
    for (size_t i = size_t(c); i < s.size(); i += size_t(channels))
        p = std::max(p, double(std::fabs(s[i])));
    return p;
}

// Sample indices where the channel rises above a fraction of its peak after 10 ms of quiet.
std::vector<size_t> Onsets(const std::vector<float>& s, int channels, int c)
{
    const double threshold = 0.05 * Peak(s, channels, c);
    // 10 ms is 480 frames at 48 kHz.
    const size_t quiet = kRate / 100;
    std::vector<size_t> onsets;
    size_t lastLoud = 0;
    bool any = false;
    const size_t frames = s.size() / size_t(channels);
    for (size_t i = 0; i < frames; ++i)
    {
        const double v = std::fabs(s[i * size_t(channels) + size_t(c)]);
        if (v >= threshold)
        {
            // An onset is the first loud sample, or one more than 10 ms after the last loud
            // sample.
            if (!any || i - lastLoud > quiet)
                onsets.push_back(i);
            any = true;
            lastLoud = i;
        }
    }
    return onsets;
}

std::string Db(double linear)
{
    char buf[32];
    // Silence prints as -inf; otherwise the value is in decibels, so a peak of 0.5 prints -6.0
    // dBFS.
    if (linear <= 0.0)
        std::snprintf(buf, sizeof buf, "-inf dBFS");
    else
        std::snprintf(buf, sizeof buf, "%.1f dBFS", 20.0 * std::log10(linear));
    return buf;
}

} // namespace

int RunDemo(const std::string& dir, const std::string& module)
{
    // A reader that goes away is an error to report, as in render.
    signal(SIGPIPE, SIG_IGN);
    // An existing directory is accepted.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    {
        std::fprintf(stderr, "ovelle-host: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return kExitFailure;
    }
    // A trailing slash is dropped, except from "/" itself.
    const std::string folder = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
    const std::string input = folder + "/input.wav", output = folder + "/output.wav";
    std::string error;
    {
        // output.wav is checked as its writer will check it before input.wav is replaced: an
        // output.wav that cannot be written costs input.wav nothing. A FIFO's reader is waited
        // for only when the render feeds it.
        OutputFile outputCheck;
        const std::vector<float> phrase = Phrase();
        AudioWriter w;
        if (!outputCheck.Open(output, &error, OutputFile::Reader::AtCommit) ||
            !w.Open(input, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, kRate, &error) ||
            !w.Write(phrase.data(), int64_t(phrase.size() / 2), &error) || !w.Commit(&error))
        {
            std::fprintf(stderr, "ovelle-host: %s\n", error.c_str());
            return kExitFailure;
        }
    }

    RenderOptions o;
    o.input = input;
    o.output = output;
    o.module = module;
    o.tempo = 120.0;
    o.play = true;
    o.playFrom = 0.0;
    // The render runs at 120 BPM with the transport playing from the start.
    if (const int code = RenderFile(o, &error); code != kExitOk)
    {
        std::fprintf(stderr, "ovelle-host: %s\n", error.c_str());
        return code;
    }

    std::vector<float> in, out;
    int inCh = 0, outCh = 0;
    if (!ReadAll(input, &in, &inCh, &error) || !ReadAll(output, &out, &outCh, &error))
    {
        std::fprintf(stderr, "ovelle-host: %s\n", error.c_str());
        return kExitFailure;
    }
    std::printf("wrote %s (%.1f s stereo phrase, %d Hz) and %s (effect at its defaults, 120 BPM, playing)\n",
                input.c_str(), kSeconds, kRate, output.c_str());
    const char* names[2] = {"left", "right"};
    for (int c = 0; c < 2; ++c)
    {
        std::printf("%-5s peak in %s, out %s; echoes at", names[c], Db(Peak(in, inCh, c)).c_str(),
                    Db(Peak(out, outCh, c)).c_str());
        const std::vector<size_t> notes = Onsets(in, inCh, c);
        int shown = 0;
        for (size_t onset : Onsets(out, outCh, c))
        {
            bool isNote = false;
            for (size_t n : notes)
                isNote = isNote || (onset + kRate / 200 >= n && onset <= n + kRate / 200);
            if (isNote)
                continue;
            std::printf(" %.3f s", double(onset) / kRate);
            // At most four echo times are printed per channel.
            if (++shown == 4)
                break;
        }
        std::printf("%s\n", shown ? "" : " (none found)");
    }
    return kExitOk;
}

} // namespace ovelle
