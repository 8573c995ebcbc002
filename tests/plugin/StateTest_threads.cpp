// The host saving and restoring the state chunk, audio rendering and the editor recalling
// presets, each on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/aax/AAX_StateChunk.h"
#include "tests/plugin/RenderRig.h"

// Three threads work on one instance for at least two seconds. Audio renders blocks, the host
// copies, compares and reapplies the state chunk, and the editor recalls presets and ticks the
// view.
TEST(Threads, StateSaveRestoreAudioAndPresetRecalls)
{
    RenderRig rig;
    ASSERT_EQ(rig.Init(), AAX_SUCCESS);
    const AAX_CTypeID id = static_cast<AAX_CTypeID>(rig.plug->GetUniqueID());
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, chunks{0}, recalls{0};
    // Each of these flags is written by one thread only. They are read after the joins, and the
    // joins order those reads after the writes.
    bool finite = true, saved = true, restored = true;

    std::thread audio(
        [&]
        {
            const auto in = TestSignal(2, 256);
            std::vector<std::vector<float>> out(2, std::vector<float>(256));
            int k = 0;
            while (!stop.load())
            {
                // The condition reads k before the increment (0, 20, 40…) and the tempo reads it
                // after (1, 21, 41…), whose remainder by 5 is always 1. So every twentieth block
                // runs at 91 BPM and the rest at 120.
                rig.transport.SetTempo(k++ % 20 == 0 ? 90.0 + k % 5 : 120.0);
                rig.Render(in, out, 0, 256);
                for (int i = 0; i < 256; ++i)
                    finite = finite && std::isfinite(out[0][i]) && std::isfinite(out[1][i]);
                ++blocks;
            }
        });
    std::thread hostThread(
        [&]
        {
            // The buffer is the chunk header plus 284 bytes, the size a save of 35 values takes: a
            // 4-byte count and 35 doubles, 4 + 35 × 8.
            std::vector<uint8_t> record(AAX_kChunkDataOffset + 284);
            while (!stop.load())
            {
                saved = saved && rig.plug->CopyStateChunk(id, record.data(), uint32_t(record.size())) == AAX_SUCCESS;
                AAX_SetChunkId(record.data(), id);
                bool equal = false;
                // The result of the comparison is not checked; the call only has to run alongside
                // the audio and editor threads.
                rig.plug->CompareStateChunk(record.data(), uint32_t(record.size()), &equal);
                restored =
                    restored && rig.plug->ApplyStateChunk(id, record.data(), uint32_t(record.size())) == AAX_SUCCESS;
                ++chunks;
            }
        });
    std::thread editor(
        [&]
        {
            int k = 0;
            while (!stop.load())
            {
                // The index wraps, so the editor cycles through every preset slot. Every seventh
                // pass also refills the current slot, keeping its name because the given name is
                // empty.
                rig.plug->LoadPreset(k % kPresetCount);
                if (k % 7 == 0)
                    rig.plug->ModifyCurrentPreset("");
                rig.plug->GetGUI()->OnTimerTick();
                ++k;
                ++recalls;
            }
        });

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    // The loop waits at least two seconds, then until each thread has done ten passes. It gives up
    // at sixty seconds, so a stalled thread fails the counts below instead of hanging the test.
    while (elapsed() < std::chrono::seconds(2) ||
           ((blocks < 10 || chunks < 10 || recalls < 10) && elapsed() < std::chrono::seconds(60)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Each loop checks stop once per pass, so every thread finishes its current pass before the
    // join returns.
    stop.store(true);
    audio.join();
    hostThread.join();
    editor.join();

    EXPECT_TRUE(finite);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(restored);
    EXPECT_GE(blocks.load(), 10);
    EXPECT_GE(chunks.load(), 10);
    EXPECT_GE(recalls.load(), 10);
    // Whatever order the restores, recalls and renders ran in, every parameter must end within its
    // own range.
    for (int i = 0; i < kParamCount; ++i)
    {
        const IParam* p = rig.plug->GetParam(i);
        EXPECT_GE(p->Value(), p->GetMin());
        EXPECT_LE(p->Value(), p->GetMax());
    }
}
