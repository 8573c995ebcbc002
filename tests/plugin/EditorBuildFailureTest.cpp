// An allocation failing anywhere in the creation of an instance, the editor build included,
// leaves nothing behind: the factory hands the host null and every block is released (the
// counters below see the program's own allocations; LeakSanitizer sees cairo's and FreeType's).
#include <gtest/gtest.h>

#define OVELLE_ALLOCATION_COUNTERS_ONLY
#include "tests/CountingAllocator.h"
#include "tests/plugin/RenderRig.h"

namespace
{
// One creation through the factory with allocation number `failAt` of it failing (0: none).
// Returns whether an instance came back; it is released at once.
bool CreateWithFailure(long failAt)
{
    gFailAllocationAt.store(failAt > 0 ? gAllocations.load() + failAt : 0);
    void* created = NewParametersObject();
    gFailAllocationAt.store(0);
    if (!created)
        return false;
    static_cast<AAX_CEffectParameters*>(created)->Release();
    return true;
}
} // namespace

TEST(EditorBuild, AnAllocationFailingAnywhereInCreationLeavesNothingBehind)
{
    ASSERT_TRUE(CreateWithFailure(0)); // first-use statics settle
    const long live = gLiveAllocations.load();
    const long start = gAllocations.load();
    ASSERT_TRUE(CreateWithFailure(0));
    // Everything the creation allocates, freed again by the release.
    const long perCreation = gAllocations.load() - start;
    ASSERT_EQ(gLiveAllocations.load(), live);
    ASSERT_GT(perCreation, 200); // 87 controls and their texts at least

    // The failure is injected at each allocation in turn, from the parameter definitions
    // through the editor build to the last preset.
    int refused = 0;
    for (long k = 1; k <= perCreation; ++k)
    {
        refused += !CreateWithFailure(k);
        ASSERT_EQ(gLiveAllocations.load(), live) << "allocation " << k << " of " << perCreation;
    }
    // A few allocations may be refused without harm (a buffer that is tried again later); the
    // rest end the creation.
    EXPECT_GT(refused, perCreation * 9 / 10);
    EXPECT_TRUE(CreateWithFailure(0));
}
