#pragma once
// The editor object of one effect instance, as the host holds it: bound to the instance's
// parameters object, it shows a view in a native parent the host supplies and removes it when
// the host takes the container away.
#include "platform/aax/AAX.h"
#include "platform/aax/AAX_ModuleObjects.h"
#include "platform/aax/CACFUnknown.h"

#include <cstdint>

class AAX_CEffectParameters;

class AAX_CEffectGUI : public CACFUnknown
{
public:
    AAX_CEffectGUI() = default;
    // Keeps a reference on the parameters object until the editor goes.
    ~AAX_CEffectGUI() override;

    // Host: binds the editor to its instance, once.
    virtual AAX_Result Initialize(AAX_CEffectParameters* parameters);
    // Host: a native parent shows the view in it; null removes the view.
    virtual AAX_Result SetViewContainer(void* nativeParent);
    virtual AAX_Result GetViewSize(int32_t* width, int32_t* height) const;

    AAX_CEffectParameters* EffectParameters() const { return mParameters; }
    void* ViewContainer() const { return mContainer; }

protected:
    virtual bool CreateViewContainer(void* nativeParent) = 0;
    virtual void DeleteViewContainer() = 0;
    virtual void ViewSize(int32_t* width, int32_t* height) const = 0;

private:
    AAX_CEffectParameters* mParameters = nullptr;
    void* mContainer = nullptr;
    AAX_CModuleObjectToken mToken;
};
