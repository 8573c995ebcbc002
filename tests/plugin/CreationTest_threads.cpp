// Instances created from several host threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plugin/BriskoOvellePlus.h"

namespace
{
// Every parameter defined and at its default, and the kit state a fresh instance has.
bool IsComplete(const BriskoOvellePlus* plug)
{
    // A fresh instance must report every parameter and preset from the tables and a block size of
    // 1024.
    if (!plug || plug->NParams() != kParamCount || plug->GetBlockSize() != 1024 || plug->NPresets() != kPresetCount)
        return false;
    for (int i = 0; i < kParamCount; ++i)
    {
        const IParam* p = plug->GetParam(i);
        // Each parameter must have a type, hold its table default exactly and carry its table
        // name.
        if (p->Type() == IParam::kTypeNone || p->Value() != kParamTable[i].defaultValue ||
            std::string(p->ParamName()) != kParamTable[i].name)
            return false;
    }
    return true;
}
} // namespace

TEST(InstanceCreation, ConcurrentCallersGetCompleteInstances)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5;
    std::vector<std::vector<BriskoOvellePlus*>> made(kThreads);
    // All threads wait on this flag, so their creations start together instead of one after
    // another.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int k = 0; k < kPerThread; ++k)
                    made[t].push_back(CreatePluginInstance());
            });
    }
    go.store(true);
    for (auto& th : threads)
        th.join();

    std::vector<BriskoOvellePlus*> all;
    for (auto& v : made)
        all.insert(all.end(), v.begin(), v.end());
    // Every call returned something, 20 in all; null entries would then fail the completeness
    // check.
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    for (size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_TRUE(IsComplete(all[i])) << i;
        // No two callers were handed the same instance.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(all[i], all[j]);
    }
    // A release returning 0 shows that creation left each instance with a single reference.
    for (BriskoOvellePlus* p : all)
        EXPECT_EQ(p->Release(), 0u);
}

TEST(InstanceCreation, ReleasedFromAnotherThread)
{
    BriskoOvellePlus* plug = CreatePluginInstance();
    // A second reference lets the other thread release one and see 1 remain.
    plug->AddRef();
    std::thread other([plug] { EXPECT_EQ(plug->Release(), 1u); });
    other.join();
    // The last reference is dropped on the creating thread.
    EXPECT_EQ(plug->Release(), 0u);
}
