#pragma once
// The host's audio and automation threads around a rig, for the threaded editor tests: audio
// renders blocks of 512 frames, every fifth one 128 (a length change resets on the audio
// thread), with a short pause after each, and automation sets every parameter in turn, until
// Stop.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/plugin/RenderRig.h"

class HostThreads
{
public:
    // Automation leaves `spare` to the editor (-1: none) and pauses `pause` between values.
    explicit HostThreads(RenderRig& rig, int spare = -1, std::chrono::microseconds pause = std::chrono::microseconds(0))
        : mAudio(
              [this, &rig]
              {
                  const auto in = TestSignal(2, 512);
                  std::vector<std::vector<float>> out(2, std::vector<float>(512));
                  for (int k = 0; !mStop.load(); ++k)
                  {
                      rig.Render(in, out, 0, (k % 5 == 0) ? 128 : 512);
                      ++mBlocks;
                      // A host's audio thread waits for its device between blocks. One that
                      // takes the plug-in's lock again at once can keep the editor's thread
                      // from it for seconds on a loaded machine, and a view that long without
                      // progress is taken for stalled.
                      std::this_thread::sleep_for(kAudioPause);
                  }
              }),
          mAutomation(
              [this, &rig, spare, pause]
              {
                  for (int k = 0; !mStop.load(); ++k)
                  {
                      if (k % kParamCount != spare)
                          rig.Set(k % kParamCount, (k % 11) / 10.0);
                      ++mSets;
                      if (pause.count() > 0)
                          std::this_thread::sleep_for(pause);
                  }
              })
    {
    }
    ~HostThreads() { Stop(); }
    HostThreads(const HostThreads&) = delete;
    HostThreads& operator=(const HostThreads&) = delete;

    void Stop()
    {
        mStop.store(true);
        if (mAudio.joinable())
            mAudio.join();
        if (mAutomation.joinable())
            mAutomation.join();
    }
    long Blocks() const { return mBlocks.load(); }
    long Sets() const { return mSets.load(); }
    // Each thread has had at least n turns.
    bool Both(long n) const { return Blocks() >= n && Sets() >= n; }

private:
    // Still far faster than real time: a 512-frame block lasts over 10 ms at 48 kHz.
    static constexpr std::chrono::microseconds kAudioPause{100};
    // Declared before the threads, which use them from their first moment.
    std::atomic<bool> mStop{false};
    std::atomic<long> mBlocks{0};
    std::atomic<long> mSets{0};
    std::thread mAudio;
    std::thread mAutomation;
};
