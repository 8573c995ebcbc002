#pragma once
// Ending a connection to the X server when memory may be short. Xlib's round trip (XSync, also
// inside XCloseDisplay) aborts when an allocation fails, so the server is made to end the
// connection instead: once the requests are out, the socket is closed for writing; the server
// does them, lets the client go and closes its end. Reading that end leaves the connection
// broken, which Xlib takes note of on the next flush (with nothing left to send, nothing is
// written: no SIGPIPE); XCloseDisplay then only frees. Events read meanwhile may need memory:
// when that fails, the connection breaks the same way. For the kit's view and the host's window
// alike; header-only, so that only those that talk to X need Xlib.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace ovelle
{

// Whether a connection that just broke (as Xlib's I/O error handlers see it, `error` being
// errno as Xlib left it) broke for lack of memory: an allocation failed while Xlib or xcb read
// or queued, and the server still holds its end. `fd` is the connection's socket, or a
// duplicate of it. Otherwise the server went away or let the client go.
inline bool BrokeForLackOfMemory(int fd, int error)
{
    if (error != ENOMEM || fd < 0)
        return false;
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 0;
}

// `lost()` tells when Xlib has noted the broken connection (its I/O error handler). A server
// that does not answer is left by shutting the reading side from another thread.
template <typename Lost>
void EndXConnection(Display* display, Lost lost)
{
    XFlush(display);
    const int fd = ConnectionNumber(display);
    shutdown(fd, SHUT_WR);
    // After the end was read, a flush that does not note it would leave this loop spinning:
    // then XCloseDisplay is left to find it.
    for (int endsRead = 0; !lost() && endsRead < 3;)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            shutdown(fd, SHUT_RD);
        if (p.revents & (POLLHUP | POLLERR))
            ++endsRead;
        // Reads whatever came, even with events already queued (XPending would not).
        XEventsQueued(display, QueuedAfterReading);
        XFlush(display);
    }
}

} // namespace ovelle
