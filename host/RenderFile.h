#pragma once
// ovelle-host render: the options that set up an instance, the checks of the outputs, and the
// render of a file through the module.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/ExitCodes.h"

namespace ovelle
{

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

// An output option and the path it names.
using NamedOutput = std::pair<const char*, const std::string*>;

// An output naming the audio input (by the file it is, whatever the links): the input would
// be replaced by a state, a program or a picture. Returns kExitUsage with the reason naming the
// option, else kExitOk.
int CheckInputIsNoOutput(const std::string& input, std::initializer_list<NamedOutput> outputs, std::string* error);

// Two outputs of one render naming one file: one of them would be lost without a word; and
// --state-out or --fxp-out naming the input. Returns kExitUsage with the reason, else kExitOk.
int CheckOutputs(const RenderOptions& options, std::string* error);

} // namespace ovelle
