// The audio path, from the host's render call through the plug-in and the engine to the level
// displays, allocates nothing once the reset for the block length has run.
#include <gtest/gtest.h>

#include "tests/CountingAllocator.h"
#include "tests/plugin/RenderRig.h"

TEST(AudioPath, RenderAllocatesNothingAfterTheReset)
{
    RenderRig rig(48000.0f);
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    // Everything that runs per block: modulation, distortion, Dynamic mode, syncs, links.
    for (int p : {kLeftTimeLfo1Mod, kRightTimeLfo2Mod, kLeftFeedbackLfo1Mod, kFeedbackDistortion, kDynamicMode})
        rig.Set(p, 0.7);
    rig.Set(kLinkTime, 1.0);
    rig.transport.SetPlaying(true);

    const auto in = TestSignal(2, 512);
    std::vector<std::vector<float>> out(2, std::vector<float>(512));
    rig.Render(in, out, 0, 512); // the first block of this length resets, which may allocate

    const long before = gAllocations.load();
    for (int k = 0; k < 40; ++k)
    {
        // Tempo changes re-time the synchronised delays and push to the controls.
        rig.transport.SetTempo(k % 5 == 0 ? 90.0 + k : 120.0);
        rig.transport.SetPlaying(k % 7 != 0);
        rig.Render(in, out, 0, 512);
    }
    EXPECT_EQ(gAllocations.load() - before, 0);

    // The counter does see allocations: a longer block makes the reset grow the buffers.
    const auto longer = TestSignal(2, 4096);
    std::vector<std::vector<float>> longerOut(2, std::vector<float>(4096));
    const long seen = gAllocations.load();
    rig.Render(longer, longerOut, 0, 4096);
    EXPECT_GT(gAllocations.load() - seen, 0);
}
