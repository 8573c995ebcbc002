#pragma once
// The commands of ovelle-host: describe, params, presets, render, editor and demo.
#include <string>
#include <utility>
#include <vector>

namespace ovelle
{

// Exit codes: success, a failure while running, a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct RenderOptions
{
    std::string input;
    std::string output;
    std::string module; // empty: next to the executable
    int block = 512;
    double tempo = 120.0;
    // --play-from: one stopped block of silence first, then IN plays from playFrom quarter
    // notes. Otherwise the transport stays stopped.
    bool play = false;
    double playFrom = 0.0;
    std::string preset;   // --preset N|NAME
    std::string stateIn;  // --state-in FILE
    std::string fxpIn;    // --fxp-in FILE
    std::string stateOut; // --state-out FILE
    std::string fxpOut;   // --fxp-out FILE
    // --set KEY=VALUE in the order given: an identifier and a normalised value, or a name and a
    // value text.
    std::vector<std::pair<std::string, std::string>> sets;
    bool bypass = false;
    double tailSeconds = 0.0;
    bool progress = false; // a progress line on standard error
};

struct RenderSummary
{
    int channels = 0;
    int sampleRate = 0;
    long long framesIn = 0;
    long long framesOut = 0;
    long long framesMissing = 0; // promised by the input's header but not in the file
};

// Renders a file through the module. Returns an exit code; on failure `error` holds one line.
int RenderFile(const RenderOptions& options, std::string* error, RenderSummary* summary = nullptr);

class Instance;

// Applies the options that set up an instance before any audio (parameters, bypass). Returns
// an exit code; on failure `error` holds one line.
int ApplyInstanceOptions(const RenderOptions& options, Instance& instance, std::string* error);

// ovelle-host editor: a stereo instance at the input's rate (else 48000 Hz) set up by the
// options, the input (if any) rendered through it so the level displays show it, then the
// editor's first frame written to `png`. Returns an exit code.
int WriteEditorPng(const RenderOptions& options, const std::string& png, std::string* error);

// ovelle-host editor without --png: the same instance, its editor in a top-level window of the
// X display named by DISPLAY, the input looped through it at real-time pace, until the window
// is closed or SIGINT, SIGTERM or SIGHUP arrives; then the state is written to
// options.stateOut, if given. Returns an exit code.
int RunEditorWindow(const RenderOptions& options, std::string* error);

// The whole command line; prints to standard output and standard error.
int RunHostCommand(int argc, char** argv);

// ovelle-host demo DIR.
int RunDemo(const std::string& dir, const std::string& module);

} // namespace ovelle
