/*
 * Reads and writes audio files through libsndfile. A reader opens a regular file by descriptor, or
 * a caller's memory block, and runs the container walk over it through SourceRead. When the walk
 * rebuilds a header, the library is shown a virtual file made of that header followed by the
 * file's sample bytes. The Vio callbacks map the library's seeks and reads onto the shared Source
 * and its position. After opening, the reader checks channels and sample rate and counts the
 * frames a truncated plain-PCM WAV, RF64 or AIFF header promises but lacks. The writer caps frames
 * for formats with 32-bit sizes and, once closed, zeroes any PEAK time stamp.
 */
#include "host/AudioFile.h"

#include "host/ContainerCheck.h"
#include "platform/common/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ovelle
{

namespace
{

using Source = AudioReader::Source;

// Bytes of the file itself.
int64_t FileRead(const Source& s, int64_t offset, void* buffer, int64_t count)
{
    // Only SourceRead calls this, and it has already clamped the range to the source's size.
    if (s.data)
    {
        std::memcpy(buffer, s.data + offset, size_t(count));
        return count;
    }
    int64_t done = 0;
    while (done < count)
    {
        const ssize_t n = pread(s.fd, static_cast<char*>(buffer) + done, size_t(count - done), off_t(offset + done));
        // An interrupted pread is retried; 0 (end of file) or an error ends the loop and returns
        // the short count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Bytes of what the library is shown: the file, or a rebuilt header and the file's samples.
int64_t SourceRead(const Source& s, int64_t offset, void* buffer, int64_t count)
{
    // Reads outside the virtual file return 0, which the library takes as end of file.
    if (offset < 0 || count <= 0 || offset >= s.size)
        return 0;
    count = std::min(count, s.size - offset);
    if (s.header.empty())
        return FileRead(s, offset, buffer, count);
    const int64_t headerSize = int64_t(s.header.size());
    int64_t done = 0;
    // The header comes first, then the file's bytes, with virtual offset headerSize mapped to
    // dataOffset. Example: a 44-byte header, dataOffset 1000, a read of 10 at offset 40 copies 4
    // header bytes, then 6 file bytes from 1000 + 40 + 4 - 44 = 1000.
    if (offset < headerSize)
    {
        done = std::min(count, headerSize - offset);
        std::memcpy(buffer, s.header.data() + offset, size_t(done));
    }
    if (done < count)
        done += FileRead(s, s.dataOffset + offset + done - headerSize, static_cast<char*>(buffer) + done, count - done);
    return done;
}

sf_count_t VioLength(void* user)
{
    return static_cast<Source*>(user)->size;
}

sf_count_t VioSeek(sf_count_t offset, int whence, void* user)
{
    Source& s = *static_cast<Source*>(user);
    // SEEK_END counts from the virtual size, which may be the rebuilt one and not the file's.
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : s.size;
    // A sum that would overflow, or a negative position, is refused with -1; a position past the
    // end is allowed and reads there return 0.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    s.position = base + offset;
    return s.position;
}

sf_count_t VioRead(void* buffer, sf_count_t count, void* user)
{
    Source& s = *static_cast<Source*>(user);
    const int64_t n = SourceRead(s, s.position, buffer, count);
    s.position += n;
    return n;
}

// The reader opens with SFM_READ, so any write is refused by reporting 0 bytes.
sf_count_t VioWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t VioTell(void* user)
{
    return static_cast<Source*>(user)->position;
}

// Plain words for what the library could not open; its own text follows in brackets.
std::string OpenFailure(int code)
{
    std::string what;
    switch (code)
    {
    case SF_ERR_UNRECOGNISED_FORMAT: what = "it is not an audio file in a format this program reads"; break;
    case SF_ERR_SYSTEM: what = "the system could not read it"; break;
    case SF_ERR_MALFORMED_FILE: what = "the file is damaged"; break;
    case SF_ERR_UNSUPPORTED_ENCODING: what = "its audio encoding is not supported"; break;
    // Any other code, including unlisted library errors, gets the header wording.
    default: what = "its header is damaged or incomplete"; break;
    }
    return what + " (audio library: " + sf_error_number(code) + ")";
}

} // namespace

int BytesPerSample(int format)
{
    // 8-bit and compressed subtypes fall to 1, so sizes derived from this are upper bounds for
    // compressed data.
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 1;
    }
}

AudioReader::~AudioReader()
{
    // The library handle is closed first, since its reads still go through mSource's descriptor.
    if (mFile)
        sf_close(mFile);
    if (mSource.fd >= 0)
        close(mSource.fd);
}

bool AudioReader::Open(const std::string& path, std::string* error)
{
    std::string why;
    const int fd = OpenRegularFile(path.c_str(), &why);
    if (fd < 0)
    {
        *error = "cannot read " + path + ": " + why;
        return false;
    }
    struct stat st
    {
    };
    // The size is taken once here; the virtual file does not grow with the file on disk.
    if (fstat(fd, &st) != 0)
    {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // A fresh Source drops any rebuilt header and memory pointer left from an earlier open.
    mSource = Source{};
    mSource.fd = fd;
    mSource.size = int64_t(st.st_size);
    return OpenSource(path, error);
}

bool AudioReader::OpenMemory(const std::string& name, const void* data, size_t size, std::string* error)
{
    mSource = Source{};
    mSource.data = static_cast<const unsigned char*>(data);
    mSource.size = int64_t(size);
    return OpenSource(name, error);
}

bool AudioReader::OpenSource(const std::string& name, std::string* error)
{
    const std::string prefix = "cannot read " + name + ": ";
    // The walk reads through SourceRead before any header is set, so it sees the raw file bytes.
    const ContainerReport report = CheckContainer([this](int64_t offset, void* buffer, int64_t count)
                                                  { return SourceRead(mSource, offset, buffer, count); },
                                                  mSource.size);
    if (report.refused)
    {
        *error = prefix + report.reason;
        return false;
    }
    if (!report.header.empty())
    {
        mSource.header = report.header;
        mSource.dataOffset = report.dataOffset;
        // The virtual file now ends where the present samples end, so the library never reads past
        // the file.
        mSource.size = int64_t(report.header.size()) + report.presentDataBytes;
    }

    SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    // The library's reads start at byte 0 of the virtual file.
    mSource.position = 0;
    mInfo = SF_INFO{};
    mFile = sf_open_virtual(&io, SFM_READ, &mInfo, &mSource);
    if (!mFile)
    {
        *error = prefix + OpenFailure(sf_error(nullptr));
        return false;
    }
    if (mInfo.channels <= 0)
    {
        *error = prefix + "it has no audio channels";
        return false;
    }
    // Memory is sized by the rate (five seconds of delay line and of level history), so a
    // header's claim is checked before anything is made of it.
    if (mInfo.samplerate < kMinSampleRate || mInfo.samplerate > kMaxSampleRate)
    {
        *error = prefix + "its sample rate of " + std::to_string(mInfo.samplerate) + " Hz is outside " +
                 std::to_string(kMinSampleRate) + " Hz to " + std::to_string(kMaxSampleRate / 1000) + " kHz";
        return false;
    }
    // A negative count is clamped so Frames() can size buffers.
    if (mInfo.frames < 0)
        mInfo.frames = 0;

    // The library reads a truncated RIFF or AIFF file up to its end without a word.
    const int major = mInfo.format & SF_FORMAT_TYPEMASK;
    const int sub = mInfo.format & SF_FORMAT_SUBMASK;
    const bool plain = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16 ||
                       sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT ||
                       sub == SF_FORMAT_DOUBLE;
    const bool known =
        major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_AIFF;
    mMissingFrames = 0;
    // presentDataBytes of -1 marks a container the walk did not know, which yields no count.
    // Example: 16-bit stereo gives 4-byte frames; 400000 declared bytes are 100000 frames, and a
    // library count of 60000 leaves 40000 missing.
    if (known && plain && report.declaredDataBytes > report.presentDataBytes && report.presentDataBytes >= 0)
    {
        const int64_t frameBytes = int64_t(BytesPerSample(mInfo.format)) * mInfo.channels;
        const int64_t declared = report.declaredDataBytes / frameBytes;
        if (declared > mInfo.frames)
            mMissingFrames = declared - mInfo.frames;
    }
    return true;
}

int64_t AudioReader::Read(float* interleaved, int64_t frames)
{
    if (!mFile)
        return -1;
    const sf_count_t got = sf_readf_float(mFile, interleaved, sf_count_t(frames));
    // A short count is the end of the file only when the library reports no error.
    if (got < frames && sf_error(mFile) != SF_ERR_NO_ERROR)
        return -1;
    return int64_t(got);
}

bool AudioReader::Rewind()
{
    return mFile && sf_seek(mFile, 0, SEEK_SET) == 0;
}

namespace
{

// Formats whose sizes are 64 bits wide, or that have none to wrap.
bool HoldsAnyLength(int format)
{
    // These types take any frame count here, so MaxFrames32 does not apply to them.
    switch (format & SF_FORMAT_TYPEMASK)
    {
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_RAW: return true;
    default: return false;
    }
}

// The most frames a format with 32-bit sizes takes, leaving room for its header and chunks.
int64_t MaxFrames32(int format, int channels)
{
    // 4 GiB less 1 MiB of room for headers. Example: 16-bit stereo gives (4294967295 - 1048576) /
    // 4 = 1073479679 frames.
    constexpr int64_t kLimit32 = int64_t(0xffffffffu) - (int64_t(1) << 20);
    // Channels below 1 count as 1, so the division never meets zero.
    return kLimit32 / (int64_t(BytesPerSample(format)) * std::max(channels, 1));
}

// Zeroes the time stamp of the PEAK chunk in a RIFF, RF64 or AIFF header, for a file the
// library wrote one into although told not to (it does so in RF64 files).
void ClearPeakTimeStamp(int fd)
{
    unsigned char head[12];
    if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return;
    // RIFF and RF64 sizes are little-endian and FORM sizes big-endian, which sets how each chunk
    // size below is read.
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0;
    if (!riff && std::memcmp(head, "FORM", 4) != 0)
        return;
    off_t position = 12;
    // At most 64 chunks are walked, and the search ends at the sample chunk, so only chunks before
    // the samples are searched.
    for (int chunks = 0; chunks < 64; ++chunks)
    {
        unsigned char chunk[8];
        if (pread(fd, chunk, sizeof chunk, position) != ssize_t(sizeof chunk))
            return;
        if (std::memcmp(chunk, "data", 4) == 0 || std::memcmp(chunk, "SSND", 4) == 0)
            return;
        if (std::memcmp(chunk, "PEAK", 4) == 0)
        {
            // Version, then the time stamp.
            // A failed write leaves the file as the library wrote it: valid, only not reproducible.
            const unsigned char zero[4] = {};
            // The time stamp sits 12 bytes into the chunk: the 8-byte chunk header, then 4 bytes
            // of version.
            [[maybe_unused]] const ssize_t written = pwrite(fd, zero, sizeof zero, position + 12);
            return;
        }
        const uint32_t size =
            riff ? uint32_t(chunk[4]) | uint32_t(chunk[5]) << 8 | uint32_t(chunk[6]) << 16 | uint32_t(chunk[7]) << 24
                 : uint32_t(chunk[4]) << 24 | uint32_t(chunk[5]) << 16 | uint32_t(chunk[6]) << 8 | uint32_t(chunk[7]);
        // Odd-sized chunks are followed by a pad byte.
        position += off_t(8) + off_t(size) + off_t(size & 1);
    }
}

} // namespace

bool OutputFormatFor(int inputFormat, int channels, int64_t frames, int* format, std::string* reason)
{
    *format = inputFormat;
    // A format with 64-bit sizes or none, or a count within the 32-bit limit, keeps the input's
    // format.
    if (HoldsAnyLength(inputFormat) || frames <= MaxFrames32(inputFormat, channels))
        return true;
    const int major = inputFormat & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX)
    {
        *format = SF_FORMAT_RF64 | (inputFormat & (SF_FORMAT_SUBMASK | SF_FORMAT_ENDMASK));
        return true;
    }
    *reason = "the input's file format cannot hold " + std::to_string(frames) +
              " frames (over 4 GiB of audio data); WAV, RF64, W64, CAF and FLAC files can";
    return false;
}

AudioWriter::~AudioWriter()
{
    Discard();
}

void AudioWriter::Discard()
{
    if (mFile)
        sf_close(mFile);
    mFile = nullptr;
}

bool AudioWriter::Open(const std::string& path, int format, int channels, int sampleRate, std::string* error,
                       OutputFile::Reader reader)
{
    mPath = path;
    mFramesWritten = 0;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    // The combination is checked before mOut is opened, so a format that cannot be written leaves
    // no output file behind.
    if (!sf_format_check(&info))
    {
        *error = "cannot write " + path + ": the input's format cannot be written";
        return false;
    }
    if (!mOut.Open(path, error, reader))
        return false;
    // SF_FALSE leaves the descriptor open on sf_close; mOut owns it and still needs it for the
    // PEAK patch and the commit.
    mFile = sf_open_fd(mOut.Fd(), SFM_WRITE, &info, SF_FALSE);
    if (!mFile)
    {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Integer formats clip rather than wrap.
    sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The same render gives the same bytes: the library's PEAK chunk of float files holds the
    // time of writing.
    sf_command(mFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Formats with 32-bit sizes must stop before they wrap: the library writes on regardless.
    mMaxFrames = HoldsAnyLength(format) ? INT64_MAX : MaxFrames32(format, channels);
    return true;
}

bool AudioWriter::Write(const float* interleaved, int64_t frames, std::string* error)
{
    if (!mFile)
    {
        *error = "cannot write " + mPath + ": not open";
        return false;
    }
    // Written as a subtraction, so the test cannot overflow when mMaxFrames is INT64_MAX.
    if (frames > mMaxFrames - mFramesWritten)
    {
        *error = "cannot write " + mPath + ": the audio grew past what its file format can hold (4 GiB)";
        return false;
    }
    if (sf_writef_float(mFile, interleaved, sf_count_t(frames)) != sf_count_t(frames))
    {
        *error = "cannot write " + mPath + ": " + sf_strerror(mFile);
        return false;
    }
    mFramesWritten += frames;
    return true;
}

bool AudioWriter::Commit(std::string* error)
{
    // Finish runs first, so the header is complete before the file is put in place; a failed
    // Finish skips the commit.
    return Finish(error) && mOut.Commit(error);
}

bool AudioWriter::Finish(std::string* error)
{
    if (!mFile)
    {
        *error = "cannot write " + mPath + ": not open";
        return false;
    }
    const int closed = sf_close(mFile);
    // Cleared even on failure, so Discard never closes the handle twice.
    mFile = nullptr;
    if (closed != 0)
    {
        *error = "cannot write " + mPath + ": " + sf_error_number(closed);
        return false;
    }
    // The patch comes after sf_close, when the library has written its final header.
    ClearPeakTimeStamp(mOut.Fd());
    return true;
}

} // namespace ovelle
