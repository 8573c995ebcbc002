#pragma once
// Where every file the system writes goes (audio, state, program files, pictures), so that
// nothing is destroyed and nothing half-written is left behind:
// - a regular file, or a name not yet taken, is written to an unnamed temporary file in the
//   same folder and linked into place on Commit under a short hidden name (".ovelle-...", so
//   that a target of any legal length works), then renamed over the old file: it is replaced
//   atomically with its permissions (and owner, where allowed). What the rename would refuse
//   is refused on Open: a read-only, append-only or immutable file, a file in an append-only or
//   immutable folder, a mount point, another user's file in a sticky folder.
//   Where the file system has no unnamed files, a hidden named one is used. Named files are
//   removed on SIGINT, SIGTERM or SIGHUP, which then go where they went before (the default
//   action, or the program's own handler);
// - a symlink is followed and its target is what gets replaced;
// - an existing device or FIFO is written in place, never replaced. When it cannot seek (a
//   FIFO, a terminal), the bytes are first gathered in an unnamed temporary file and copied
//   into it on Commit, since file formats rewrite their headers at the end;
// - a path that names a descriptor of the process (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
//   /proc/thread-self/fd/N, /proc/PID/fd/N) is written through that descriptor, whatever it
//   refers to, the same way: gathered, then sent on Commit at the descriptor's offset (or
//   appended, as it was opened); a file behind it is never replaced. One not open for writing
//   is refused on Open;
// Several outputs of one piece of work are put in place together (CommitOutputs): whatever can
// fail is done for all of them before any file is replaced.
// Every failure gives one line: "cannot write PATH: " and the reason.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ovelle
{

// The file an output path names, as the writer decides it: symlinks are followed (also a last
// one whose target does not exist yet). What tells two outputs apart is the identity, not the
// spelling: the file's device and inode, or for a name not yet taken its folder's device and
// inode and the name, so that two paths to one folder (a symlink, a bind mount) are one.
struct OutputTarget
{
    enum class Kind
    {
        NewFile,     // a name not yet taken: a file is made there
        RegularFile, // replaced
        Device,      // a device or FIFO, written in place
        Descriptor   // a descriptor of the process, written through
    };
    Kind kind = Kind::NewFile;
    std::string path; // what is replaced or written
    dev_t dev = 0;    // of the file, or of the folder for a new one
    ino_t ino = 0;
    std::string name; // NewFile: its name in the folder
    mode_t mode = 0;  // RegularFile, Device, Descriptor: what is there
    uid_t uid = 0;    // RegularFile: its owner
    gid_t gid = 0;
    int fd = -1; // Descriptor: the descriptor of the process
};

// OutputFile::Open writes where this says, so a check of outputs against each other agrees
// with the writer. False with the reason alone (a folder, a socket not named through a
// descriptor of the process, a descriptor not open for writing, a missing folder, a link loop, a
// name too long, ...), without the path.
bool ResolveOutput(const std::string& path, OutputTarget* target, std::string* reason);
// Whether two resolved outputs would write one file.
bool SameOutputFile(const OutputTarget& a, const OutputTarget& b);

class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile(); // discards everything unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // When a FIFO's reader is waited for: on Open (a caller that wants to know before its work
    // starts that someone reads), or on Commit (a caller that checks all its outputs before its
    // work, and must not hang there).
    enum class Reader
    {
        AtOpen,
        AtCommit
    };
    // Checks the path as the write and the rename will need it (ResolveOutput, then what the
    // rename would refuse) and opens where the bytes go. False with a one-line reason naming
    // `path`; nothing is then made in its folder.
    bool Open(const std::string& path, std::string* error, Reader reader = Reader::AtOpen);
    // The descriptor to write to (read/write, seekable). Stays owned by this object.
    int Fd() const { return mFd; }
    // Writes all the bytes at the current position. False with a reason naming the path.
    bool Write(const void* data, size_t size, std::string* error);
    // Puts the written bytes in place. False with a reason; the target is then as it was
    // (a device or FIFO may have received part of the bytes).
    bool Commit(std::string* error);

    // Off: always use the named temporary file, as on file systems without unnamed ones (for
    // tests, which cannot choose their file system).
    static void UseUnnamedTemporaries(bool on);

    // What Open made of the path, for tests and messages.
    enum class Kind
    {
        None,
        Replace,
        Direct,
        Spool
    };
    Kind GetKind() const { return mKind; }
    // The file that will be replaced or written (symlinks followed).
    const std::string& Target() const { return mTarget; }

private:
    friend bool CommitOutputs(std::span<OutputFile* const> files, std::string* error);
    friend struct OutputCommit;

    bool OpenReplace(std::string* error);
    bool OpenThrough(const OutputTarget& target, std::string* error);
    // The scratch file that gathers the bytes of a device, FIFO or descriptor until Commit.
    bool OpenSpool(std::string* error);
    void Discard();
    void Disarm();
    // Commit in steps, so that several files can be put in place together: what can fail
    // before anything is sent (Prepare: flushed, owner and mode set), the bytes devices and
    // FIFOs receive (OutputCommit::Feed), then, for replaced files, the hidden name and the
    // close (Seal) and the rename (Place). From the feeding on nothing allocates: a failure
    // there gives an errno, told by OutputCommit::Tell.
    bool Prepare(std::string* error);
    bool Seal(int* e);
    bool LinkUnderHiddenName(int* e);
    bool Place(int* e);

    // What a commit did with this output, for the message of one that failed halfway.
    enum class Outcome
    {
        Absent,  // not part of it
        Kept,    // a file not replaced (yet)
        Waiting, // a device or FIFO that received nothing (yet)
        Partial, // a device or FIFO that received part of the bytes
        Written  // replaced, or all the bytes received
    };

    std::string mPath;
    std::string mTarget;
    Kind mKind = Kind::None;
    Outcome mOutcome = Outcome::Absent;
    int mFd = -1;               // where the bytes are written
    int mDeviceFd = -1;         // Spool: the device or FIFO that receives them on Commit
    bool mOpenOnCommit = false; // Spool: a FIFO whose reader is waited for on Commit
    bool mShared = false;       // Spool: mDeviceFd shares the caller's open file: its flags stay
    bool mSocket = false;       // Spool: and is a socket, sent to without waiting
    off_t mSent = 0;            // Spool: bytes received so far
    bool mNamedTemp = false;
    int mCleanupSlot = -1; // the named file is removed on a signal
    std::string mTempPath; // the hidden named temporary file, when there is one
    std::string mLinkDir;  // "FOLDER/.ovelle-": where an unnamed file gets its hidden name
    bool mKeepMode = false;
    mode_t mMode = 0;
    uid_t mUid = 0;
    gid_t mGid = 0;
};

// Puts the files in place together; null entries and files never opened are passed over.
// Each is prepared (everything that can fail), then the devices and FIFOs receive their bytes,
// each as its reader comes (a FIFO without one is waited for), while the replaced files are
// still unnamed; then the files are linked under their hidden names and renamed into place with
// SIGINT, SIGTERM and SIGHUP held in this thread (a program with other threads holds them there
// too). On a failure every file not yet replaced is discarded. False with the first reason; when
// an output was already written, in whole or in part (the failing one too: a FIFO whose reader
// left), the reason goes on to say which were written, which in part and which kept as they were.
bool CommitOutputs(std::span<OutputFile* const> files, std::string* error);

// How many times this process has begun writing an output in place, sent bytes to one or put
// one in place: once it has grown during a piece of work, a failure no longer leaves every
// output as it was.
unsigned long OutputWrites();

// The whole of `bytes` put at path through an OutputFile. False with a one-line reason naming
// path; a replaced file is then as it was.
bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

} // namespace ovelle
