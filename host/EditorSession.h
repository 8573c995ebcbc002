#pragma once
// What the editor commands share: a stereo instance set up as render sets one up, its input
// file fed through it in blocks, and the instance's editor object as a host holds it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/AudioFile.h"
#include "host/ModuleHost.h"
#include "host/RenderFile.h"

class AAX_CEffectGUI;

namespace ovelle
{

// The editor's input in equal stereo blocks: a mono file feeds both sides, and a block the
// file cannot fill is padded with silence (a short block would reset the instance).
class EditorInput
{
public:
    static constexpr int kBlock = 512;

    // False with a one-line reason when the file cannot be read or is not mono or stereo.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return mReader != nullptr; }
    int SampleRate() const { return mReader ? mReader->SampleRate() : 0; }
    const std::string& Path() const { return mPath; }

    // The next kBlock frames into left and right. Returns the frames the file gave (0 at its
    // end), or -1 when it cannot be read further. With `loop`, the reader goes back to the
    // first frame at the end and the block is filled from there; a file that then gives
    // nothing, or cannot go back, ends the loop as 0 or -1. Allocates nothing but a message.
    int64_t NextBlock(float* left, float* right, bool loop, std::string* error);

private:
    std::string mPath;
    std::unique_ptr<AudioReader> mReader;
    int mChannels = 0;
    std::vector<float> mInterleaved;
    int64_t mFramesThisPass = 0;
};

// The module, loaded and registered, and one stereo instance of it at the input's rate (48000
// Hz without one) with the options applied.
struct EditorSession
{
    EditorInput input;
    std::unique_ptr<Module> module;
    std::unique_ptr<Instance> instance;

    // Returns an exit code; on failure `error` holds one line.
    int Open(const RenderOptions& options, std::string* error);
    // One block of the input through the instance; what NextBlock returned, or -1 when the
    // instance could not process it (InstanceFailed()).
    int64_t RenderInputBlock(bool loop, std::string* error);
    // True once the instance answered a block with silence because it could not prepare for
    // it (memory for its work buffers): the editor cannot show the input any more.
    bool InstanceFailed() const { return instance && instance->FailedRenders() > 0; }

private:
    std::vector<float> mLeft, mRight, mOutLeft, mOutRight;
};

// The instance's editor object, created through the effect's editor factory and bound to the
// instance. On destruction its view is removed first, then the object released.
class EditorObject
{
public:
    EditorObject() = default;
    ~EditorObject();
    EditorObject(const EditorObject&) = delete;
    EditorObject& operator=(const EditorObject&) = delete;

    // False with a one-line reason; also when the view size is unusable.
    bool Create(const AAX_CRecordingEffect& effect, Instance& instance, std::string* error);
    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }
    // Shows the view in a native parent (an AAX_NativeParent), or removes it (null).
    AAX_Result SetViewContainer(void* parent);

private:
    AAX_CEffectGUI* mGui = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

} // namespace ovelle
