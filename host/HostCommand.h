#pragma once
// The commands of ovelle-host: describe, params, presets, render, editor and demo; the render
// path itself is in RenderFile.h.
#include <string>

#include "host/RenderFile.h"

namespace ovelle
{

// ovelle-host editor: a stereo instance at the input's rate (else 48000 Hz) set up by the
// options, the input (if any) rendered through it so the level displays show it, then the
// editor's first frame written to `png`. Returns an exit code.
int WriteEditorPng(const RenderOptions& options, const std::string& png, std::string* error);

// ovelle-host editor without --png: the same instance, its editor in a top-level window of the
// X display named by DISPLAY, the input looped through it at real-time pace, until the window
// is closed or SIGINT, SIGTERM or SIGHUP arrives; then the state is written to
// options.stateOut, if given. Returns an exit code. How an editor whose window opened ended
// badly is printed on standard error before it returns (those signals are taken until then),
// and *error is then empty; any other failure is left in *error.
int RunEditorWindow(const RenderOptions& options, std::string* error);

// The whole command line; prints to standard output and standard error.
int RunHostCommand(int argc, char** argv);

// ovelle-host demo DIR.
int RunDemo(const std::string& dir, const std::string& module);

} // namespace ovelle
