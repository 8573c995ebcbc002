#include "host/AudioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ovelle {

bool AudioReader::Open(const std::string& path, std::string* error)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "cannot read " + path + ": it is a folder";
        return false;
    }
    mInfo = SF_INFO{};
    mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
    if (!mFile) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (mInfo.samplerate <= 0 || mInfo.channels <= 0) {
        *error = "cannot read " + path + ": no usable sample rate or channels";
        return false;
    }
    return true;
}

AudioReader::~AudioReader()
{
    if (mFile) sf_close(mFile);
}

int64_t AudioReader::Read(float* interleaved, int64_t frames)
{
    if (!mFile) return -1;
    const sf_count_t got = sf_readf_float(mFile, interleaved, sf_count_t(frames));
    // A short count is the end of the file only when the library reports no error.
    if (got < frames && sf_error(mFile) != SF_ERR_NO_ERROR) return -1;
    return int64_t(got);
}

bool AudioWriter::Open(const std::string& path, int format, int channels, int sampleRate, std::string* error)
{
    mPath = path;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string pattern = dir + (slash == std::string::npos ? "/" : "") + ".ovelle-host-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    mTempPath = name.data();
    // mkstemp makes the file private; the result should get the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) {
        *error = "cannot write " + path + ": the input's format cannot be written";
        Discard();
        return false;
    }
    mFile = sf_open(mTempPath.c_str(), SFM_WRITE, &info);
    if (!mFile) {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        Discard();
        return false;
    }
    // Integer formats clip rather than wrap.
    sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

AudioWriter::~AudioWriter()
{
    Discard();
}

void AudioWriter::Discard()
{
    if (mFile) sf_close(mFile);
    mFile = nullptr;
    if (!mTempPath.empty()) unlink(mTempPath.c_str());
    mTempPath.clear();
}

bool AudioWriter::Write(const float* interleaved, int64_t frames, std::string* error)
{
    if (!mFile) {
        *error = "cannot write " + mPath + ": not open";
        return false;
    }
    if (sf_writef_float(mFile, interleaved, sf_count_t(frames)) != sf_count_t(frames)) {
        *error = "cannot write " + mPath + ": " + sf_strerror(mFile);
        return false;
    }
    return true;
}

bool AudioWriter::Commit(std::string* error)
{
    if (!mFile) {
        *error = "cannot write " + mPath + ": not open";
        return false;
    }
    sf_write_sync(mFile);
    const int closed = sf_close(mFile);
    mFile = nullptr;
    if (closed != 0) {
        *error = "cannot write " + mPath + ": " + sf_error_number(closed);
        Discard();
        return false;
    }
    if (std::rename(mTempPath.c_str(), mPath.c_str()) != 0) {
        *error = "cannot write " + mPath + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    mTempPath.clear();
    return true;
}

} // namespace ovelle
