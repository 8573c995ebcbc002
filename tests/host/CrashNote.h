#pragma once
// Where a process that died of a fatal signal was: the process notes its frames as it dies
// (InstallCrashNote), and the test reads the note and lays the crash to a frame (Culprit). A
// crash is excused only where that frame is in a library listed in kThirdPartyCrashes; one in
// our own code, or anywhere else, is a failure.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace crashnote
{

// ---- In the process that may crash: everything here runs in a signal handler.

inline char gNotePath[4096];
// Set by a longjmp of the program's own as it jumps: where it was called from.
inline std::atomic<uintptr_t> gLongjmpFrom{0};
inline char gAlternateStack[64 * 1024];
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

inline void Put(int fd, const char* text)
{
    for (size_t left = std::strlen(text); left > 0;)
    {
        const ssize_t put = write(fd, text, left);
        if (put <= 0)
            return;
        text += put;
        left -= size_t(put);
    }
}

inline void PutHex(int fd, uintptr_t value)
{
    char text[2 + 2 * sizeof value + 1];
    char* end = text + sizeof text - 1;
    *end = '\0';
    char* at = end;
    do
        *--at = "0123456789abcdef"[value & 15];
    while ((value >>= 4) != 0);
    *--at = 'x';
    *--at = '0';
    Put(fd, at);
}

// "OBJECT\tOFFSET\tSYMBOL": a return address is looked up one byte back, in the call, which may
// be the last instruction of its function.
inline void PutFrame(int fd, uintptr_t address, bool returnAddress)
{
    const uintptr_t look = returnAddress && address != 0 ? address - 1 : address;
    Dl_info info{};
    const bool found = dladdr(reinterpret_cast<void*>(look), &info) != 0 && info.dli_fname;
    Put(fd, found ? info.dli_fname : "?");
    Put(fd, "\t");
    PutHex(fd, look - (found ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0));
    Put(fd, "\t");
    Put(fd, found && info.dli_sname ? info.dli_sname : "?");
    Put(fd, "\n");
}

inline uintptr_t InterruptedAt(void* context)
{
    [[maybe_unused]] const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

// "signal N", the caller of the last longjmp if any, then the interrupted frame (where the
// fault was, or the call that raised the signal) and its callers, outermost last.
inline void OnFatalSignal(int sig, siginfo_t*, void* context)
{
    // Should the note hang (a loader lock held where the crash was), the process still ends.
    alarm(10);
    const int fd = gNotePath[0] ? open(gNotePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : 2;
    const uintptr_t at = InterruptedAt(context);
    Put(fd, "signal ");
    char number[4] = {char('0' + sig / 10 % 10), char('0' + sig % 10), '\n', '\0'};
    Put(fd, sig < 10 ? number + 1 : number);
    // Before the unwinder, which a broken stack may crash.
    if (const uintptr_t from = gLongjmpFrom.load())
    {
        Put(fd, "longjmp from\n");
        PutFrame(fd, from, true);
    }
    if (at != 0)
        PutFrame(fd, at, false);
    void* frames[64];
    const int count = backtrace(frames, 64);
    int first = 0;
    while (first < count && reinterpret_cast<uintptr_t>(frames[first]) != at)
        ++first;
    // Unknown where it was: every frame but this handler's.
    if (at == 0)
        first = 0;
    for (int i = first + 1; i < count; ++i)
        PutFrame(fd, reinterpret_cast<uintptr_t>(frames[i]), true);
    if (fd != 2)
        close(fd);
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigaction(sig, &fallback, nullptr);
    // Held until the handler returns, then it ends the process as it would have.
    raise(sig);
}

// A thread's own alternate stack, so that a crash on a broken stack is noted too. The start
// is handed over in a slot of a fixed pool, not in an allocation the command could see fail.
using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
constexpr size_t kThreadAlternateStack = 64 * 1024;
struct ThreadStart
{
    std::atomic<bool> busy{false};
    void* (*routine)(void*) = nullptr;
    void* arg = nullptr;
};
inline ThreadStart gThreadStarts[64];

inline CreateThread RealCreateThread()
{
    static const auto real = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

inline void* RunWithAlternateStack(void* slot)
{
    auto* start = static_cast<ThreadStart*>(slot);
    void* (*routine)(void*) = start->routine;
    void* arg = start->arg;
    start->busy.store(false, std::memory_order_release);
    void* stack = mmap(nullptr, kThreadAlternateStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED)
    {
        stack_t on{};
        on.ss_sp = stack;
        on.ss_size = kThreadAlternateStack;
        sigaltstack(&on, nullptr);
    }
    void* result = routine(arg);
    if (stack != MAP_FAILED)
    {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(stack, kThreadAlternateStack);
    }
    return result;
}

// For a pthread_create of the program's own, which the threads of the process then go through.
inline int CreateThreadWithAlternateStack(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                                          void* arg)
{
    for (ThreadStart& slot : gThreadStarts)
    {
        bool expected = false;
        if (!slot.busy.compare_exchange_strong(expected, true, std::memory_order_acquire))
            continue;
        slot.routine = routine;
        slot.arg = arg;
        const int result = RealCreateThread()(thread, attr, RunWithAlternateStack, &slot);
        if (result != 0)
            slot.busy.store(false, std::memory_order_release);
        return result;
    }
    return RealCreateThread()(thread, attr, routine, arg);
}

// Notes a fatal signal of this process in the file `notePath` (standard error for null), on an
// alternate stack for the calling thread (and for threads started through
// CreateThreadWithAlternateStack). Allocates: call it before any allocation is failed.
inline void InstallCrashNote(const char* notePath)
{
    RealCreateThread();
    std::strncpy(gNotePath, notePath ? notePath : "", sizeof gNotePath - 1);
    // The first backtrace loads the unwinder, which allocates: at a crash it must not.
    void* warm[2];
    backtrace(warm, 2);
    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action
    {
    };
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
}

// ---- In the test.

struct Frame
{
    std::string object; // the file name of the executable or library, without its folder
    uintptr_t offset = 0;
    std::string symbol;   // the nearest symbol dladdr knows, demangled; "?" when none
    bool longjmp = false; // the caller of a longjmp, not a frame of the stack
};

struct Note
{
    int signal = 0;            // 0: no note was written
    std::vector<Frame> frames; // the interrupted frame first
    Frame longjmpFrom;         // the caller of the last longjmp, when one was noted
};

inline Note ReadNote(const std::string& text)
{
    Note note;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.rfind("signal ", 0) != 0)
        return note;
    note.signal = std::atoi(line.c_str() + 7);
    bool longjmp = false;
    while (std::getline(in, line))
    {
        if (line == "longjmp from")
        {
            longjmp = true;
            continue;
        }
        std::istringstream fields(line);
        Frame f;
        std::string offset;
        std::getline(fields, f.object, '\t');
        std::getline(fields, offset, '\t');
        std::getline(fields, f.symbol);
        f.object = f.object.substr(f.object.rfind('/') + 1);
        f.offset = std::strtoull(offset.c_str(), nullptr, 16);
        int status = 0;
        if (char* plain = abi::__cxa_demangle(f.symbol.c_str(), nullptr, nullptr, &status))
        {
            f.symbol = plain;
            std::free(plain);
        }
        f.longjmp = longjmp;
        (longjmp ? note.longjmpFrom : note.frames.emplace_back()) = f;
        longjmp = false;
    }
    return note;
}

inline bool InLibrary(const Frame& f, const char* library)
{
    return f.object.rfind(library, 0) == 0;
}

// The frame the crash is laid to: the interrupted one, past the C library's own (raise, abort,
// __assert_fail, a memcpy given a bad pointer...) and the allocator's (a block freed twice). An abort from the C++ runtime's terminate is
// laid to the code that threw where nothing would catch, past the runtime and the unwinder,
// unless the runtime could not allocate the exception itself: then nothing at all could be
// allocated, and it is the runtime's. A crash in the C library with no caller left (a longjmp
// that restored a stack that is gone) is laid to the caller of the last longjmp. Null when the
// note names no frame past the C library.
inline const Frame* Culprit(const Note& note)
{
    const auto& frames = note.frames;
    const auto allocator = [](const Frame& f)
    { return f.symbol == "malloc" || f.symbol == "calloc" || f.symbol == "realloc" || f.symbol == "free"; };
    size_t i = 0;
    while (i < frames.size() && (InLibrary(frames[i], "libc.so") || allocator(frames[i])))
        ++i;
    if (note.signal == SIGABRT && i < frames.size() && InLibrary(frames[i], "libstdc++.so"))
    {
        for (size_t j = i;
             j < frames.size() && (InLibrary(frames[j], "libstdc++.so") || InLibrary(frames[j], "libgcc_s.so")); ++j)
            if (frames[j].symbol.rfind("__cxa_allocate_", 0) == 0)
                return &frames[j];
        while (i < frames.size() && (InLibrary(frames[i], "libstdc++.so") || InLibrary(frames[i], "libgcc_s.so")))
            ++i;
    }
    if (i == frames.size() && i > 0 && !note.longjmpFrom.object.empty())
        return &note.longjmpFrom;
    return i < frames.size() ? &frames[i] : nullptr;
}

inline std::string Describe(const Frame& f)
{
    std::ostringstream text;
    text << f.object << "+0x" << std::hex << f.offset << " (" << f.symbol << ")" << (f.longjmp ? ", by longjmp" : "");
    return text.str();
}

// The culprit frame, for a message.
inline std::string Where(const Note& note)
{
    const Frame* culprit = Culprit(note);
    return culprit               ? Describe(*culprit)
           : note.frames.empty() ? std::string("a place it left no note of")
                                 : std::string("the C library, called from nowhere it noted");
}

// The note's frames, one a line, for a failure's message.
inline std::string Frames(const Note& note, size_t most = 12)
{
    std::string text;
    for (size_t i = 0; i < note.frames.size() && i < most; ++i)
        text += "  " + Describe(note.frames[i]) + "\n";
    return text;
}

// Crashes of third-party code on its own out-of-memory paths, which no caller can prevent: a
// run that dies so is counted under the name, not failed. Each is keyed on the library of the
// frame the crash is laid to.
struct ThirdPartyCrash
{
    const char* name;
    int signal;
    const char* library;   // the culprit frame's file name starts with this
    const char* stderrHas; // text in the run's standard error; null: any
};
inline constexpr ThirdPartyCrash kThirdPartyCrashes[] = {
    // _cairo_ft_unscaled_font_fini asserts on the half-built face that
    // cairo_ft_font_face_create_for_ft_face leaves when one of its allocations fails.
    {"cairo's FreeType face assertion", SIGABRT, "libcairo.so", "cairo-ft-font.c"},
    // pixman_composite_glyphs goes on with the mask image it could not allocate.
    {"pixman's glyph compositing", SIGSEGV, "libpixman-1.so", nullptr},
    // cairo's rasterisers and image compositor use the spans, edges and images they could not
    // allocate.
    {"cairo's rasteriser", SIGSEGV, "libcairo.so", nullptr},
    // The TrueType interpreter uses the execution context it could not allocate, under
    // FT_Load_Glyph.
    {"FreeType's glyph loader", SIGSEGV, "libfreetype.so", nullptr},
    // The scan converter leaves a failed allocation by longjmp to a frame that has returned.
    {"cairo's rasteriser longjmp", SIGABRT, "libcairo.so", "longjmp causes uninitialized stack frame"},
    // Neither the heap nor the runtime's emergency pool had room for an exception.
    {"the C++ runtime without room for an exception", SIGABRT, "libstdc++.so", nullptr},
};

inline const ThirdPartyCrash* KnownCrash(const Note& note, const std::string& stderrText)
{
    const Frame* culprit = Culprit(note);
    if (!culprit)
        return nullptr;
    for (const ThirdPartyCrash& c : kThirdPartyCrashes)
        if (note.signal == c.signal && InLibrary(*culprit, c.library) &&
            (!c.stderrHas || stderrText.find(c.stderrHas) != std::string::npos))
            return &c;
    return nullptr;
}

} // namespace crashnote
