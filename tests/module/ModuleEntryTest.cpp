// The module's exported surface and the objects its factories and render callback reach.
#include "tests/module/ModuleFixture.h"

#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_NativeParent.h"
#include "platform/aax/AAX_Recording.h"
#include "platform/aax/AAX_RenderContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Lists the module's defined dynamic symbols with nm and keeps the third field of each output
// line, the symbol name. Lines with fewer than three fields are skipped. The set must equal the
// seven ACF entry points exactly, so one extra exported symbol or one missing entry point fails
// the test.
TEST(ModuleExports, ExactlyTheSevenEntryPoints)
{
    const std::string command = std::string("nm -D --defined-only '") + OVELLE_MODULE_FILE + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe))
    {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    // pclose gives the command's exit status, so a failed nm run fails here instead of passing
    // with an empty or partial name set.
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {"ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory",
                                            "ACFCanUnloadNow",   "ACFStartup",           "ACFShutdown",
                                            "ACFGetSDKVersion"};
    EXPECT_EQ(names, expected);
}

// Uses the registered effect from RegisteredModule and adds a pointer to its second component. In
// the registration order, that component is the stereo "2-2" configuration.
class ModuleObjects : public RegisteredModule
{
protected:
    void SetUp() override
    {
        RegisteredModule::SetUp();
        // An ASSERT that fails in RegisteredModule::SetUp only returns from that call, so effect
        // can still be null here; the check keeps Components() from being called through a null
        // pointer.
        if (effect)
            stereo = effect->Components().at(1);
    }

    // Calls the parameters factory registered under AAX_kFactoryParameters and casts the object it
    // returns. The tests that use it end with a Release on that instance.
    AAX_CEffectParameters* NewInstance()
    {
        return static_cast<AAX_CEffectParameters*>(effect->FindFactory(AAX_kFactoryParameters)());
    }

    // Stays null when SetUp found no effect.
    const AAX_CRecordingComponent* stereo = nullptr;
};

// The entry points that need no effect instance. getSDKVersion writes the version, or reports a
// null object for a null pointer. registerComponent and getClassFactory are unimplemented and
// clear their out pointer. startup rejects a null host. shutdown fails for a host other than the
// one passed to startup.
TEST_F(ModuleObjects, EntryPointsWithoutWork)
{
    uint64_t version = 0;
    EXPECT_EQ(module.getSDKVersion(&version), AAX_SUCCESS);
    EXPECT_EQ(version, AAX_kSDKVersion);
    EXPECT_EQ(module.getSDKVersion(nullptr), AAX_ERROR_NULL_OBJECT);

    // out starts as a non-null address, so the check after each call shows that the call itself
    // wrote null.
    void* out = &version;
    EXPECT_EQ(module.registerComponent(&host, 0, &out), AAX_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(out, nullptr);
    out = &version;
    EXPECT_EQ(module.getClassFactory(&host, "com.Brisko.aax.BriskoOvellePlus", &out), AAX_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(module.startup(nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(module.startup(&host), AAX_SUCCESS);
    // A second recording host that was never passed to startup.
    AAX_CRecordingHost stranger;
    EXPECT_NE(module.shutdown(&stranger), AAX_SUCCESS);
    EXPECT_EQ(module.shutdown(&host), AAX_SUCCESS);
}

TEST_F(ModuleObjects, AnOpenEditorKeepsTheModuleLoaded)
{
    AAX_CEffectParameters* parameters = NewInstance();
    ASSERT_NE(parameters, nullptr);
    auto* gui = static_cast<AAX_CEffectGUI*>(effect->FindFactory(AAX_kFactoryGUI)());
    ASSERT_NE(gui, nullptr);
    // Holding a live parameters instance and a GUI is enough for canUnloadNow to report the module
    // in use.
    EXPECT_EQ(module.canUnloadNow(&host), AAX_RESULT_MODULE_IN_USE);
    EXPECT_EQ(gui->Initialize(parameters), AAX_SUCCESS);
    int32_t w = 0, h = 0;
    EXPECT_EQ(gui->GetViewSize(&w, &h), AAX_SUCCESS);
    // A 760 by 600 pixel surface with stride equal to width, handed to the editor as its native
    // parent.
    std::vector<uint32_t> pixels(760 * 600);
    AAX_NativeParent parent;
    parent.pixels = pixels.data();
    parent.width = parent.stride = 760;
    parent.height = 600;
    // Attaching is expected to succeed only if the editor reports a positive width; otherwise the
    // expected result is a null-object error.
    EXPECT_EQ(gui->SetViewContainer(&parent),
              gui->GetViewSize(&w, &h) == AAX_SUCCESS && w > 0 ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT);
    // Detaching with null succeeds and leaves the editor with no container.
    EXPECT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
    EXPECT_EQ(gui->ViewContainer(), nullptr);
    // The editor holds the instance: releasing the host's reference first is safe.
    parameters->Release();
    // Once the GUI, the last holder of the instance, is released, canUnloadNow changes from in use
    // to success.
    gui->Release();
    EXPECT_EQ(module.canUnloadNow(&host), AAX_SUCCESS);
}

// Field 8 gets the instance's address when it is at least 8 bytes; the render callback skips
// contexts without one.
TEST_F(ModuleObjects, PrivateDataAndRenderSkipping)
{
    AAX_CEffectParameters* parameters = NewInstance();
    ASSERT_NE(parameters, nullptr);

    // Only the first 8 bytes are offered to the call. The all-ones second word shows whether
    // anything was written past them.
    uint64_t field8[2] = {~0ull, ~0ull};
    ASSERT_EQ(parameters->ResetFieldData(AAX_kFieldParametersObject, field8, 8), AAX_SUCCESS);
    void* address = nullptr;
    // memcpy reads the stored pointer from the raw field bytes.
    std::memcpy(&address, field8, sizeof address);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(field8[1], ~0ull) << "wrote past the field";

    // A 4-byte field is too small for an address on this platform, so the call fails and leaves
    // the field untouched.
    uint32_t small = 0xFFFFFFFFu;
    EXPECT_NE(parameters->ResetFieldData(AAX_kFieldParametersObject, &small, sizeof small), AAX_SUCCESS);
    EXPECT_EQ(small, 0xFFFFFFFFu) << "an address does not fit in 4 bytes";

    // Other private-data fields are zero-filled whatever they held before.
    uint32_t other = 0xFFFFFFFFu;
    EXPECT_EQ(parameters->ResetFieldData(AAX_kFieldMeters, &other, sizeof other), AAX_SUCCESS);
    EXPECT_EQ(other, 0u);

    // The fixture itself is passed as the controller, so the instance sees 48000 Hz and stereo
    // stem formats.
    ASSERT_EQ(parameters->Initialize(this, nullptr), AAX_SUCCESS);

    // One frame of 0.5 / -0.25; outputs start as a marker that a skipped context keeps.
    constexpr int32_t kFrames = 64;
    std::vector<float> inL(kFrames, 0.5f), inR(kFrames, -0.25f);
    const float* inputs[2] = {inL.data(), inR.data()};
    struct Out
    {
        // Every output sample starts at 7.0. A context the callback skips keeps that marker in all
        // 64 samples.
        std::vector<float> l = std::vector<float>(kFrames, 7.0f), r = std::vector<float>(kFrames, 7.0f);
        float* ptrs[2] = {l.data(), r.data()};
    };
    Out skipped1, skipped2, rendered;
    AAX_CTransport transport;
    const int32_t frames = kFrames;
    uint64_t zero = 0;
    auto context = [&](Out& out, void* privateData)
    {
        AAX_RenderContext c;
        c.audioInputs = inputs;
        c.audioOutputs = out.ptrs;
        c.bufferLength = &frames;
        c.transport = &transport;
        c.parametersObject = privateData;
        return c;
    };
    // Builds four contexts: a null pointer, null private data, a pointer to a zero address, and
    // the field that holds the instance address.
    AAX_RenderContext noData = context(skipped1, nullptr);
    AAX_RenderContext zeroed = context(skipped2, &zero);
    AAX_RenderContext live = context(rendered, field8);
    AAX_RenderContext* const contexts[] = {nullptr, &noData, &zeroed, &live};
    // The callback receives a begin and end pointer over all four contexts in a single call.
    stereo->RenderCallback()(contexts, contexts + 4);

    for (const Out* o : {&skipped1, &skipped2})
        for (int32_t i = 0; i < kFrames; ++i)
            ASSERT_EQ(o->l[size_t(i)], 7.0f);
    bool touched = false;
    // Any single left-channel sample that differs from 7.0 counts as rendered output.
    for (int32_t i = 0; i < kFrames; ++i)
        touched = touched || rendered.l[size_t(i)] != 7.0f;
    EXPECT_TRUE(touched) << "the instance did not render";
    parameters->Release();
}

} // namespace
