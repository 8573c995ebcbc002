#pragma once
// The base of every editor control: rectangles, bound parameter, value, redraw and visibility
// flags, and the virtual drawing, mouse and value operations the graphics host calls.
//
// Threads: Paint and the mouse operations run on the view's thread. TakePlugValue, MarkChanged
// and SetGrayed also run on the audio thread (level displays) and on the host's threads (under
// the plug-in mutex), so every field those write and the paint reads is atomic.
#include <atomic>

#include "platform/iplug/IGraphicsTypes.h"

class IPlugBase;
class IGraphics;

class IControl
{
public:
    IControl(IPlugBase* plug, IRECT rect, int paramIdx = -1, IChannelBlend blend = IChannelBlend());
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // Right button: PromptForValue. Anything else: nothing.
    virtual void HandlePress(int x, int y, const IMouseState* pMod);
    virtual void HandleRelease(int x, int y, const IMouseState* pMod);
    virtual void HandleDrag(int x, int y, int dX, int dY, const IMouseState* pMod);
    // Back to the reset value when there is one.
    virtual void HandleDoubleClick(int x, int y, const IMouseState* pMod);
    virtual void HandleWheel(int x, int y, const IMouseState* pMod, int delta);
    virtual bool HandleKey(int x, int y, int key);
    virtual void HandleHover(int x, int y, const IMouseState* pMod);
    virtual void HandleLeave();
    // Draws the control clipped to mArea; returns true when it drew.
    virtual bool Paint(IGraphics* pGraphics) = 0;
    virtual void ApplyScale(double scale);
    // A value pushed from the plug-in side (normalised). Non-finite values are refused.
    virtual void TakePlugValue(double value);
    // A value chosen by the user through the kit (popup pick, typed entry). Non-finite refused.
    virtual void TakeUserValue(double value);
    virtual void TakeEnteredText(const char* text);
    virtual void SetHidden(bool hide);
    virtual void SetGrayed(bool gray);
    // Inside mHitArea, right and bottom edges excluded; an all-zero hit area is never hit.
    virtual bool ContainsPoint(int x, int y);
    // Clamps the value, flags a redraw and, when push is set (an edit), sends the value to the
    // plug-in and hands it to every control of its parameter.
    virtual void MarkChanged(bool push);
    virtual bool FinishPaint();
    virtual bool NeedsPaint();
    virtual void IdleTick();
    virtual void TakePlugAuxValue(int auxIdx, double value);
    virtual void MoveTo(int x, int y);

    // Opens the kit's value entry for the bound parameter over mArea (or rect).
    void PromptForValue();
    void PromptForValueAt(IRECT rect);

    const IRECT* GetRECT() const { return &mArea; }
    const IRECT* GetHitRECT() const { return &mHitArea; }
    int ParamIdx() const { return mBoundParam; }
    double GetValue() const { return mNormValue.load(std::memory_order_relaxed); }
    double GetResetValue() const { return mResetValue.load(std::memory_order_relaxed); }
    bool IsHidden() const { return mHidden.load(std::memory_order_relaxed); }
    bool IsGrayed() const { return mDimmed.load(std::memory_order_relaxed); }
    bool DoubleClickAsPress() const { return mDoubleClickAsPress; }
    int EntryMaxChars() const { return mEntryMaxChars; }
    IPlugBase* GetPlug() const { return mPlugin; }
    double BlendWeight() const { return mBlendWeight.load(std::memory_order_relaxed); }

    // Set by the graphics host when it takes the control.
    void SetGraphics(IGraphics* graphics) { mGraphics = graphics; }

protected:
    // The graphics object the value pushes and prompts go to.
    IGraphics* Graphics() const;

    IText mTextStyle;
    IPlugBase* mPlugin;
    IRECT mArea;
    IRECT mHitArea;
    IRECT mResizeArea;
    int mBoundParam;
    std::atomic<double> mNormValue{0.0};
    std::atomic<double> mResetValue{-1.0};
    double mLowLimit = 0.0;
    double mHighLimit = 1.0;
    std::atomic<bool> mNeedsPaint{true};
    std::atomic<bool> mHidden{false};
    std::atomic<bool> mDimmed{false};
    std::atomic<bool> mRepaintPending{false};
    bool mNoPrompt = true;
    bool mDoubleClickAsPress = false;
    IChannelBlend mBlend;
    // The blend's opacity: greying and hiding change it from any thread.
    std::atomic<double> mBlendWeight;
    int mEntryMaxChars = 7;

private:
    IGraphics* mGraphics = nullptr;
};
