#pragma once
// Audio files through libsndfile.
//
// The reader takes regular files only, shows the library only the chunks the samples need
// (see ContainerCheck.h), refuses sample rates outside 1 Hz to 768 kHz before anything is sized
// by them, and says in plain words what is wrong with a file it cannot read.
//
// The writer goes through an OutputFile: a partial or interrupted write never appears under
// the target's name, and an existing device or FIFO is written, not replaced.
#include <sndfile.h>

#include <cstdint>
#include <string>

#include "platform/common/OutputFile.h"

namespace ovelle
{

constexpr int kMinSampleRate = 1;
constexpr int kMaxSampleRate = 768000;

class AudioReader
{
public:
    AudioReader() = default;
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // False with a one-line reason naming the file.
    bool Open(const std::string& path, std::string* error);
    // The same over bytes in memory, which must outlive the reader; `name` stands for the file
    // in messages.
    bool OpenMemory(const std::string& name, const void* data, size_t size, std::string* error);

    const SF_INFO& Info() const { return mInfo; }
    int Channels() const { return mInfo.channels; }
    int SampleRate() const { return mInfo.samplerate; }
    int64_t Frames() const { return mInfo.frames; }
    // Frames the header promises beyond those the file holds (0 when none are missing or it is
    // not known). The library quietly reads only what is there.
    int64_t MissingFrames() const { return mMissingFrames; }
    // Reads up to `frames` interleaved frames; returns the number read (0 at the end), or -1
    // when the file cannot be read further.
    int64_t Read(float* interleaved, int64_t frames);
    // Back to the first frame, for another pass. False when the file cannot go back there.
    bool Rewind();

    // The virtual file the library reads through.
    struct Source
    {
        int fd = -1;
        const unsigned char* data = nullptr;
        int64_t size = 0;
        int64_t position = 0;
        // Set when the library is shown a rebuilt header and then the bytes at dataOffset.
        std::string header;
        int64_t dataOffset = 0;
    };

private:
    bool OpenSource(const std::string& name, std::string* error);

    Source mSource;
    SNDFILE* mFile = nullptr;
    SF_INFO mInfo{};
    int64_t mMissingFrames = 0;
};

// Bytes one sample of a libsndfile subtype takes at most (1 for the compressed ones).
int BytesPerSample(int format);

// The format to write `frames` frames of `channels` channels in, starting from the input's
// format: the same, except that a WAV too long for its 32-bit sizes becomes RF64. False with a
// reason when the format cannot hold that much audio.
bool OutputFormatFor(int inputFormat, int channels, int64_t frames, int* format, std::string* reason);

class AudioWriter
{
public:
    AudioWriter() = default;
    // Discards what was written unless committed.
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // `reader`: when a FIFO's reader is waited for (OutputFile::Open).
    bool Open(const std::string& path, int format, int channels, int sampleRate, std::string* error,
              OutputFile::Reader reader = OutputFile::Reader::AtOpen);
    // Fails rather than let a 32-bit size field wrap.
    bool Write(const float* interleaved, int64_t frames, std::string* error);
    // Closes the audio file and puts it in place.
    bool Commit(std::string* error);
    // Closes the audio file, leaving Output() to be put in place with other files.
    bool Finish(std::string* error);
    OutputFile& Output() { return mOut; }

    OutputFile::Kind Kind() const { return mOut.GetKind(); }

private:
    void Discard();

    OutputFile mOut;
    SNDFILE* mFile = nullptr;
    std::string mPath;
    int64_t mFramesWritten = 0;
    int64_t mMaxFrames = INT64_MAX;
};

} // namespace ovelle
