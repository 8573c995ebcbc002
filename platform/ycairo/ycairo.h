#pragma once
// The cairo helper layer of the plug-in kit: one drawing context per instance laid over the
// graphics host's bitmap, clipped drawing for each control, and text over FreeType faces.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/DrawingTypes.h"

class IPlugBase;
class ycairo_context;
struct ycairo_ft_face;

// Font resource ids; every text control loads one of them in its constructor.
enum EFontId
{
    kFontIdKnob = 101,
    kFontIdLabel = 102,
    kFontIdTitle = 103
};
// Resource type of the fonts (raw data).
constexpr int kFontResourceType = 10;

// What a drawing context is laid over: the graphics host's 32-bit bitmap (one uint32_t per
// pixel, 0x00RRGGBB, rows of BitmapRowLength() pixels).
class ycairo_bitmap
{
public:
    virtual ~ycairo_bitmap() = default;
    // Creates the bitmap when it does not exist yet.
    virtual uint32_t* BitmapBits() = 0;
    virtual int BitmapWidth() const = 0;
    virtual int BitmapHeight() const = 0;
    virtual int BitmapRowLength() const = 0;
    // Tells the host which context draws into its bitmap, so it can check the context after a
    // paint. Null detaches.
    virtual void SetDrawingContext(ycairo_context* context) = 0;
};

class ycairo_context
{
public:
    // A context without surface, cairo context or font face.
    explicit ycairo_context(IPlugBase* plug = nullptr);
    ~ycairo_context();
    ycairo_context(const ycairo_context&) = delete;
    ycairo_context& operator=(const ycairo_context&) = delete;

    // Keeps a reference to the text: it must outlive the context (a string literal).
    void SetBundleId(const char* id) { mBundleId = id; }
    const char* GetBundleId() const { return mBundleId; }

    // Folder the fonts are read from. When it was never set, the Resources folder of the bundle
    // that holds this module is used (empty when the module is not inside a bundle).
    void SetResourcesFolder(const std::string& folder) { mResourcesFolder = folder; }
    std::string ResourcesFolder() const;
    // .../X.aaxplugin/Contents/x86_64-linux/X.so -> .../X.aaxplugin/Contents/Resources/;
    // empty for a module outside a bundle.
    static std::string ResourcesFolderOfModule(const std::string& modulePath);
    // Folder used by contexts that were given none when this code is not inside a bundle (a
    // program that links the plug-in directly). Set it before building controls.
    static void SetFallbackResourcesFolder(const std::string& folder);

    // Lays an RGB24 image surface and a cairo context over the bitmap's pixels, replacing any
    // earlier ones. Call it on the thread that paints, or before painting starts.
    void BuildSurface(ycairo_bitmap* bitmap);

    // The current cairo context; null until BuildSurface.
    cairo_t* GetCairo() const { return mCairo; }
    cairo_surface_t* GetSurface() const { return mSurface; }
    IPlugBase* GetPlug() const { return mPlug; }

    // Ends a frame. A context in an error state draws nothing more, ever; this replaces it with
    // a fresh one (over a fresh surface when the surface broke as well). Returns true, with the
    // reason in *why, when the frame drawn since the last call is not whole: the context had
    // broken, or a draw was marked incomplete.
    bool RecoverIfBroken(cairo_status_t* why = nullptr);
    // A draw that left part of the frame out without breaking the cairo context (a font face
    // that could not be made) has the frame counted as not whole.
    void MarkIncomplete(cairo_status_t why) { mIncomplete = why; }

private:
    void Release();

    IPlugBase* mPlug = nullptr;
    const char* mBundleId = nullptr;
    std::string mResourcesFolder;
    ycairo_bitmap* mBitmap = nullptr;
    cairo_surface_t* mSurface = nullptr;
    cairo_t* mCairo = nullptr;
    cairo_status_t mIncomplete = CAIRO_STATUS_SUCCESS;
};

// The drawing base of every control: clips the shared context to the owner's rectangle.
class ycairo_gui
{
public:
    // Owner is any control with GetRECT() returning a pointer to its drawing rectangle; the
    // rectangle is read at every StartDrawing, so later changes to it are followed.
    template <class Owner>
    requires requires(Owner* o) { o->GetRECT(); }
    ycairo_gui(ycairo_context* context, Owner* owner) : ycairo_gui(context, owner->GetRECT()) {}
    ycairo_gui(ycairo_context* context, const IRECT* area) : mContext(context), mDrawArea(area) {}

    // Clears the path and clips to the rectangle. Returns the context's cairo context, or null
    // when there is no surface yet (then nothing may be drawn).
    cairo_t* StartDrawing();
    // Resets the clip. No other state is restored.
    void StopDrawing();

protected:
    ycairo_context* mContext;
    const IRECT* mDrawArea;
};

// One RenderText call, as recorded by the text trace.
struct ycairo_text_call
{
    std::string text; // as drawn (after repair to valid UTF-8)
    double size = 0.0;
    IColor color;
    IRECT box;
    int hAlign = 0;
    int vAlign = 0;
    bool hadFont = false;
    std::string font; // file name of the face drawn with; empty without one
};

// The text base of the controls that draw text. Each one holds a FreeType face of its own.
class ycairo_text
{
public:
    explicit ycairo_text(ycairo_context* context);
    ~ycairo_text();
    ycairo_text(const ycairo_text&) = delete;
    ycairo_text& operator=(const ycairo_text&) = delete;

    // Closes the face held, then opens face 0 of the font with this id. A font that cannot be
    // opened (no resources folder, no such file) leaves the control without a face, and it
    // draws no text; one that cannot be opened for lack of memory throws std::bad_alloc, so a
    // control never goes without its text for that.
    void LoadFont(int resourceId, int resourceType, const char* path);
    bool HasFont() const { return mFace != nullptr; }

    // Draws text placed in box with the given alignment codes, in colour at size pixels.
    void RenderText(cairo_t* cr, const char* text, double size, IColor color, IRECT box, int hAlign, int vAlign);
    // Moves to the origin of text in box; needs the font face and size already set.
    void PlaceText(cairo_t* cr, const char* text, IRECT box, int hAlign, int vAlign);

    // Test hook: while a sink is set, every RenderText call is appended to it (paint thread
    // only). Null stops recording.
    static void SetTrace(std::vector<ycairo_text_call>* sink);

    // The font file that a resource id stands for, inside the resources folder.
    static std::string FontFileForId(int resourceId, const char* path);
    // Text repaired to valid UTF-8: every invalid byte becomes U+FFFD.
    static std::string ValidUtf8(const char* text);

protected:
    ycairo_context* mTextContext;

private:
    void CloseFont();

    ycairo_ft_face* mFace = nullptr;
    // Made from mFace on the first draw and kept: cairo then finds the same face, its scaled
    // fonts and their glyphs on every later draw instead of building them again.
    cairo_font_face_t* mCairoFace = nullptr;
    // The scaled font of the last draw, held so that it stays alive between paints: cairo
    // drops the rendered glyphs of a scaled font nobody holds.
    cairo_scaled_font_t* mScaledFont = nullptr;
    std::string mFontFile;
};
