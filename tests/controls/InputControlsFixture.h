#pragma once
// A small plug-in base for the input controls: the few parameter kinds that show their faults
// (a curve-2 time, a percentage, a pan, waveform texts listed out of value order, a bool, sync
// texts, bit depths) and named preset slots. It records what the kit and the controls ask of
// it, in order; the preset and program-file operations answer as a test sets them.
#include "platform/common/CompilerQuirks.h"
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/iplug/IPlugBase.h"
#include "tests/controls/ControlsTestSupport.h"

enum FixtureParam
{
    kFxTime = 0, // "Left Time", 3..5000 ms, step 1, curve 2, default 500
    kFxPercent,  // "Dry/Wet", 0..100 %, step 1, default 50
    kFxPan,      // "Left delay pan", -100..100 %, step 1, default -100
    kFxWave,     // "LFO 1 waveform": Sine, Triangle, Saw (3), Square (2); default Sine
    kFxFlag,     // "Link Time", bool, default off
    kFxSync,     // "Left Sync": "- -", "- 1 -" .. "- 16 -"; default "- 2 -"
    kFxBits,     // "Bit Depth": 24, 16, 12, 8; default 16
    kFxParamCount
};

constexpr int kFxPresets = 22;

struct FixturePlug : IPlugBase
{
    struct Call
    {
        Call(std::string w, int i = -1, double v = 0.0, std::string t = {})
            : what(std::move(w)), idx(i), value(v), text(std::move(t))
        {
        }
        std::string what; // begin, end, inform, apply, LoadPreset, ModifyCurrentPreset, ...
        int idx;
        double value;
        std::string text;
        bool operator==(const Call&) const = default;
    };

    FixturePlug()
        : IPlugBase(kFxParamCount, "1-1 2-2", kFxPresets, "Fixture", "Fixture", "Maker", 0x010203, 1, 2, 0, false,
                    false, false)
    {
        GetParam(kFxTime)->DefineDouble("Left Time", "ms", "", 500.0, 3.0, 5000.0, 1.0, 1.0);
        GetParam(kFxTime)->SetCurve(2.0);
        GetParam(kFxPercent)->DefineDouble("Dry/Wet", "%", "", 50.0, 0.0, 100.0, 1.0, 1.0);
        GetParam(kFxPan)->DefineDouble("Left delay pan", "%", "", -100.0, -100.0, 100.0, 1.0, 1.0);
        GetParam(kFxWave)->DefineEnum("LFO 1 waveform", 0, 4, "", "");
        for (auto [v, t] : {std::pair{0, "Sine"}, {1, "Triangle"}, {3, "Saw"}, {2, "Square"}})
            GetParam(kFxWave)->AddValueText(v, t);
        GetParam(kFxFlag)->DefineBool("Link Time", false, "", "");
        GetParam(kFxSync)->DefineEnum("Left Sync", 2, 10, "", "");
        const char* sync[] = {"- -", "- 1 -", "- 2 -", "- 3 -", "- 4 -", "- 5 -", "- 6 -", "- 8 -", "- 12 -", "- 16 -"};
        for (int k = 0; k < 10; ++k)
            GetParam(kFxSync)->AddValueText(k, sync[k]);
        GetParam(kFxBits)->DefineEnum("Bit Depth", 1, 4, "", "");
        const char* bits[] = {"24", "16", "12", "8"};
        for (int k = 0; k < 4; ++k)
            GetParam(kFxBits)->AddValueText(k, bits[k]);

        SetPresetName(0, "Default");
        for (int i = 1; i < kFxPresets; ++i)
            SetPresetName(i, ("Preset " + std::to_string(i)).c_str());
    }

    void BeginInformHostOfParamChange(int idx) override { Note({"begin", idx}); }
    void EndInformHostOfParamChange(int idx) override { Note({"end", idx}); }
    void InformHostOfParamChange(int idx, double n) override { Note({"inform", idx, n}); }
    void ApplyParameterChange(int idx, int source) override
    {
        IMutexLock lock(this);
        Note({"apply", idx, double(source)});
    }

    bool LoadPreset(int idx) override
    {
        Note({"LoadPreset", idx});
        if (idx < 0 || idx >= NPresets())
            return false;
        SetCurrentPresetIdx(idx);
        return true;
    }
    void ModifyCurrentPreset(const char* name) override
    {
        Note({"ModifyCurrentPreset", -1, 0.0, name ? name : "(null)"});
        if (name && name[0])
            SetPresetName(GetCurrentPresetIdx(), name);
    }
    bool SaveProgramFile(const char* path) override
    {
        Note({"SaveProgramFile", -1, 0.0, path ? path : "(null)"});
        if (duringFileOp)
            duringFileOp();
        return path && path[0] && fileOpsSucceed;
    }
    bool LoadProgramFile(const char* path) override
    {
        Note({"LoadProgramFile", -1, 0.0, path ? path : "(null)"});
        if (duringFileOp)
            duringFileOp();
        return path && path[0] && fileOpsSucceed;
    }

    using IPlugBase::SetCurrentPresetIdx;
    using IPlugBase::SetPresetName;

    void Note(const Call& c)
    {
        std::lock_guard<std::mutex> l(logLock);
        log.push_back(c);
    }
    std::vector<Call> Log()
    {
        std::lock_guard<std::mutex> l(logLock);
        return log;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> l(logLock);
        log.clear();
    }
    // Only the kinds of the calls, in order.
    std::vector<std::string> Kinds()
    {
        std::vector<std::string> kinds;
        for (const Call& c : Log())
            OVELLE_GCC_FALSE_ALARMS_OFF
        kinds.push_back(c.what + (c.idx >= 0 ? " " + std::to_string(c.idx) : ""));
        OVELLE_GCC_FALSE_ALARMS_ON
        return kinds;
    }

    bool fileOpsSucceed = true;
    std::function<void()> duringFileOp;
    std::mutex logLock;
    std::vector<Call> log;
};

// A base of its own so that the plug-in is built before the editor and outlives its controls.
struct FixturePlugHolder
{
    FixturePlug plug;
};

// An editor on the fixture: controls are attached by the test, then Install() gives every
// bound control its parameter's value, as attaching the graphics does in the plug-in.
struct FixtureEditor : FixturePlugHolder, Editor
{
    explicit FixtureEditor(int w = 200, int h = 150) : Editor(w, h, &plug) {}
    void Install()
    {
        for (int i = 0; i < plug.NParams(); ++i)
            graphics.PushValueToControls(i, true, plug.GetParam(i)->NormalizedValue());
    }
    void Click(int x, int y, const IMouseState& mod)
    {
        graphics.OnMouseDown(x, y, mod);
        graphics.OnMouseUp(x, y, mod);
    }
    IHeadlessResponder& Responder() { return graphics.Responder(); }
};

inline const IMouseState kLeftButton{true, false, false, false, false};
inline const IMouseState kRightButton{false, true, false, false, false};
inline const IMouseState kShiftLeft{true, false, true, false, false};
inline const IMouseState kControlLeft{true, false, false, true, false};
inline const IMouseState kAltLeft{true, false, false, false, true};
inline const IMouseState kMiddleButton{false, false, false, false, false};
