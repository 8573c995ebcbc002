#include "host/EditorPicture.h"

#include <cairo.h>

#include <chrono>
#include <new>
#include <thread>

#include "host/AudioFile.h"
#include "host/HostCommand.h"
#include "host/OutputFile.h"
#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_NativeParent.h"

namespace ovelle
{

namespace
{

// The largest editor a host accepts; anything bigger is a broken size report.
constexpr int32_t kMaxViewSide = 1 << 14;
constexpr auto kFirstFrameTimeout = std::chrono::seconds(30);
constexpr double kDefaultSampleRate = 48000.0;
constexpr int kBlock = 512;

// Releases the editor object, taking its view away first.
struct EditorObject
{
    AAX_CEffectGUI* gui = nullptr;
    ~EditorObject()
    {
        if (!gui)
            return;
        gui->SetViewContainer(nullptr);
        gui->Release();
    }
};

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    // Called from C: nothing may be thrown through it.
    try
    {
        bytes->insert(bytes->end(), data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool CaptureEditor(const AAX_CRecordingEffect& effect, Instance& instance, EditorPicture* picture, std::string* error)
{
    const AAX_CFactoryCallback factory = effect.FindFactory(AAX_kFactoryGUI);
    if (!factory)
    {
        *error = "the module registered no editor";
        return false;
    }
    EditorObject editor;
    editor.gui = static_cast<AAX_CEffectGUI*>(factory());
    if (!editor.gui)
    {
        *error = "the module could not create its editor";
        return false;
    }
    if (const AAX_Result r = editor.gui->Initialize(&instance.Parameters()); r != AAX_SUCCESS)
    {
        *error = "the editor refused its instance (code " + std::to_string(r) + ")";
        return false;
    }
    int32_t width = 0, height = 0;
    editor.gui->GetViewSize(&width, &height);
    if (width <= 0 || height <= 0 || width > kMaxViewSide || height > kMaxViewSide)
    {
        *error = "the editor reports an unusable size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }

    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0u);
    AAX_NativeParent parent;
    parent.kind = AAX_NativeParent::kOffscreen;
    parent.pixels = pixels.data();
    parent.width = width;
    parent.height = height;
    parent.stride = width;
    if (const AAX_Result r = editor.gui->SetViewContainer(&parent); r != AAX_SUCCESS)
    {
        *error = "the editor could not open its view (code " + std::to_string(r) + ")";
        return false;
    }
    // The first frame holds the whole editor.
    const auto until = std::chrono::steady_clock::now() + kFirstFrameTimeout;
    while (parent.frames.load(std::memory_order_acquire) == 0)
    {
        if (std::chrono::steady_clock::now() > until)
        {
            *error = "the editor showed no frame";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        std::lock_guard<std::mutex> lock(parent.lock);
        picture->pixels = pixels;
    }
    editor.gui->SetViewContainer(nullptr);
    picture->width = width;
    picture->height = height;
    return true;
}

bool WritePng(const EditorPicture& picture, const std::string& path, std::string* error)
{
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, picture.width);
    if (picture.width <= 0 || picture.height <= 0 || stride != picture.width * 4 ||
        picture.pixels.size() != size_t(picture.width) * size_t(picture.height))
    {
        *error = "cannot write " + path + ": no picture";
        return false;
    }
    // cairo only reads the pixels it is given.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.pixels.data()));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, picture.width, picture.height, stride);
    std::vector<uint8_t> png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
    {
        *error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return WriteOutputFile(path, png, error);
}

int WriteEditorPng(const RenderOptions& o, const std::string& png, std::string* error)
{
    AudioReader reader;
    double rate = kDefaultSampleRate;
    if (!o.input.empty())
    {
        if (!reader.Open(o.input, error))
            return kExitFailure;
        if (reader.Channels() != 1 && reader.Channels() != 2)
        {
            *error = o.input + ": " + std::to_string(reader.Channels()) +
                     " channels; only mono and stereo files can be rendered";
            return kExitFailure;
        }
        rate = double(reader.SampleRate());
    }

    auto module = Module::LoadRegistered(o.module, error);
    if (!module)
        return kExitFailure;
    auto inst = CreateInstance(*module, 2, rate, error);
    if (!inst)
        return kExitFailure;
    if (const int code = ApplyInstanceOptions(o, *inst, error); code != kExitOk)
        return code;

    if (!o.input.empty())
    {
        // A mono file feeds both sides. Every block has the same length (a short one would
        // reset the instance); the last one is padded with silence.
        const int channels = reader.Channels();
        std::vector<float> interleaved(size_t(kBlock) * size_t(channels));
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        const float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {outLeft.data(), outRight.data()};
        int64_t framesIn = 0;
        for (;;)
        {
            const int64_t got = reader.Read(interleaved.data(), kBlock);
            if (got < 0)
            {
                *error = "cannot read " + o.input + " after " + std::to_string(framesIn) + " frames";
                return kExitFailure;
            }
            if (got == 0)
                break;
            framesIn += got;
            for (int64_t i = 0; i < kBlock; ++i)
            {
                const float l = i < got ? interleaved[size_t(i * channels)] : 0.0f;
                left[size_t(i)] = l;
                right[size_t(i)] = i < got ? interleaved[size_t(i * channels + channels - 1)] : 0.0f;
            }
            inst->Render(ins, outs, kBlock);
            if (got < kBlock)
                break;
        }
    }

    EditorPicture picture;
    if (!CaptureEditor(*module->Effect(), *inst, &picture, error))
        return kExitFailure;
    return WritePng(picture, png, error) ? kExitOk : kExitFailure;
}

} // namespace ovelle
