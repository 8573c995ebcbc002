// An instance that cannot prepare itself makes the render fail with the reason, never a file of
// the dry signal. Allocations are made to fail here by replacing the global allocation functions
// of this test program, which the loaded module uses too.
#include "tests/host/HostTestSupport.h"

#include "host/HostCommand.h"

#include <gtest/gtest.h>

#include "tests/CountingAllocator.h"

namespace
{

using namespace hosttest;

struct FailureCase
{
    const char* what;
    int rate;
    int block;
    std::size_t failFrom;
    std::size_t failExactly;
    const char* message;
};

TEST(InstanceFailure, RenderFailsWithTheReasonAndWritesNothing)
{
    const FailureCase cases[] = {
        // Each delay line is 5 s of doubles: 30 MB at 768 kHz.
        {"delay lines", 768000, 512, std::size_t(20) << 20, 0,
         "the instance could not prepare itself for 768000 Hz (not enough memory for its delay lines?)"},
        // The first block of a new length resets the instance; its 2 x 65536-double work block
        // (exactly 1 MiB) cannot be had.
        {"block reset", 48000, 65536, SIZE_MAX, std::size_t(1) << 20,
         "the instance could not process blocks of 65536 frames"},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteAudio(dir / "in.wav", TestSignal(2, c.rate, 0.05, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        ovelle::RenderOptions o;
        o.input = dir / "in.wav";
        o.output = dir / "out.wav";
        o.module = OVELLE_MODULE_FILE;
        o.block = c.block;
        o.tailSeconds = 1.0;
        std::string error;
        testing::internal::CaptureStdout();
        gFailAllocationsFrom = c.failFrom;
        gFailAllocationsOf = c.failExactly;
        const int code = ovelle::RenderFile(o, &error);
        gFailAllocationsFrom = SIZE_MAX;
        gFailAllocationsOf = 0;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, ovelle::kExitFailure);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"in.wav"});

        // With memory to be had, the same render works.
        ASSERT_EQ(ovelle::RenderFile(o, &error), ovelle::kExitOk) << error;
    }
}

// "nothing was written" speaks of the command that failed: outputs that an earlier command of
// the same process wrote do not count.
TEST(InstanceFailure, NothingWrittenSpeaksOfTheCommandThatFailed)
{
    TempDir dir;
    WriteAudio(dir / "in.wav", TestSignal(2, 48000, 0.05, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::vector<std::string> args = {"ovelle-host",   "render",   dir / "in.wav",
                                     dir / "out.wav", "--module", OVELLE_MODULE_FILE};
    std::vector<char*> argv = Argv(args);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int written = ovelle::RunHostCommand(int(argv.size()) - 1, argv.data());
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    gFailAllocationsFrom = 0;
    const int failed = ovelle::RunHostCommand(int(argv.size()) - 1, argv.data());
    gFailAllocationsFrom = SIZE_MAX;
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, ovelle::kExitOk);
    EXPECT_EQ(failed, ovelle::kExitFailure);
    EXPECT_EQ(FirstErrorLine(err), "ovelle-host: not enough memory to finish; nothing was written") << err;
}

} // namespace
