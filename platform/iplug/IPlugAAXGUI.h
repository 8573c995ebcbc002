#pragma once
// The kit's editor object: opens and closes the view of the instance's graphics object. The
// graphics object and its controls belong to the instance and outlive any view.
#include "platform/aax/AAX_CEffectGUI.h"

class IGraphics;

class AAX_CEffectGUI_IPLUG final : public AAX_CEffectGUI
{
public:
    ~AAX_CEffectGUI_IPLUG() override;

protected:
    bool CreateViewContainer(void* nativeParent) override;
    void DeleteViewContainer() override;
    void ViewSize(int32_t* width, int32_t* height) const override;

private:
    // The instance's graphics object, or null when it has none.
    IGraphics* Graphics() const;
};
