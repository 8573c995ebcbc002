#include "platform/common/OutputFile.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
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
std::atomic<unsigned long> gOutputWrites{0};
// How often a FIFO without a reader is tried again while other outputs are fed.
constexpr int kFifoRetryMs = 20;
// What a device or FIFO is sent at a time.
constexpr size_t kFeedChunk = size_t(1) << 16;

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

// The descriptor of this process a path names: "/dev/stdout", "/dev/fd/N", "/proc/self/fd/N",
// "/proc/thread-self/fd/N" or "/proc/PID/fd/N" with this process's PID, however many slashes
// part them; or -1. ("/dev/stderr" is left to the path.)
int DescriptorNamed(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return -1;
    std::string_view parts[5];
    size_t count = 0;
    for (size_t at = 0; at < path.size();)
    {
        const size_t start = path.find_first_not_of('/', at);
        if (start == std::string::npos)
            break;
        const size_t end = std::min(path.find('/', start), path.size());
        if (count == std::size(parts))
            return -1;
        parts[count++] = std::string_view(path).substr(start, end - start);
        at = end;
    }
    if (count == 2 && parts[0] == "dev" && parts[1] == "stdout")
        return 1;
    std::string_view number;
    if (count == 3 && parts[0] == "dev" && parts[1] == "fd")
        number = parts[2];
    else if (count == 4 && parts[0] == "proc" && parts[2] == "fd" &&
             (parts[1] == "self" || parts[1] == "thread-self" || parts[1] == std::to_string(getpid())))
        number = parts[3];
    // As the kernel reads the number: no sign, no leading zero.
    if (number.empty() || number.size() > 9 || (number.size() > 1 && number[0] == '0'))
        return -1;
    int fd = 0;
    for (const char c : number)
    {
        if (c < '0' || c > '9')
            return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// An output through descriptor `fd` of the process: what it refers to, or the reason it cannot be
// written through.
bool ResolveDescriptor(const std::string& path, int fd, OutputTarget* target, std::string* reason)
{
    const int status = fcntl(fd, F_GETFL);
    const int flags = fcntl(fd, F_GETFD);
    // Every file this process opens for itself is closed on exec, as no descriptor it was given
    // is: one that is, is not the caller's (it may be another output's temporary file).
    if (status < 0 || flags < 0 || (flags & FD_CLOEXEC))
    {
        *reason = "descriptor " + std::to_string(fd) + " is not open";
        return false;
    }
    if ((status & O_PATH) || (status & O_ACCMODE) == O_RDONLY)
    {
        *reason = "descriptor " + std::to_string(fd) + " is not open for writing";
        return false;
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
    {
        *reason = Errno(errno);
        return false;
    }
    target->kind = OutputTarget::Kind::Descriptor;
    target->path = path;
    target->fd = fd;
    target->dev = st.st_dev;
    target->ino = st.st_ino;
    target->mode = st.st_mode;
    return true;
}

// What a rename needs to know of a file or folder.
struct RenameFacts
{
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    dev_t dev = 0;
    bool appendOnly = false;
    bool immutable = false;
    bool mountRootKnown = false;
    bool mountRoot = false;
    uint64_t mountId = 0; // 0: unknown
};

bool LookUp(const std::string& path, bool folder, RenameFacts* facts)
{
    struct statx sx
    {
    };
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return false;
    facts->mode = sx.stx_mode;
    facts->uid = sx.stx_uid;
    facts->gid = sx.stx_gid;
    facts->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    constexpr uint64_t kFlags = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if ((sx.stx_attributes_mask & kFlags) == kFlags)
    {
        facts->appendOnly = (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
        facts->immutable = (sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    }
    else
    {
        // A file system that keeps the flags without telling statx; one that keeps none (or a
        // file this user may not read) tells nothing, and the rename will.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            facts->appendOnly = (flags & FS_APPEND_FL) != 0;
            facts->immutable = (flags & FS_IMMUTABLE_FL) != 0;
        }
        if (fd >= 0)
            close(fd);
    }
    facts->mountRootKnown = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    facts->mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    facts->mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    return true;
}

// Whether this process has the privilege to replace another user's file in a sticky folder, in
// its own user namespace.
bool MayOverrideStickyFolders()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return geteuid() == 0;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Whether an id that stat shows is one this process's user namespace maps ("uid_map" or
// "gid_map"): an owner it does not map shows as the overflow id, which no range of the map then
// holds. Without the map (no user namespaces) everything is mapped.
bool IdMapped(const char* map, unsigned id)
{
    FILE* f = std::fopen((std::string("/proc/self/") + map).c_str(), "re");
    if (!f)
        return true;
    bool mapped = false;
    unsigned long inside = 0, outside = 0, count = 0;
    while (!mapped && std::fscanf(f, "%lu %lu %lu", &inside, &outside, &count) == 3)
        mapped = id >= inside && id - inside < count;
    std::fclose(f);
    return mapped;
}

// Whether the kernel lets this process rename over (or remove) a file in a sticky folder: the
// file's owner or the folder's is the user it acts as, or it has the privilege over the file,
// which in a user namespace covers only a file whose owner and group the namespace maps.
bool MayReplaceInStickyFolder(const RenameFacts& folder, const RenameFacts& file)
{
    const uid_t fsuid = uid_t(setfsuid(uid_t(-1)));
    const auto mine = [&](uid_t owner) { return owner == fsuid && IdMapped("uid_map", owner); };
    if (mine(file.uid) || mine(folder.uid))
        return true;
    return MayOverrideStickyFolders() && IdMapped("uid_map", file.uid) && IdMapped("gid_map", file.gid);
}

// What the rename of a new file over the target (or into its folder) will refuse and can be
// known now, or null. What cannot be looked at is left to the write, which tells it.
const char* RenameRefusal(const OutputTarget& target)
{
    RenameFacts folder, file;
    if (!LookUp(DirName(target.path), true, &folder))
        return nullptr;
    if (folder.immutable)
        return "its folder is immutable";
    if (folder.appendOnly)
        return "its folder is append-only";
    if (target.kind != OutputTarget::Kind::RegularFile || !LookUp(target.path, false, &file))
        return nullptr;
    if (file.immutable)
        return "it is immutable";
    if (file.appendOnly)
        return "it is append-only";
    if ((folder.mode & S_ISVTX) && !MayReplaceInStickyFolder(folder, file))
        return "it is another user's file in a sticky folder, where only its owner may replace it";
    const bool mounted = file.mountRootKnown                        ? file.mountRoot
                         : file.mountId != 0 && folder.mountId != 0 ? file.mountId != folder.mountId
                                                                    : file.dev != folder.dev;
    if (mounted)
        return "it is a mount point";
    return nullptr;
}

} // namespace

unsigned long OutputWrites()
{
    return gOutputWrites.load();
}

bool ResolveOutput(const std::string& path, OutputTarget* target, std::string* reason)
{
    *target = OutputTarget{};
    if (path.empty())
    {
        *reason = "it has no name";
        return false;
    }
    // Not the file behind it: what was written to that file before must stay, and so must what
    // is written through the descriptor after.
    if (const int fd = DescriptorNamed(path); fd >= 0)
        return ResolveDescriptor(path, fd, target, reason);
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
            // Only the process's own descriptor of a socket can be written.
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
    mShared = false;
    mSocket = false;
    mSent = 0;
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
    if (target.kind == OutputTarget::Kind::Descriptor)
        return OpenThrough(target, error);
    if (target.kind != OutputTarget::Kind::Device)
        if (const char* refused = RenameRefusal(target))
        {
            *error = prefix + refused;
            return false;
        }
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
        if (!OpenSpool(error))
            return false;
        mOpenOnCommit = true;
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
        // Written from now on.
        gOutputWrites.fetch_add(1);
        mKind = Kind::Direct;
        mFd = fd;
        return true;
    }
    mDeviceFd = fd;
    return OpenSpool(error);
}

bool OutputFile::OpenThrough(const OutputTarget& target, std::string* error)
{
    // The caller's open file: its offset, its append flag and its blocking are shared with
    // whoever else holds it (the shell writes on after the command), so nothing of it is changed
    // and every byte goes out in order on Commit, also to a file that could seek.
    mDeviceFd = fcntl(target.fd, F_DUPFD_CLOEXEC, 3);
    if (mDeviceFd < 0)
    {
        *error = "cannot write " + mPath + ": " + Errno(errno);
        return false;
    }
    mShared = true;
    mSocket = S_ISSOCK(target.mode);
    if (S_ISFIFO(target.mode))
    {
        // A pipe gets an open file of its own where it can, which may wait without blocking, so
        // that other FIFOs are fed as their readers come; one with no reader left keeps the
        // caller's, whose write then says so.
        char own[48];
        std::snprintf(own, sizeof own, "/proc/self/fd/%d", mDeviceFd);
        if (const int fd = open(own, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); fd >= 0)
        {
            close(mDeviceFd);
            mDeviceFd = fd;
            mShared = false;
        }
    }
    return OpenSpool(error);
}

bool OutputFile::OpenSpool(std::string* error)
{
    mFd = OpenScratch();
    if (mFd < 0)
    {
        *error = "cannot write " + mPath + ": no scratch file for its bytes: " + Errno(errno);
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
    if (mKind != Kind::Replace)
        return true;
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
    if (!mNamedTemp)
    {
        // The hidden name is made without allocating, once the devices have their bytes.
        mLinkDir = DirName(mTarget) + "/.ovelle-";
        mTempPath.reserve(mLinkDir.size() + 48);
    }
    return true;
}

bool OutputFile::Seal(int* e)
{
    if (mKind != Kind::Replace)
        return true;
    if (!mNamedTemp && !LinkUnderHiddenName(e))
        return false;
    // Closed now, so that a late write error is known before anything is replaced.
    const bool closed = close(mFd) == 0;
    mFd = -1;
    if (!closed)
        *e = errno;
    return closed;
}

bool OutputFile::LinkUnderHiddenName(int* e)
{
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", mFd);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "%ld-%u", long(getpid()), gLinkSerial.fetch_add(1));
        mTempPath.assign(mLinkDir).append(suffix);
        mCleanupSlot = ArmCleanup(mTempPath);
        int rc = linkat(AT_FDCWD, proc, AT_FDCWD, mTempPath.c_str(), AT_SYMLINK_FOLLOW);
        *e = errno;
        if (rc != 0 && *e != EEXIST)
        {
            // Without /proc: the direct form, which needs more privilege.
            rc = linkat(mFd, "", AT_FDCWD, mTempPath.c_str(), AT_EMPTY_PATH);
            *e = errno;
        }
        if (rc == 0)
        {
            mNamedTemp = true;
            return true;
        }
        Disarm();
        mTempPath.clear();
        if (*e != EEXIST)
            return false;
    }
    return false;
}

bool OutputFile::Place(int* e)
{
    if (mKind != Kind::Replace)
        return true;
    if (std::rename(mTempPath.c_str(), mTarget.c_str()) != 0)
    {
        *e = errno;
        return false;
    }
    gOutputWrites.fetch_add(1);
    mOutcome = Outcome::Written;
    Disarm();
    mNamedTemp = false;
    mTempPath.clear();
    mKind = Kind::None;
    return true;
}

// The steps of a commit that must not allocate, with each file's state at hand.
struct OutputCommit
{
    // Sends every device and FIFO its bytes, each as its reader comes and takes them, so that
    // readers may take them in any order; a FIFO without a reader is tried again until one
    // comes. `polls` and `owners` have room for every file. False with the file and errno.
    static bool Feed(std::span<OutputFile* const> files, std::span<pollfd> polls, std::span<OutputFile*> owners,
                     std::span<char> buffer, OutputFile** failed, int* e)
    {
        OutputFile* first = nullptr;
        for (OutputFile* f : files)
            if (f && f->mKind == OutputFile::Kind::Spool)
            {
                first = first ? first : f;
                // The caller's open file keeps its flags: a socket is sent to with MSG_DONTWAIT
                // instead, anything else written as it is.
                if (f->mDeviceFd >= 0 && !f->mShared)
                    fcntl(f->mDeviceFd, F_SETFL, fcntl(f->mDeviceFd, F_GETFL) | O_NONBLOCK);
            }
        for (;;)
        {
            size_t count = 0;
            bool waiting = false;
            for (OutputFile* f : files)
            {
                if (!f || f->mKind != OutputFile::Kind::Spool)
                    continue;
                if (f->mDeviceFd < 0)
                {
                    // A FIFO with no reader refuses a non-blocking open.
                    f->mDeviceFd = open(f->mTarget.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                    if (f->mDeviceFd < 0)
                    {
                        if (errno != ENXIO && errno != EINTR)
                            return Fail(f, errno, failed, e);
                        waiting = true;
                        continue;
                    }
                    f->mOpenOnCommit = false;
                }
                polls[count] = pollfd{f->mDeviceFd, POLLOUT, 0};
                owners[count++] = f;
            }
            if (count == 0 && !waiting)
                return true;
            if (poll(polls.data(), count, waiting ? kFifoRetryMs : -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return Fail(count ? owners[0] : first, errno, failed, e);
            }
            for (size_t i = 0; i < count; ++i)
                if (polls[i].revents != 0 && !Send(*owners[i], buffer))
                    return Fail(owners[i], errno, failed, e);
        }
    }

    // One step of feeding `f`: the next bytes, or the close once all are sent. False with errno.
    static bool Send(OutputFile& f, std::span<char> buffer)
    {
        const ssize_t got = pread(f.mFd, buffer.data(), buffer.size(), f.mSent);
        if (got < 0)
            return errno == EINTR;
        if (got == 0)
        {
            const int fd = f.mDeviceFd;
            f.mDeviceFd = -1;
            if (close(fd) != 0)
                return false;
            f.mOutcome = OutputFile::Outcome::Written;
            f.Discard();
            return true;
        }
        const ssize_t put = f.mSocket ? send(f.mDeviceFd, buffer.data(), size_t(got), MSG_NOSIGNAL | MSG_DONTWAIT)
                                      : write(f.mDeviceFd, buffer.data(), size_t(got));
        if (put < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        gOutputWrites.fetch_add(1);
        f.mSent += put;
        f.mOutcome = OutputFile::Outcome::Partial;
        return true;
    }

    static bool Fail(OutputFile* f, int why, OutputFile** failed, int* e)
    {
        *failed = f;
        *e = why;
        return false;
    }

    // "cannot write PATH: REASON", and when an output was written, in whole or in part, which
    // were written, which in part and which kept. Within the room reserved in `error` (a path
    // appears at most twice): nothing is allocated.
    static void Tell(std::span<OutputFile* const> files, const OutputFile& failed, int e, std::string* error)
    {
        char buffer[128];
        error->assign("cannot write ").append(failed.mPath).append(": ").append(strerror_r(e, buffer, sizeof buffer));
        using Outcome = OutputFile::Outcome;
        // The failed output counts as written in part when it sent part of its bytes (a FIFO
        // whose reader left), never as written.
        const auto told = [&](const OutputFile* f, Outcome o)
        { return f && f->mOutcome == o && (f != &failed || o != Outcome::Written); };
        bool written = false;
        for (const OutputFile* f : files)
            written = written || told(f, Outcome::Written) || told(f, Outcome::Partial);
        if (!written)
            return;
        const auto list = [&](const char* label, Outcome o)
        {
            const char* separator = label;
            for (const OutputFile* f : files)
                if (told(f, o))
                {
                    error->append(separator).append(f->mPath);
                    separator = ", ";
                }
        };
        list("; written: ", Outcome::Written);
        list("; written in part: ", Outcome::Partial);
        list("; kept as they were: ", Outcome::Kept);
    }
};

bool CommitOutputs(std::span<OutputFile* const> files, std::string* error)
{
    using Outcome = OutputFile::Outcome;
    using Kind = OutputFile::Kind;
    // Room for any message a failure can give once something is sent, and for the feeding.
    size_t room = 256, count = 0;
    bool feeding = false;
    for (OutputFile* f : files)
        if (f)
        {
            f->mOutcome = f->mKind == Kind::Replace  ? Outcome::Kept
                          : f->mKind == Kind::Spool  ? Outcome::Waiting
                          : f->mKind == Kind::Direct ? Outcome::Written
                                                     : Outcome::Absent;
            room += 2 * (f->mPath.size() + 2);
            feeding = feeding || f->mKind == Kind::Spool;
            ++count;
        }
    error->reserve(room);
    std::vector<pollfd> polls(feeding ? count : 0);
    std::vector<OutputFile*> owners(polls.size());
    std::vector<char> buffer(feeding ? kFeedChunk : 0);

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
    // What cannot be taken back goes before anything is replaced; while readers are waited
    // for, the other outputs have no name anywhere.
    OutputFile* failed = nullptr;
    int e = 0;
    if (feeding && !OutputCommit::Feed(files, polls, owners, buffer, &failed, &e))
    {
        OutputCommit::Tell(files, *failed, e, error);
        return discardAll();
    }
    // The hidden names and the renames cannot be held back by a signal halfway: it waits
    // until they are done.
    sigset_t hold, previous;
    sigemptyset(&hold);
    for (const int sig : kCleanupSignals)
        sigaddset(&hold, sig);
    pthread_sigmask(SIG_BLOCK, &hold, &previous);
    for (OutputFile* f : files)
        if (f && !failed && !f->Seal(&e))
            failed = f;
    for (OutputFile* f : files)
        if (f && !failed && !f->Place(&e))
            failed = f;
    if (failed)
    {
        OutputCommit::Tell(files, *failed, e, error);
        discardAll();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !failed;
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
