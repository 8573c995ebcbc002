#pragma once
// What a host hands to AAX_CEffectGUI::SetViewContainer on this system: the native parent the
// editor's view shows itself in. Either a window of the X11 window system, which the view only
// names (it talks to the server through a connection of its own and never draws on the host's
// window), or an offscreen pixel buffer that the view copies each repainted area into.
//
// The host owns the record and keeps it alive, unmoved, until it removes the view container.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct AAX_NativeParent
{
    enum EKind : int32_t
    {
        kX11Window = 1,
        kOffscreen = 2
    };

    EKind kind = kOffscreen;

    // kX11Window: the display to connect to (as XOpenDisplay takes it; null means $DISPLAY)
    // and the window the view becomes a child of.
    const char* display = nullptr;
    unsigned long window = 0;

    // kOffscreen: 0x00RRGGBB pixels, rows of stride pixels, width x height of them. Only the
    // part that overlaps the view is written.
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    // The view holds this lock while it writes pixels; a host reading them while the view is
    // open takes it too.
    std::mutex lock;
    // Bumped by the view after each tick's copy (the first one holds the whole editor), and
    // notified, so a host can wait on it.
    std::atomic<uint64_t> frames{0};
    // kOffscreen: set by the view when a frame came out not whole (its drawing context broke,
    // out of memory most likely): first the reason in plain words, then frameBroken, once. That
    // frame is not copied; the view goes on and paints the whole editor again on its next tick.
    // A fixed array, as viewFailure.
    char frameFailure[128] = {};
    std::atomic<bool> frameBroken{false};

    // Set by the view when SetViewContainer fails: one line saying why (no such window, no
    // server, a visual it cannot show).
    std::string error;

    // Set by an open view whose thread ended on its own because it could not go on (out of
    // memory in a paint, or its own connection to the window system broke): first the reason in
    // plain words ("not enough memory", "it lost its X connection"), then viewFailed, which is
    // also notified. The view shows nothing more and makes no edit after; the host removes the
    // view container as usual. A host that waits in poll() can give a descriptor in
    // viewFailedFd, which the view then writes one byte to. A fixed array: it is filled after
    // memory ran out.
    char viewFailure[128] = {};
    std::atomic<bool> viewFailed{false};
    int viewFailedFd = -1;

    // Set, with error, when opening or removing the view left its thread running because the
    // window system stopped answering. That thread may still use the instance, the editor object and
    // the module's code: the host must end the process without releasing or unloading them.
    bool viewAbandoned = false;
};
