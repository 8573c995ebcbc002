#include "host/EditorPicture.h"

#include <cairo.h>
#include <signal.h>

#include <chrono>
#include <new>
#include <thread>

#include "host/EditorSession.h"
#include "host/HostCommand.h"
#include "platform/aax/AAX_NativeParent.h"
#include "platform/common/OutputFile.h"

namespace ovelle
{

namespace
{

constexpr auto kFirstFrameTimeout = std::chrono::seconds(30);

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
    // Declared before the editor, which removes its view from them when it goes.
    std::vector<uint32_t> pixels;
    AAX_NativeParent parent;
    EditorObject editor;
    if (!editor.Create(effect, instance, error))
        return false;
    const int32_t width = editor.Width(), height = editor.Height();

    pixels.assign(size_t(width) * size_t(height), 0u);
    parent.kind = AAX_NativeParent::kOffscreen;
    parent.pixels = pixels.data();
    parent.width = width;
    parent.height = height;
    parent.stride = width;
    if (const AAX_Result r = editor.SetViewContainer(&parent); r != AAX_SUCCESS)
    {
        *error = "the editor could not open its view: " +
                 (parent.error.empty() ? "code " + std::to_string(r) : parent.error);
        return false;
    }
    // The first frame holds the whole editor. One that came out broken never reaches the
    // pixels; memory is short then, and the command fails rather than wait for a later frame.
    const auto until = std::chrono::steady_clock::now() + kFirstFrameTimeout;
    for (;;)
    {
        const bool shown = parent.frames.load(std::memory_order_acquire) > 0;
        if (parent.frameBroken.load(std::memory_order_acquire))
        {
            *error = std::string("the editor could not be drawn: ") + parent.frameFailure;
            return false;
        }
        if (shown)
            break;
        if (parent.viewFailed.load(std::memory_order_acquire))
        {
            *error = std::string("the editor's view stopped: ") + parent.viewFailure;
            return false;
        }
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
    editor.SetViewContainer(nullptr);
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
    // A reader of OUT.png that went away is an error to report, as in render.
    signal(SIGPIPE, SIG_IGN);
    EditorSession session;
    if (const int code = session.Open(o, error); code != kExitOk)
        return code;
    // The whole input, once, so the level displays hold its last seconds.
    for (;;)
    {
        const int64_t got = session.RenderInputBlock(false, error);
        if (got < 0)
            return kExitFailure;
        if (got < EditorInput::kBlock)
            break;
    }
    EditorPicture picture;
    if (!CaptureEditor(*session.module->Effect(), *session.instance, &picture, error))
        return kExitFailure;
    return WritePng(picture, png, error) ? kExitOk : kExitFailure;
}

} // namespace ovelle
