// Preloaded into a command (LD_PRELOAD) to make one allocation fail as it does when memory runs
// out: malloc, calloc or realloc itself returns NULL. OVELLE_FAIL_MALLOC=N fails the Nth call
// of the process (counted from 1, every thread); OVELLE_COUNT_MALLOC=FILE receives the number
// of calls made when the process exits normally. A fatal signal leaves a note of where it came
// from (CrashNote.h) in the file OVELLE_CRASH_NOTE, or on standard error.
#include "tests/host/CrashNote.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace
{

std::atomic<long> gCalls{0};
std::atomic<long> gFailAt{0};

bool Fails()
{
    const long n = gCalls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != gFailAt.load(std::memory_order_relaxed))
        return false;
    errno = ENOMEM;
    return true;
}

__attribute__((constructor(101))) void ReadSettings()
{
    // Before any allocation can fail.
    crashnote::InstallCrashNote(std::getenv("OVELLE_CRASH_NOTE"));
    if (const char* at = std::getenv("OVELLE_FAIL_MALLOC"))
        gFailAt.store(std::atol(at));
}

__attribute__((destructor)) void WriteCount()
{
    const char* file = std::getenv("OVELLE_COUNT_MALLOC");
    if (!file)
        return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", gCalls.load());
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(fd, text, size_t(n));
    close(fd);
}

} // namespace

extern "C" void* malloc(size_t size)
{
    return Fails() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    return Fails() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    return Fails() ? nullptr : __libc_realloc(p, size);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg)
{
    return crashnote::CreateThreadWithAlternateStack(thread, attr, routine, arg);
}
