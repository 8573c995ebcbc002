#include "platform/common/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ovelle
{

namespace
{

// The one hidden named temporary file a signal must take with it. Named files are the
// fallback for file systems without unnamed ones, and the short moment between linking an
// unnamed file into its folder and renaming it over the target.
char gTempPath[PATH_MAX];
std::atomic<bool> gTempSlotTaken{false};
std::atomic<bool> gTempArmed{false};
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gOldActions[3];
std::atomic<bool> gUnnamedTemporaries{true};
// Names for linking unnamed files into place; unique within the process, the attempts skip
// names another process holds.
std::atomic<unsigned> gLinkSerial{0};

extern "C" void RemoveTempAndPassOn(int sig)
{
    if (gTempArmed.exchange(false))
        unlink(gTempPath);
    // Then the signal goes where it went before: the default action ends the process; a
    // handler of the program's own (a host that saves its work first) runs. The signal is
    // blocked while this runs: it is delivered again once this returns.
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        if (kCleanupSignals[i] == sig)
            sigaction(sig, &gOldActions[i], nullptr);
    raise(sig);
}

// False when the slot is in use: that file then goes without the cleanup.
bool ArmCleanup(const std::string& path)
{
    if (path.size() >= sizeof gTempPath || gTempSlotTaken.exchange(true))
        return false;
    std::memcpy(gTempPath, path.c_str(), path.size() + 1);
    gTempArmed.store(true);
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
        sa.sa_handler = RemoveTempAndPassOn;
        sigemptyset(&sa.sa_mask);
        sigaction(kCleanupSignals[i], &sa, nullptr);
    }
    return true;
}

void DisarmCleanup()
{
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &gOldActions[i], nullptr);
    gTempArmed.store(false);
    gTempSlotTaken.store(false);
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

} // namespace

void OutputFile::Disarm()
{
    if (mArmed)
        DisarmCleanup();
    mArmed = false;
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
    if (mNamedTemp)
        unlink(mTempPath.c_str());
    Disarm();
    mNamedTemp = false;
    mTempPath.clear();
    mKind = Kind::None;
}

bool OutputFile::Open(const std::string& path, std::string* error)
{
    Discard();
    mPath = path;
    const std::string prefix = "cannot write " + path + ": ";
    if (path.empty())
    {
        *error = "cannot write an output with no name";
        return false;
    }
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
        {
            *error = prefix + "it is a folder";
            return false;
        }
        if (S_ISSOCK(st.st_mode))
        {
            *error = prefix + "it is a socket";
            return false;
        }
        if (S_ISREG(st.st_mode))
        {
            // Root may write anything: the permission bits say what the owner meant.
            if (access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            {
                *error = prefix + (errno == EROFS ? Errno(EROFS) : std::string("it is read-only"));
                return false;
            }
            char* real = realpath(path.c_str(), nullptr);
            struct stat there
            {
            };
            const bool same =
                real && lstat(real, &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino;
            if (real)
                mTarget = real;
            std::free(real);
            if (!same)
            {
                *error = prefix + "cannot tell which file it names";
                return false;
            }
            mKeepMode = true;
            mMode = st.st_mode & 0777;
            mUid = st.st_uid;
            mGid = st.st_gid;
            return OpenReplace(error);
        }
        // A device or FIFO: written in place. Opening a FIFO waits for its reader.
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
        {
            *error = prefix + Errno(errno);
            return false;
        }
        mTarget = path;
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
    if (errno != ENOENT)
    {
        *error = prefix + Errno(errno);
        return false;
    }
    std::string why;
    if (!FollowDanglingLinks(path, &mTarget, &why))
    {
        *error = prefix + why;
        return false;
    }
    mKeepMode = false;
    return OpenReplace(error);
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
    mArmed = ArmCleanup(mTempPath);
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
    const std::string prefix = "cannot write " + mPath + ": ";
    if (mFd < 0)
    {
        *error = prefix + "nothing was written";
        return false;
    }
    if (mKind == Kind::Direct)
    {
        const bool closed = close(mFd) == 0;
        mFd = -1;
        mKind = Kind::None;
        if (!closed)
            *error = prefix + Errno(errno);
        return closed;
    }
    if (mKind == Kind::Spool)
    {
        if (lseek(mFd, 0, SEEK_SET) != 0)
        {
            *error = prefix + Errno(errno);
            Discard();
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
                Discard();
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

    if (fsync(mFd) != 0)
    {
        *error = prefix + Errno(errno);
        Discard();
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

    if (!mNamedTemp)
    {
        // Give the unnamed file a hidden name next to the target, then rename it over.
        const std::string proc = "/proc/self/fd/" + std::to_string(mFd);
        const std::string dir = DirName(mTarget);
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt)
        {
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, "%ld-%u", long(getpid()), gLinkSerial.fetch_add(1));
            mTempPath = dir + "/.ovelle-" + suffix;
            mArmed = ArmCleanup(mTempPath);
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
                linked = true;
                break;
            }
            Disarm();
            if (e != EEXIST)
            {
                mTempPath.clear();
                *error = prefix + Errno(e);
                Discard();
                return false;
            }
        }
        if (!linked)
        {
            mTempPath.clear();
            *error = prefix + Errno(EEXIST);
            Discard();
            return false;
        }
        mNamedTemp = true;
    }
    if (std::rename(mTempPath.c_str(), mTarget.c_str()) != 0)
    {
        *error = prefix + Errno(errno);
        Discard();
        return false;
    }
    Disarm();
    mNamedTemp = false;
    mTempPath.clear();
    const bool closed = close(mFd) == 0;
    mFd = -1;
    mKind = Kind::None;
    if (!closed)
        *error = prefix + Errno(errno);
    return closed;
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
