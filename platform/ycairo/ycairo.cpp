#include "platform/ycairo/ycairo.h"

#include "platform/common/Utf8.h"

#include <cairo-ft.h>
#include <cstring>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

// A FreeType library and face shared by one text control and every cairo font face made from
// it. cairo keeps font faces alive in its own caches (and as the context's current font) after
// the control released them, so the face is closed only when the last holder lets go.
struct ycairo_ft_face
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::atomic<int> refs{1};

    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    static void Release(void* p)
    {
        auto* self = static_cast<ycairo_ft_face*>(p);
        if (self->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            FT_Done_Face(self->face);
            FT_Done_FreeType(self->library);
            delete self;
        }
    }
};

namespace
{

const cairo_user_data_key_t kFaceKey{};

std::vector<ycairo_text_call>* gTextTrace = nullptr;
// A function-local static, so it can be set from any static initialiser.
std::string& FallbackResourcesFolder()
{
    static std::string folder;
    return folder;
}

// The Resources folder of the bundle holding this module, found from the module's own path.
std::string BundleResourcesFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&BundleResourcesFolder), &info) == 0 || !info.dli_fname)
        return {};
    return ycairo_context::ResourcesFolderOfModule(info.dli_fname);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ycairo_context

ycairo_context::ycairo_context(IPlugBase* plug) : mPlug(plug) {}

ycairo_context::~ycairo_context()
{
    if (mBitmap)
        mBitmap->SetDrawingContext(nullptr);
    Release();
}

void ycairo_context::Release()
{
    if (mCairo)
        cairo_destroy(mCairo);
    if (mSurface)
        cairo_surface_destroy(mSurface);
    mCairo = nullptr;
    mSurface = nullptr;
}

std::string ycairo_context::ResourcesFolderOfModule(const std::string& modulePath)
{
    const std::string marker = "/Contents/x86_64-linux/";
    size_t at = modulePath.rfind(marker);
    if (at == std::string::npos)
        return {};
    return modulePath.substr(0, at) + "/Contents/Resources/";
}

std::string ycairo_context::ResourcesFolder() const
{
    if (!mResourcesFolder.empty())
        return mResourcesFolder;
    std::string bundle = BundleResourcesFolder();
    return bundle.empty() ? FallbackResourcesFolder() : bundle;
}

void ycairo_context::SetFallbackResourcesFolder(const std::string& folder)
{
    FallbackResourcesFolder() = folder;
}

void ycairo_context::BuildSurface(ycairo_bitmap* bitmap)
{
    Release();
    if (mBitmap && mBitmap != bitmap)
        mBitmap->SetDrawingContext(nullptr);
    mBitmap = bitmap;
    if (!bitmap)
        return;
    uint32_t* bits = bitmap->BitmapBits();
    int width = bitmap->BitmapWidth();
    int height = bitmap->BitmapHeight();
    if (!bits || width <= 0 || height <= 0)
        return;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, bitmap->BitmapRowLength());
    mSurface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bits), CAIRO_FORMAT_RGB24, width,
                                                   height, stride);
    mCairo = cairo_create(mSurface);
    bitmap->SetDrawingContext(this);
}

bool ycairo_context::RecoverIfBroken(cairo_status_t* why)
{
    cairo_status_t status = mIncomplete;
    mIncomplete = CAIRO_STATUS_SUCCESS;
    if (mCairo && cairo_status(mCairo) != CAIRO_STATUS_SUCCESS)
    {
        status = cairo_status(mCairo);
        // A drawing operation that failed (out of memory in the rasteriser) leaves its error on
        // the surface too, and a context made over that surface is born broken.
        if (cairo_surface_status(mSurface) != CAIRO_STATUS_SUCCESS)
        {
            BuildSurface(mBitmap);
        }
        else
        {
            cairo_destroy(mCairo);
            mCairo = cairo_create(mSurface);
        }
    }
    if (why)
        *why = status;
    return status != CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// ycairo_gui

cairo_t* ycairo_gui::StartDrawing()
{
    cairo_t* cr = mContext ? mContext->GetCairo() : nullptr;
    if (!cr)
        return nullptr;
    const IRECT& r = *mDrawArea;
    cairo_new_path(cr);
    cairo_rectangle(cr, r.L, r.T, r.R - r.L, r.B - r.T);
    cairo_clip(cr);
    return cr;
}

void ycairo_gui::StopDrawing()
{
    cairo_t* cr = mContext ? mContext->GetCairo() : nullptr;
    if (cr)
        cairo_reset_clip(cr);
}

// ---------------------------------------------------------------------------------------------
// ycairo_text

ycairo_text::ycairo_text(ycairo_context* context) : mTextContext(context) {}

ycairo_text::~ycairo_text()
{
    CloseFont();
}

void ycairo_text::CloseFont()
{
    if (mScaledFont)
        cairo_scaled_font_destroy(mScaledFont);
    mScaledFont = nullptr;
    // The cairo face holds its own reference to mFace.
    if (mCairoFace)
        cairo_font_face_destroy(mCairoFace);
    mCairoFace = nullptr;
    if (mFace)
        ycairo_ft_face::Release(mFace);
    mFace = nullptr;
}

std::string ycairo_text::FontFileForId(int resourceId, const char* path)
{
    switch (resourceId)
    {
    case kFontIdKnob:
    case kFontIdLabel: return "Exo2-Regular.ttf";
    case kFontIdTitle: return "Jost-ExtraBold.ttf";
    default: break;
    }
    // Any other id: the file named by the path's last component.
    if (!path)
        return {};
    std::string p = path;
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

void ycairo_text::LoadFont(int resourceId, int resourceType, const char* path)
{
    (void)resourceType;
    CloseFont();
    if (!mTextContext)
        return;
    std::string file = FontFileForId(resourceId, path);
    std::string folder = mTextContext->ResourcesFolder();
    if (file.empty() || folder.empty())
        return;
    if (folder.back() != '/')
        folder += '/';
    file = folder + file;

    // Short of memory, FreeType does not always say so: a library whose first allocation failed
    // reports Unimplemented_Feature, and one that found no memory for a module goes on without
    // it (a face then opens as of an unknown format, or draws otherwise). The failed allocation
    // still leaves ENOMEM in errno.
    errno = 0;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw std::bad_alloc();
    if (errno == ENOMEM)
    {
        FT_Done_FreeType(library);
        throw std::bad_alloc();
    }
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Face(library, file.c_str(), 0, &face);
    if (error != 0 || errno == ENOMEM)
    {
        if (error == 0)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
        if (error == FT_Err_Out_Of_Memory || errno == ENOMEM)
            throw std::bad_alloc();
        return;
    }
    try
    {
        mFontFile = file.substr(file.find_last_of('/') + 1);
        mFace = new ycairo_ft_face;
    }
    catch (...)
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        throw;
    }
    mFace->library = library;
    mFace->face = face;
}

void ycairo_text::SetTrace(std::vector<ycairo_text_call>* sink)
{
    gTextTrace = sink;
}

std::string ycairo_text::ValidUtf8(const char* text)
{
    return text ? ::ValidUtf8(text, std::strlen(text)) : std::string();
}

void ycairo_text::PlaceText(cairo_t* cr, const char* text, IRECT box, int hAlign, int vAlign)
{
    cairo_font_extents_t fe;
    cairo_text_extents_t te;
    cairo_font_extents(cr, &fe);
    cairo_text_extents(cr, text, &te);
    double w = box.R - box.L;
    double h = box.B - box.T;
    double x = box.L;
    double y = box.B;
    switch (hAlign)
    {
    case kTextLeft: x = box.L; break;
    case kTextRight: x = box.R - te.width - te.x_bearing; break;
    case kTextCenter: x = box.L + (w - te.width - te.x_bearing) * 0.5; break;
    default: break;
    }
    switch (vAlign)
    {
    case kTextMiddle: y = box.B - (h - fe.height) * 0.5 - fe.descent; break;
    case kTextTop: y = box.T + fe.ascent; break;
    case kTextBottom: y = box.B - fe.descent; break;
    default: break;
    }
    cairo_move_to(cr, x, y);
}

void ycairo_text::RenderText(cairo_t* cr, const char* text, double size, IColor color, IRECT box, int hAlign,
                             int vAlign)
{
    // One invalid string would put the shared context into a permanent error state.
    std::string valid = ValidUtf8(text);
    if (gTextTrace)
        gTextTrace->push_back({valid, size, color, box, hAlign, vAlign, mFace != nullptr, mFace ? mFontFile : ""});
    if (!cr)
        return;
    cairo_set_source_rgba(cr, color.R / 255.0, color.G / 255.0, color.B / 255.0, color.A / 255.0);
    if (!mFace)
        return;

    if (!mCairoFace)
    {
        cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(mFace->face, 0);
        // cairo may hand back a face it still holds for this FreeType face; setting the key
        // again then releases the earlier reference, so each holder counts once.
        mFace->AddRef();
        if (const cairo_status_t status =
                cairo_font_face_set_user_data(fontFace, &kFaceKey, mFace, &ycairo_ft_face::Release);
            status != CAIRO_STATUS_SUCCESS)
        {
            ycairo_ft_face::Release(mFace);
            cairo_font_face_destroy(fontFace);
            if (mTextContext)
                mTextContext->MarkIncomplete(status);
            return;
        }
        mCairoFace = fontFace;
    }
    cairo_set_font_face(cr, mCairoFace);
    cairo_set_font_size(cr, size);
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
    if (scaled != mScaledFont && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS)
    {
        if (mScaledFont)
            cairo_scaled_font_destroy(mScaledFont);
        mScaledFont = cairo_scaled_font_reference(scaled);
    }
    PlaceText(cr, valid.c_str(), box, hAlign, vAlign);
    cairo_show_text(cr, valid.c_str());
}
