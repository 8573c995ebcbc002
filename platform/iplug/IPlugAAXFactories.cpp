// The render callback, the two factories and the kit's editor object.
#include "platform/aax/AAX_CIPlugParameters.h"
#include "platform/aax/AAX_NativeParent.h"
#include "platform/aax/AAX_RenderContext.h"
#include "platform/iplug/IGraphics.h"
#include "platform/iplug/IPlugAAXDescribe.h"
#include "platform/iplug/IPlugAAXGUI.h"
#include "platform/iplug/IPlugBase.h"

#include <cerrno>
#include <cstring>
#include <new>

void AlgorithmRender(AAX_RenderContext* const* first, AAX_RenderContext* const* end)
{
    if (!first || !end)
        return;
    for (AAX_RenderContext* const* it = first; it < end; ++it)
    {
        AAX_RenderContext* context = *it;
        if (!context || !context->parametersObject)
            continue;
        AAX_CIPlugParameters* instance = nullptr;
        std::memcpy(&instance, context->parametersObject, sizeof instance);
        if (instance)
            instance->RenderAudio(context);
    }
}

void* NewParametersObject()
{
    try
    {
        // The host takes factory 0's object as an AAX_CEffectParameters*.
        AAX_CEffectParameters* parameters = CreateIPlugAAXInstance();
        return parameters;
    }
    catch (const std::bad_alloc&)
    {
        // As a C allocator tells it: the host may ask errno why it got nothing.
        errno = ENOMEM;
        return nullptr;
    }
    catch (...)
    {
        // The instance cleaned up after itself; the host gets nothing.
        return nullptr;
    }
}

void* NewGuiObject()
{
    AAX_CEffectGUI* gui = new (std::nothrow) AAX_CEffectGUI_IPLUG();
    return gui;
}

AAX_CEffectGUI_IPLUG::~AAX_CEffectGUI_IPLUG()
{
    if (ViewContainer())
        DeleteViewContainer();
}

IGraphics* AAX_CEffectGUI_IPLUG::Graphics() const
{
    auto* plug = dynamic_cast<IPlugBase*>(EffectParameters());
    return plug ? plug->GetGUI() : nullptr;
}

bool AAX_CEffectGUI_IPLUG::CreateViewContainer(void* nativeParent)
{
    IGraphics* graphics = Graphics();
    // Nothing is thrown to the host: a view that could not be opened is a refusal.
    try
    {
        return graphics && graphics->OpenWindow(nativeParent);
    }
    catch (...)
    {
        auto* parent = static_cast<AAX_NativeParent*>(nativeParent);
        // Out of memory again, most likely: the host then gives its own words.
        try
        {
            if (parent && parent->error.empty())
                parent->error = "not enough memory";
        }
        catch (...)
        {
        }
        return false;
    }
}

void AAX_CEffectGUI_IPLUG::DeleteViewContainer()
{
    IGraphics* graphics = Graphics();
    if (!graphics)
        return;
    graphics->CloseWindow();
    auto* parent = static_cast<AAX_NativeParent*>(ViewContainer());
    if (graphics->ViewAbandoned() && parent)
    {
        parent->viewAbandoned = true;
        parent->error = "the editor's view did not close: the window system stopped answering";
    }
}

void AAX_CEffectGUI_IPLUG::ViewSize(int32_t* width, int32_t* height) const
{
    if (const IGraphics* graphics = Graphics())
    {
        *width = graphics->Width();
        *height = graphics->Height();
    }
}
