#pragma once
// Where every file the system writes goes (audio, state, program files, pictures), so that
// nothing is destroyed and nothing half-written is left behind:
// - a regular file, or a name not yet taken, is written to an unnamed temporary file in the
//   same folder and linked into place on Commit under a short hidden name (".ovelle-...", so
//   that a target of any legal length works), then renamed over the old file: it is replaced
//   atomically with its permissions (and owner, where allowed); a read-only file is refused.
//   Where the file system has no unnamed files, a hidden named one is used. A named file is
//   removed on SIGINT, SIGTERM or SIGHUP, which then go where they went before (the default
//   action, or the program's own handler);
// - a symlink is followed and its target is what gets replaced;
// - an existing device or FIFO is written in place, never replaced. When it cannot seek (a
//   FIFO, a terminal), the bytes are first gathered in an unnamed temporary file and copied
//   into it on Commit, since file formats rewrite their headers at the end.
// Every failure gives one line: "cannot write PATH: " and the reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ovelle
{

class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile(); // discards everything unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a one-line reason naming `path`.
    bool Open(const std::string& path, std::string* error);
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
    bool OpenReplace(std::string* error);
    void Discard();
    void Disarm();

    std::string mPath;
    std::string mTarget;
    Kind mKind = Kind::None;
    int mFd = -1;       // where the bytes are written
    int mDeviceFd = -1; // Spool: the device or FIFO that receives them on Commit
    bool mNamedTemp = false;
    bool mArmed = false;   // the named file is removed on a signal
    std::string mTempPath; // the hidden named temporary file, when there is one
    bool mKeepMode = false;
    mode_t mMode = 0;
    uid_t mUid = 0;
    gid_t mGid = 0;
};

// The whole of `bytes` put at path through an OutputFile. False with a one-line reason naming
// path; a replaced file is then as it was.
bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

} // namespace ovelle
