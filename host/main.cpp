#include "host/ExitCodes.h"
#include "host/HostCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// A program started by a daemon, cron or another program may have 0, 1 or 2 closed: the first
// file it opened would take that number, and an output's temporary file would then receive what
// goes to standard output or error (the module's registration lines). Each closed one is put on
// /dev/null first; standard output read-only, so that what is printed to a closed standard output
// still fails and is said so, and an output named /dev/stdout is refused.
bool OccupyClosedStandardDescriptors()
{
    for (const int fd : {0, 1, 2})
    {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (null < 0)
        {
            dprintf(2, "ovelle-host: descriptor %d is closed and /dev/null cannot stand in for it: %s\n", fd,
                    std::strerror(errno));
            return false;
        }
        if (null != fd)
        {
            dup2(null, fd);
            close(null);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!OccupyClosedStandardDescriptors())
        return ovelle::kExitFailure;
    return ovelle::RunHostCommand(argc, argv);
}
