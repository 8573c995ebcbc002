// editor --png when one allocation fails, anywhere from the module's load to the PNG's write:
// the command writes the same picture as a run with memory to spare, or fails with a message
// and keeps the old file; never another picture. malloc, calloc and realloc are the test's own,
// so cairo, pixman and FreeType see the failure as they would for real. Each run is a child of
// this process (fork, then ovelle::RunHostCommand), so it starts as cold as the command does and
// a crash in it is told by its index; a crash fails the run unless it lies in a third-party
// library's own out-of-memory path.
#include "tests/host/HostTestSupport.h"

#include "host/HostCommand.h"
#include "tests/host/CrashNote.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

// A sanitizer brings its own malloc, which a replacement here would fight: the rows below run in
// the plain and release builds only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define OVELLE_REPLACES_MALLOC 1
#endif

#ifdef OVELLE_REPLACES_MALLOC

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);
extern "C" void __libc_free(void* p);

namespace
{

// Allocations called from code in [gFromLow, gFromHigh) are counted; the one with the number
// gFailAt fails (0: none).
std::atomic<uintptr_t> gFromLow{0};
std::atomic<uintptr_t> gFromHigh{0};
std::atomic<long> gCounted{0};
std::atomic<long> gFailAt{0};
// Every allocation of exactly this many bytes fails (0: none).
std::atomic<size_t> gFailSize{0};

// The library a code address lies in ("libcairo.so.2"), from its path; "?" when none.
const char* LibraryOf(uintptr_t address)
{
    Dl_info info{};
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_fname)
        return "?";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash ? slash + 1 : info.dli_fname;
}

// In a child: where the library of the code whose allocation failed is written.
int gFailureNote = -1;

bool Fails(void* caller) noexcept
{
    const auto at = reinterpret_cast<uintptr_t>(caller);
    if (at < gFromLow.load(std::memory_order_relaxed) || at >= gFromHigh.load(std::memory_order_relaxed))
        return false;
    const long number = gCounted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number != gFailAt.load(std::memory_order_relaxed))
        return false;
    const char* library = LibraryOf(at);
    if (gFailureNote >= 0 && write(gFailureNote, library, std::strlen(library)) < 0)
        _exit(122);
    errno = ENOMEM;
    return true;
}

// In a fenced child, each block has pages of its own, which are never used again once it is
// freed: a use after free faults in the code that makes it, not later in the C library's heap,
// where the crash could be laid to no frame. The blocks' pages are taken in turn from one
// reserved range. A page a block is slow: only a run that crashed is run again so.
constexpr size_t kFencePage = 4096;
constexpr size_t kFenceHeader = 16; // the block's size, and a malloc's alignment
constexpr size_t kFenceRange = size_t(1) << 32;
uintptr_t gFenceStart = 0;
std::atomic<uintptr_t> gFenceNext{0};

size_t FenceSpan(size_t size)
{
    return (size + kFenceHeader + kFencePage - 1) & ~(kFencePage - 1);
}

void StartFence()
{
    void* range =
        mmap(nullptr, kFenceRange, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        _exit(123);
    // Pages one at a time: a huge page would be split by the first block freed in it.
    madvise(range, kFenceRange, MADV_NOHUGEPAGE);
    gFenceStart = reinterpret_cast<uintptr_t>(range);
    gFenceNext = gFenceStart;
}

bool Fenced(const void* p)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    return gFenceStart != 0 && at >= gFenceStart && at < gFenceStart + kFenceRange;
}

// Fresh pages: already zero.
void* FenceAllocate(size_t size)
{
    if (size > kFenceRange)
        return nullptr;
    const uintptr_t block = gFenceNext.fetch_add(FenceSpan(size), std::memory_order_relaxed);
    if (block + FenceSpan(size) > gFenceStart + kFenceRange)
        _exit(124);
    *reinterpret_cast<size_t*>(block) = size;
    return reinterpret_cast<void*>(block + kFenceHeader);
}

size_t FenceSize(const void* p)
{
    return *reinterpret_cast<const size_t*>(static_cast<const char*>(p) - kFenceHeader);
}

void FenceFree(void* p)
{
    char* block = static_cast<char*>(p) - kFenceHeader;
    mprotect(block, FenceSpan(FenceSize(p)), PROT_NONE);
}

void* Allocate(size_t size)
{
    return gFenceStart != 0 ? FenceAllocate(size) : __libc_malloc(size);
}

} // namespace

// Out of line: the return address must be the caller's.
extern "C" [[gnu::noinline]] void* malloc(size_t size)
{
    if (size != 0 && size == gFailSize.load(std::memory_order_relaxed))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return Fails(__builtin_return_address(0)) ? nullptr : Allocate(size);
}
extern "C" [[gnu::noinline]] void* calloc(size_t count, size_t size)
{
    if (Fails(__builtin_return_address(0)))
        return nullptr;
    if (gFenceStart == 0)
        return __libc_calloc(count, size);
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return FenceAllocate(bytes);
}
extern "C" [[gnu::noinline]] void* realloc(void* p, size_t size)
{
    if (!Fenced(p))
    {
        // A shrink or a free cannot fail.
        if (p && size == 0)
            return __libc_realloc(p, size);
        return Fails(__builtin_return_address(0)) ? nullptr : __libc_realloc(p, size);
    }
    if (size == 0)
    {
        FenceFree(p);
        return nullptr;
    }
    if (Fails(__builtin_return_address(0)))
        return nullptr;
    void* moved = FenceAllocate(size);
    if (moved)
    {
        std::memcpy(moved, p, std::min(size, FenceSize(p)));
        FenceFree(p);
    }
    return moved;
}
extern "C" [[gnu::visibility("default")]] void* reallocarray(void* p, size_t count, size_t size)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, bytes);
}
extern "C" void free(void* p)
{
    if (Fenced(p))
        FenceFree(p);
    else
        __libc_free(p);
}
// cairo's scan converter can leave by longjmp through a buffer whose frame has returned, or
// that was never set: the jump then crashes with the stack gone. Its caller is noted first.
extern "C" [[noreturn, gnu::visibility("default")]] void __longjmp_chk(__jmp_buf_tag env[1], int value)
{
    using Jump = void (*)(__jmp_buf_tag*, int);
    static const auto real = reinterpret_cast<Jump>(dlsym(RTLD_NEXT, "__longjmp_chk"));
    crashnote::gLongjmpFrom.store(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    real(env, value);
    __builtin_unreachable();
}
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg)
{
    return crashnote::CreateThreadWithAlternateStack(thread, attr, routine, arg);
}

namespace
{

using namespace hosttest;

struct CodeRange
{
    uintptr_t low = 0;
    uintptr_t high = 0;
};

// The addresses of the loaded library whose file name contains `name`; every address for null.
CodeRange CodeOf(const char* name)
{
    if (!name)
        return {0, UINTPTR_MAX};
    struct Search
    {
        const char* name;
        CodeRange range;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, s->name))
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD)
                    continue;
                const uintptr_t low = info->dlpi_addr + ph.p_vaddr;
                if (s->range.high == 0 || low < s->range.low)
                    s->range.low = low;
                s->range.high = std::max(s->range.high, low + ph.p_memsz);
            }
            return 1;
        },
        &search);
    return search.range;
}

struct ChildRun
{
    int code = -1;          // exit code; -1 when it did not exit
    int signal = 0;         // the signal that ended it
    std::string failedFrom; // the library whose allocation failed
    crashnote::Note crash;  // where it crashed
    long counted = 0;       // allocations counted (those from the library asked for)
    std::string err;        // its standard error
    bool timedOut = false;
};

constexpr auto kRunLimit = std::chrono::seconds(60);

// ovelle-host with the arguments in a child of this process, allocation `failAt` of those called
// from the code in `from` failing.
ChildRun RunChild(const std::vector<std::string>& args, CodeRange from, long failAt, const std::string& scratch,
                  size_t failSize = 0, bool fenced = false)
{
    const std::string errFile = scratch + "/stderr", countFile = scratch + "/count", noteFile = scratch + "/failed",
                      crashFile = scratch + "/crash";
    unlink(crashFile.c_str());
    std::vector<std::string> all = {"ovelle-host"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(all);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        gFailureNote = open(noteFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || null < 0 || gFailureNote < 0 || dup2(err, 2) < 0 || dup2(null, 1) < 0)
            _exit(120);
        crashnote::InstallCrashNote(crashFile.c_str());
        if (fenced)
            StartFence();
        gCounted = 0;
        gFromLow = from.low;
        gFromHigh = from.high;
        gFailAt = failAt;
        gFailSize = failSize;
        const int code = ovelle::RunHostCommand(int(argv.size()) - 1, argv.data());
        gFromHigh = 0;
        const std::string counted = std::to_string(gCounted.load());
        const int out = open(countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || write(out, counted.data(), counted.size()) != ssize_t(counted.size()))
            _exit(121);
        // As the command's process ends: what it left behind does not matter.
        _exit(code);
    }
    ChildRun run;
    if (pid < 0)
        return run;
    const auto until = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > until)
        {
            run.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    run.failedFrom = Slurp(noteFile);
    run.crash = crashnote::ReadNote(Slurp(crashFile));
    run.err = Slurp(errFile);
    run.counted = std::atol(Slurp(countFile).c_str());
    unlink(countFile.c_str());
    return run;
}

struct Sweep
{
    const char* what;
    const char* library; // allocations called from this library are counted; null: all
    long step;           // every step-th of them fails, one per run
};

TEST(EditorPictureFailure, OneFailedAllocationGivesTheSamePictureOrAnErrorWithTheOldFileKept)
{
    TempDir dir;
    const std::vector<std::string> reference = {"editor", "--module", OVELLE_MODULE_FILE, "--png", dir / "ref.png"};
    const ChildRun clean = RunChild(reference, CodeOf(nullptr), 0, dir.path);
    ASSERT_EQ(clean.code, 0) << clean.err;
    const std::string expected = Slurp(dir / "ref.png");
    ASSERT_GT(expected.size(), 1000u);

    // Each sweep steps over its allocations with a stride prime to the few dozen of one glyph
    // or one draw, so that the samples fall on every kind: the font loads and the glyph cache
    // (FreeType's and pixman's), the rasteriser (cairo's), and the rest (any).
    const Sweep sweeps[] = {
        {"any allocation", nullptr, 73},
        {"FreeType's", "libfreetype.so", 17},
        {"pixman's", "libpixman-1.so", 9},
        {"cairo's", "libcairo.so", 13},
    };
    const std::vector<std::string> args = {"editor", "--module", OVELLE_MODULE_FILE, "--png", dir / "old.png"};
    for (const Sweep& s : sweeps)
    {
        SCOPED_TRACE(s.what);
        const CodeRange from = CodeOf(s.library);
        ASSERT_NE(from.high, 0u) << "not loaded";
        const long total = RunChild(args, from, 0, dir.path).counted;
        ASSERT_GT(total, 0);
        std::map<std::string, int> seen;
        int failed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long n = 1; n <= total; n += s.step)
        {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
            std::ofstream(dir / "old.png") << "old";
            const ChildRun r = RunChild(args, from, n, dir.path);
            if (r.timedOut)
            {
                ADD_FAILURE() << "did not end\n" << r.err;
                continue;
            }
            if (r.signal != 0)
            {
                // Again with every block fenced, so that a use after free crashes where it
                // happens; should that run not crash, the first one tells.
                std::ofstream(dir / "old.png") << "old";
                const ChildRun fenced = RunChild(args, from, n, dir.path, 0, true);
                const ChildRun& c = fenced.signal != 0 ? fenced : r;
                const crashnote::Frame* culprit = crashnote::Culprit(c.crash);
                if (const crashnote::ThirdPartyCrash* known = crashnote::KnownCrash(c.crash, c.err))
                {
                    ++seen[std::string("crashed: ") + known->name + ", in " + crashnote::Describe(*culprit)];
                    continue;
                }
                ADD_FAILURE() << strsignal(c.signal) << " in " << crashnote::Where(c.crash) << ", allocation of "
                              << c.failedFrom << " failed" << (&c == &fenced ? " (blocks fenced)" : "") << "\n"
                              << crashnote::Frames(c.crash) << c.err;
                continue;
            }
            const std::string first = FirstErrorLine(r.err);
            if (r.code == 0)
            {
                EXPECT_EQ(first, "") << r.err;
                EXPECT_TRUE(Slurp(dir / "old.png") == expected) << "a different picture, exit 0\n" << r.err;
                continue;
            }
            ++failed;
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_EQ(first.rfind("ovelle-host: ", 0), 0u) << r.err;
            EXPECT_EQ(Slurp(dir / "old.png"), "old");
            ++seen[first];
        }
        std::printf("%s: %ld allocations, every %ld-th failed once: %d runs failed, %.1f s\n", s.what, total, s.step,
                    failed, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (const auto& [message, count] : seen)
            std::printf("  %4d x %s\n", count, message.c_str());
    }
}

// A font that cannot be loaded for lack of memory fails the instance, and the command says so.
TEST(EditorPictureFailure, AFontWithoutMemoryGivesNoPictureAndSaysWhy)
{
    TempDir dir;
    std::ofstream(dir / "old.png") << "old";
    const std::vector<std::string> args = {"editor", "--module", OVELLE_MODULE_FILE, "--png", dir / "old.png"};
    // FreeType's first allocation: its library, as the first label loads its font.
    const ChildRun r = RunChild(args, CodeOf("libfreetype.so"), 1, dir.path);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(FirstErrorLine(r.err).find("not enough memory"), std::string::npos) << r.err;
    EXPECT_TRUE(Slurp(dir / "old.png") == "old") << "the picture was written";
}

// A level scope that found no room for its history at the instance's rate would show a span of
// time other than its own: not the editor as it is.
TEST(EditorPictureFailure, AScopeWithoutRoomForItsHistoryGivesNoPicture)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.5, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(dir / "old.png") << "old";
    const std::vector<std::string> args = {"editor",       "--module", OVELLE_MODULE_FILE, "--input",
                                           dir / "in.wav", "--png",    dir / "old.png"};
    // Five seconds of levels at 48 kHz, a double each.
    const ChildRun r = RunChild(args, CodeOf(nullptr), 0, dir.path, 5 * 48000 * sizeof(double));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(FirstErrorLine(r.err).find("not enough memory"), std::string::npos) << r.err;
    EXPECT_TRUE(Slurp(dir / "old.png") == "old") << "the picture was written";
}

} // namespace

#endif
