/*
 * Reads an audio file in fixed blocks, runs them through one stereo instance, and creates the
 * instance's editor object. EditorSession::Open goes in order: the optional input file first (its
 * rate sets the instance's rate), then the module, then a 2-channel instance, then the four block
 * buffers, and finally the options. RenderInputBlock takes one block from EditorInput::NextBlock
 * and renders it into the output buffers. EditorObject::Create gets the editor from the effect's
 * GUI factory, initializes it with the instance's parameters, and rejects view sizes that cannot
 * be used.
 */
#include "host/EditorSession.h"

#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_IStandInPresets.h"

#include <cstdio>

namespace ovelle
{

namespace
{

// The largest editor a host accepts; anything bigger is a broken size report.
constexpr int32_t kMaxViewSide = 1 << 14;
constexpr double kDefaultSampleRate = 48000.0;

} // namespace

bool EditorInput::Open(const std::string& path, std::string* error)
{
    // The reader stays local until every check passes, so a rejected file leaves the members as
    // they were.
    auto reader = std::make_unique<AudioReader>();
    if (!reader->Open(path, error))
        return false;
    if (reader->Channels() != 1 && reader->Channels() != 2)
    {
        *error =
            path + ": " + std::to_string(reader->Channels()) + " channels; only mono and stereo files can be rendered";
        return false;
    }
    mPath = path;
    mChannels = reader->Channels();
    mReader = std::move(reader);
    // Room for one block of interleaved samples, for example 512 × 2 = 1024 floats for stereo, so
    // NextBlock never allocates.
    mInterleaved.assign(size_t(kBlock) * size_t(mChannels), 0.0f);
    mFramesThisPass = 0;
    return true;
}

int64_t EditorInput::NextBlock(float* left, float* right, bool loop, std::string* error)
{
    if (!mReader)
        return 0;
    int64_t filled = 0;
    while (filled < kBlock)
    {
        // Reads into the space after the frames already filled. The offset counts floats: with 100
        // stereo frames filled it is 200, and 412 more frames are asked for.
        const int64_t got = mReader->Read(mInterleaved.data() + filled * mChannels, kBlock - filled);
        if (got < 0)
        {
            *error = "cannot read " + mPath + " after " + std::to_string(mFramesThisPass) + " frames";
            return -1;
        }
        if (got > 0)
        {
            filled += got;
            mFramesThisPass += got;
            continue;
        }
        // The end of a pass: again from the first frame, unless the file holds nothing to loop.
        if (!loop || mFramesThisPass == 0)
            break;
        if (!mReader->Rewind())
        {
            *error = "cannot read " + mPath + " again from its start";
            return -1;
        }
        mFramesThisPass = 0;
    }
    for (int64_t i = 0; i < kBlock; ++i)
    {
        const bool have = i < filled;
        // For mono, mChannels - 1 is 0, so both sides read the same sample. For stereo, frame i
        // reads indices 2i and 2i+1.
        left[i] = have ? mInterleaved[size_t(i * mChannels)] : 0.0f;
        right[i] = have ? mInterleaved[size_t(i * mChannels + mChannels - 1)] : 0.0f;
    }
    return filled;
}

int EditorSession::Open(const RenderOptions& o, std::string* error)
{
    double rate = kDefaultSampleRate;
    if (!o.input.empty())
    {
        if (!input.Open(o.input, error))
            return kExitFailure;
        rate = double(input.SampleRate());
    }
    module = Module::LoadRegistered(o.module, error);
    if (!module)
        return kExitFailure;
    instance = CreateInstance(*module, 2, rate, error);
    if (!instance)
        return kExitFailure;
    // A program file the editor could not save or load: the module shows nothing, we say why.
    if (AAX_IStandInPresets* presets = instance->Parameters().StandInPresets())
        presets->SetProgramFileListener([](const std::string& why)
                                        { std::fprintf(stderr, "ovelle-host: %s\n", why.c_str()); });
    // The buffers are sized before any render, since RenderInputBlock passes their data straight
    // to NextBlock and Render.
    for (std::vector<float>* v : {&mLeft, &mRight, &mOutLeft, &mOutRight})
        v->assign(EditorInput::kBlock, 0.0f);
    return ApplyInstanceOptions(o, *instance, error);
}

int64_t EditorSession::RenderInputBlock(bool loop, std::string* error)
{
    const int64_t got = input.NextBlock(mLeft.data(), mRight.data(), loop, error);
    // The end of the input (0) or a read failure (-1) is passed on without rendering.
    if (got <= 0)
        return got;
    const float* ins[2] = {mLeft.data(), mRight.data()};
    float* outs[2] = {mOutLeft.data(), mOutRight.data()};
    // Always a full kBlock, even when the file gave fewer frames; the rest of the block was padded
    // with silence.
    instance->Render(ins, outs, EditorInput::kBlock);
    if (InstanceFailed())
    {
        *error = "the instance could not process blocks of " + std::to_string(EditorInput::kBlock) +
                 " frames: not enough memory";
        return -1;
    }
    return got;
}

EditorObject::~EditorObject()
{
    if (!mGui)
        return;
    // The view is removed before the object is released.
    mGui->SetViewContainer(nullptr);
    mGui->Release();
}

bool EditorObject::Create(const AAX_CRecordingEffect& effect, Instance& instance, std::string* error)
{
    const AAX_CFactoryCallback factory = effect.FindFactory(AAX_kFactoryGUI);
    if (!factory)
    {
        *error = "the module registered no editor";
        return false;
    }
    mGui = static_cast<AAX_CEffectGUI*>(factory());
    if (!mGui)
    {
        *error = "the module could not create its editor";
        return false;
    }
    if (const AAX_Result r = mGui->Initialize(&instance.Parameters()); r != AAX_SUCCESS)
    {
        *error = "the editor refused its instance (code " + std::to_string(r) + ")";
        return false;
    }
    mGui->GetViewSize(&mWidth, &mHeight);
    // Each side must lie between 1 and 16384; for example, 20000x600 is refused.
    if (mWidth <= 0 || mHeight <= 0 || mWidth > kMaxViewSide || mHeight > kMaxViewSide)
    {
        *error = "the editor reports an unusable size " + std::to_string(mWidth) + "x" + std::to_string(mHeight);
        return false;
    }
    return true;
}

AAX_Result EditorObject::SetViewContainer(void* parent)
{
    return mGui ? mGui->SetViewContainer(parent) : AAX_ERROR_NULL_OBJECT;
}

} // namespace ovelle
