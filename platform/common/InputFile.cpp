/*
 * Opens a path read-only only when it names an existing regular file. stat checks the kind before
 * anything opens the file, fstat checks the opened descriptor once more, and the non-blocking flag
 * used while opening is cleared before the descriptor is returned.
 */
#include "platform/common/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
const char* NodeKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISFIFO(mode))
        return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}
} // namespace

int OpenRegularFile(const char* path, std::string* reason)
{
    struct stat st
    {
    };
    // `reason` must not be null; an empty path fails before any system call.
    if (!path || !*path)
    {
        *reason = "it has no name";
        return -1;
    }
    if (::stat(path, &st) != 0)
    {
        *reason = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode))
    {
        *reason = NodeKind(st.st_mode);
        return -1;
    }
    // Non-blocking until checked: should a FIFO take the file's place meanwhile, it must not
    // hold the caller.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        *reason = std::strerror(errno);
        return -1;
    }
    // The path may have been replaced between stat and open, so the descriptor's own node is
    // checked again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        const int e = errno;
        ::close(fd);
        *reason = S_ISREG(st.st_mode) ? std::strerror(e) : "it changed while it was being opened";
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
