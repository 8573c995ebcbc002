#include "platform/common/OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace ovelle
{

namespace
{

// The hidden named temporary files a signal must take with it. Named files are the fallback
// for file systems without unnamed ones, and the moment between linking an unnamed file into
// its folder and renaming it over the target. Several can be pending at once: the outputs of
// one piece of work, or a program file saved while another output waits.
struct CleanupSlot
{
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    char path[PATH_MAX];
};
CleanupSlot gCleanupSlots[8];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gOldActions[3];
// Slots in use; the handlers are in place while there are any. Never taken by the handler.
std::mutex gHandlersLock;
int gSlotsInUse = 0;
std::atomic<bool> gUnnamedTemporaries{true};
// Names for linking unnamed files into place; unique within the process, the attempts skip
// names another process holds.
std::atomic<unsigned> gLinkSerial{0};

extern "C" void RemoveTempsAndPassOn(int sig)
{
    for (CleanupSlot& slot : gCleanupSlots)
        if (slot.armed.exchange(false))
            unlink(slot.path);
    // Then the signal goes where it went before: the default action ends the process; a
    // handler of the program's own (a host that saves its work first) runs. The signal is
    // blocked while this runs: it is delivered again once this returns.
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        if (kCleanupSignals[i] == sig)
            sigaction(sig, &gOldActions[i], nullptr);
    raise(sig);
}

void InstallHandlers()
{
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
    {
        struct sigaction old
        {
        };
        sigaction(kCleanupSignals[i], nullptr, &old);
        gOldActions[i] = old;
        // A signal the caller ignores (nohup) stays ignored.
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa
        {
        };
        sa.sa_handler = RemoveTempsAndPassOn;
        sigemptyset(&sa.sa_mask);
        sigaction(kCleanupSignals[i], &sa, nullptr);
    }
}

// The slot that now removes `path` on a signal, or -1 when none is free: that file then goes
// without the cleanup.
int ArmCleanup(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (size_t i = 0; i < std::size(gCleanupSlots); ++i)
    {
        CleanupSlot& slot = gCleanupSlots[i];
        if (slot.taken.exchange(true))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        {
            std::lock_guard<std::mutex> lock(gHandlersLock);
            if (gSlotsInUse++ == 0)
                InstallHandlers();
        }
        slot.armed.store(true);
        return int(i);
    }
    return -1;
}

void DisarmCleanup(int index)
{
    CleanupSlot& slot = gCleanupSlots[index];
    slot.armed.store(false);
    {
        std::lock_guard<std::mutex> lock(gHandlersLock);
        if (--gSlotsInUse == 0)
            for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
                sigaction(kCleanupSignals[i], &gOldActions[i], nullptr);
    }
    slot.taken.store(false);
}

std::string DirName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string Errno(int e)
{
    return std::strerror(e);
}

// The name a chain of symlinks ends at when its last target does not exist yet.
bool FollowDanglingLinks(const std::string& path, std::string* target, std::string* error)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st
        {
        };
        if (lstat(current.c_str(), &st) != 0)
        {
            if (errno != ENOENT)
            {
                *error = Errno(errno);
                return false;
            }
            *target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode))
        {
            *error = "its link target appeared while it was being followed";
            return false;
        }
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(current.c_str(), buf.data(), buf.size() - 1);
        if (n < 0)
        {
            *error = Errno(errno);
            return false;
        }
        const std::string link(buf.data(), size_t(n));
        current = !link.empty() && link[0] == '/' ? link : DirName(current) + "/" + link;
    }
    *error = Errno(ELOOP);
    return false;
}

// An unnamed scratch file in the temporary folder, gone when closed.
int OpenScratch()
{
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = dir + "/.ovelle-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(name.data());
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool ResolveOutput(const std::string& path, OutputTarget* target, std::string* reason)
{
    *target = OutputTarget{};
    if (path.empty())
    {
        *reason = "it has no name";
        return false;
    }
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
        {
            *reason = "it is a folder";
            return false;
        }
        if (S_ISSOCK(st.st_mode))
        {
            *reason = "it is a socket";
            return false;
        }
        target->dev = st.st_dev;
        target->ino = st.st_ino;
        target->mode = st.st_mode;
        target->uid = st.st_uid;
        target->gid = st.st_gid;
        if (!S_ISREG(st.st_mode))
        {
            // Written in place, through the path as given.
            target->kind = OutputTarget::Kind::Device;
            target->path = path;
            return true;
        }
        // Replaced: the rename must land on this very file, whatever links lead to it.
        char* real = realpath(path.c_str(), nullptr);
        struct stat there
        {
        };
        const bool same = real && lstat(real, &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino;
        if (real)
            target->path = real;
        std::free(real);
        if (!same)
        {
            *reason = "cannot tell which file it names";
            return false;
        }
        target->kind = OutputTarget::Kind::RegularFile;
        return true;
    }
    if (errno != ENOENT)
    {
        *reason = Errno(errno);
        return false;
    }
    if (!FollowDanglingLinks(path, &target->path, reason))
        return false;
    // A new file is known by its folder and its name.
    const std::string folder = DirName(target->path);
    if (stat(folder.c_str(), &st) != 0)
    {
        *reason = Errno(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode))
    {
        *reason = Errno(ENOTDIR);
        return false;
    }
    target->kind = OutputTarget::Kind::NewFile;
    target->dev = st.st_dev;
    target->ino = st.st_ino;
    target->name = BaseName(target->path);
    return true;
}

bool SameOutputFile(const OutputTarget& a, const OutputTarget& b)
{
    const bool newA = a.kind == OutputTarget::Kind::NewFile, newB = b.kind == OutputTarget::Kind::NewFile;
    return newA == newB && a.dev == b.dev && a.ino == b.ino && (!newA || a.name == b.name);
}

void OutputFile::Disarm()
{
    if (mCleanupSlot >= 0)
        DisarmCleanup(mCleanupSlot);
    mCleanupSlot = -1;
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Discard()
{
    if (mFd >= 0)
        close(mFd);
    if (mDeviceFd >= 0)
        close(mDeviceFd);
    mFd = mDeviceFd = -1;
    mOpenOnCommit = false;
    if (mNamedTemp)
        unlink(mTempPath.c_str());
    Disarm();
    mNamedTemp = false;
    mTempPath.clear();
    mKind = Kind::None;
}

bool OutputFile::Open(const std::string& path, std::string* error, Reader reader)
{
    Discard();
    mPath = path;
    const std::string prefix = "cannot write " + path + ": ";
    if (path.empty())
    {
        *error = "cannot write an output with no name";
        return false;
    }
    OutputTarget target;
    std::string why;
    if (!ResolveOutput(path, &target, &why))
    {
        *error = prefix + why;
        return false;
    }
    mTarget = target.path;
    if (target.kind == OutputTarget::Kind::NewFile)
    {
        mKeepMode = false;
        return OpenReplace(error);
    }
    if (target.kind == OutputTarget::Kind::RegularFile)
    {
        // Root may write anything: the permission bits say what the owner meant.
        const bool denied = access(path.c_str(), W_OK) != 0;
        if (denied || (target.mode & 0222) == 0)
        {
            *error = prefix + (denied && errno == EROFS ? Errno(EROFS) : std::string("it is read-only"));
            return false;
        }
        mKeepMode = true;
        mMode = target.mode & 0777;
        mUid = target.uid;
        mGid = target.gid;
        return OpenReplace(error);
    }
    if (reader == Reader::AtCommit && S_ISFIFO(target.mode))
    {
        // Opened on Commit, which waits for the reader; what opening would refuse now is
        // refused now.
        if (access(path.c_str(), W_OK) != 0)
        {
            *error = prefix + Errno(errno);
            return false;
        }
        mFd = OpenScratch();
        if (mFd < 0)
        {
            *error = prefix + "no scratch file for its bytes: " + Errno(errno);
            return false;
        }
        mOpenOnCommit = true;
        mKind = Kind::Spool;
        return true;
    }
    // A device or FIFO: written in place. Opening a FIFO waits for its reader.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        *error = prefix + Errno(errno);
        return false;
    }
    if (lseek(fd, 0, SEEK_CUR) >= 0)
    {
        mKind = Kind::Direct;
        mFd = fd;
        return true;
    }
    mDeviceFd = fd;
    mFd = OpenScratch();
    if (mFd < 0)
    {
        *error = prefix + "no scratch file for its bytes: " + Errno(errno);
        Discard();
        return false;
    }
    mKind = Kind::Spool;
    return true;
}

void OutputFile::UseUnnamedTemporaries(bool on)
{
    gUnnamedTemporaries.store(on);
}

bool OutputFile::OpenReplace(std::string* error)
{
    const std::string dir = DirName(mTarget);
    mFd = gUnnamedTemporaries.load() ? open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
    if (mFd >= 0)
    {
        mKind = Kind::Replace;
        return true;
    }
    if (gUnnamedTemporaries.load() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    {
        *error = "cannot write " + mPath + ": " + Errno(errno);
        return false;
    }
    std::string pattern = dir + "/.ovelle-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    mFd = mkostemp(name.data(), O_CLOEXEC);
    if (mFd < 0)
    {
        *error = "cannot write " + mPath + ": " + Errno(errno);
        return false;
    }
    mTempPath = name.data();
    mNamedTemp = true;
    mCleanupSlot = ArmCleanup(mTempPath);
    mKind = Kind::Replace;
    return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error)
{
    if (mFd < 0 || !WriteAll(mFd, static_cast<const char*>(data), size))
    {
        *error = "cannot write " + mPath + ": " + Errno(mFd < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string* error)
{
    if (mFd < 0)
    {
        *error = "cannot write " + mPath + ": nothing was written";
        return false;
    }
    OutputFile* const self[] = {this};
    return CommitOutputs(self, error);
}

bool OutputFile::Prepare(std::string* error)
{
    if (mKind != Kind::Replace)
        return true;
    const std::string prefix = "cannot write " + mPath + ": ";
    if (fsync(mFd) != 0)
    {
        *error = prefix + Errno(errno);
        return false;
    }
    if (mKeepMode)
    {
        // The owner only where this user may give it; the permissions in any case.
        if ((mUid != geteuid() || mGid != getegid()) && fchown(mFd, mUid, mGid) != 0)
        {
            [[maybe_unused]] const int ignored = fchown(mFd, uid_t(-1), mGid);
        }
        fchmod(mFd, mMode);
    }
    else if (mNamedTemp)
    {
        fchmod(mFd, 0666 & ~CurrentUmask());
    }
    if (!mNamedTemp && !LinkUnderHiddenName(error))
        return false;
    // Closed now, so that a late write error is known before anything is replaced.
    const bool closed = close(mFd) == 0;
    mFd = -1;
    if (!closed)
        *error = prefix + Errno(errno);
    return closed;
}

bool OutputFile::LinkUnderHiddenName(std::string* error)
{
    const std::string prefix = "cannot write " + mPath + ": ";
    const std::string proc = "/proc/self/fd/" + std::to_string(mFd);
    const std::string dir = DirName(mTarget);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "%ld-%u", long(getpid()), gLinkSerial.fetch_add(1));
        mTempPath = dir + "/.ovelle-" + suffix;
        mCleanupSlot = ArmCleanup(mTempPath);
        int rc = linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, mTempPath.c_str(), AT_SYMLINK_FOLLOW);
        int e = errno;
        if (rc != 0 && e != EEXIST)
        {
            // Without /proc: the direct form, which needs more privilege.
            rc = linkat(mFd, "", AT_FDCWD, mTempPath.c_str(), AT_EMPTY_PATH);
            e = errno;
        }
        if (rc == 0)
        {
            mNamedTemp = true;
            return true;
        }
        Disarm();
        mTempPath.clear();
        if (e != EEXIST)
        {
            *error = prefix + Errno(e);
            return false;
        }
    }
    *error = prefix + Errno(EEXIST);
    return false;
}

bool OutputFile::Deliver(std::string* error)
{
    const std::string prefix = "cannot write " + mPath + ": ";
    if (mKind == Kind::Direct)
    {
        const bool closed = close(mFd) == 0;
        mFd = -1;
        mKind = Kind::None;
        if (!closed)
            *error = prefix + Errno(errno);
        return closed;
    }
    if (mKind != Kind::Spool)
        return true;
    if (mOpenOnCommit)
    {
        // Waits for the reader of a FIFO.
        mDeviceFd = open(mTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (mDeviceFd < 0)
        {
            *error = prefix + Errno(errno);
            return false;
        }
        mOpenOnCommit = false;
    }
    if (lseek(mFd, 0, SEEK_SET) != 0)
    {
        *error = prefix + Errno(errno);
        return false;
    }
    std::vector<char> buf(1 << 16);
    for (;;)
    {
        const ssize_t n = read(mFd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || !WriteAll(mDeviceFd, buf.data(), size_t(n)))
        {
            *error = prefix + Errno(errno);
            return false;
        }
        if (n == 0)
            break;
    }
    const bool closed = close(mDeviceFd) == 0;
    mDeviceFd = -1;
    if (!closed)
        *error = prefix + Errno(errno);
    Discard();
    return closed;
}

bool OutputFile::Place(std::string* error)
{
    if (mKind != Kind::Replace)
        return true;
    const std::string prefix = "cannot write " + mPath + ": ";
    if (std::rename(mTempPath.c_str(), mTarget.c_str()) != 0)
    {
        *error = prefix + Errno(errno);
        return false;
    }
    Disarm();
    mNamedTemp = false;
    mTempPath.clear();
    mKind = Kind::None;
    return true;
}

bool CommitOutputs(std::span<OutputFile* const> files, std::string* error)
{
    const auto discardAll = [&]
    {
        for (OutputFile* f : files)
            if (f)
                f->Discard();
        return false;
    };
    for (OutputFile* f : files)
        if (f && !f->Prepare(error))
            return discardAll();
    // What cannot be taken back goes before anything is replaced.
    for (OutputFile* f : files)
        if (f && !f->Deliver(error))
            return discardAll();
    // The renames cannot be held back by a signal halfway: it waits until they are done.
    sigset_t hold, previous;
    sigemptyset(&hold);
    for (const int sig : kCleanupSignals)
        sigaddset(&hold, sig);
    pthread_sigmask(SIG_BLOCK, &hold, &previous);
    bool placed = true;
    for (OutputFile* f : files)
        if (f && placed && !f->Place(error))
            placed = false;
    if (!placed)
        discardAll();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return placed;
}

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    OutputFile out;
    if (!out.Open(path, error))
        return false;
    if (!WriteAll(out.Fd(), reinterpret_cast<const char*>(bytes.data()), bytes.size()))
    {
        *error = "cannot write " + path + ": " + Errno(errno);
        return false;
    }
    return out.Commit(error);
}

} // namespace ovelle
