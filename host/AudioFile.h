#pragma once
// Audio files through libsndfile: a reader of interleaved float frames, and a writer that
// writes into a temporary file in the target's folder and puts it in place only on Commit,
// so a failed or interrupted write never leaves a partial file under the target's name.
#include <sndfile.h>

#include <cstdint>
#include <string>

namespace ovelle {

class AudioReader {
public:
    // False with a one-line reason naming the file.
    bool Open(const std::string& path, std::string* error);
    ~AudioReader();

    const SF_INFO& Info() const { return mInfo; }
    int Channels() const { return mInfo.channels; }
    int SampleRate() const { return mInfo.samplerate; }
    int64_t Frames() const { return mInfo.frames; }
    // Reads up to `frames` interleaved frames; returns the number read (0 at the end), or -1
    // when the file cannot be read further.
    int64_t Read(float* interleaved, int64_t frames);

private:
    SNDFILE* mFile = nullptr;
    SF_INFO mInfo{};
};

class AudioWriter {
public:
    // Creates the temporary file next to `path`, in `format` (libsndfile format code).
    bool Open(const std::string& path, int format, int channels, int sampleRate, std::string* error);
    // Removes the temporary file unless committed.
    ~AudioWriter();

    bool Write(const float* interleaved, int64_t frames, std::string* error);
    // Closes the file and renames it onto the target.
    bool Commit(std::string* error);

private:
    void Discard();

    SNDFILE* mFile = nullptr;
    std::string mPath;
    std::string mTempPath;
};

} // namespace ovelle
