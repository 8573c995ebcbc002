#pragma once
// Loads the built module with dlopen and finds its entry points, as a host does.
#include "host/ModuleHost.h"
#include "platform/aax/AAX_Exports.h"
#include "platform/aax/AAX_IController.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// The module's entry points, looked up as the host command does, without starting it.
struct LoadedModule : ovelle::EntryPoints
{
    void* handle = nullptr;
    bool complete = false;

    LoadedModule()
    {
        handle = dlopen(OVELLE_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        std::string missing;
        complete = handle && ovelle::FindEntryPoints(handle, this, &missing);
    }
    // Left mapped: objects of the module may outlive a test's fixture.
    bool Complete() const { return complete; }
};

// Loaded and registered once; the module stays mapped for the life of the test program.
inline ovelle::Module& TheModule()
{
    static std::unique_ptr<ovelle::Module> module = []
    {
        std::string error;
        auto m = ovelle::Module::Load(OVELLE_MODULE_FILE, &error);
        EXPECT_TRUE(m) << error;
        if (m)
        {
            testing::internal::CaptureStdout();
            EXPECT_EQ(m->Register(), AAX_SUCCESS);
            testing::internal::GetCapturedStdout();
        }
        return m;
    }();
    return *module;
}

// Everything written to standard output while f runs.
inline std::string CaptureStdout(const std::function<void()>& f)
{
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(tmp), 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(tmp);
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0)
        text.append(buf, n);
    std::fclose(tmp);
    return text;
}

// The module registered into a recording host, its effect found, and the controller of a stereo
// instance at 48000 Hz.
class RegisteredModule : public ::testing::Test, public AAX_IController
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.Complete()) << dlerror();
        AAX_ICollection* definition = nullptr;
        CaptureStdout([&] { ASSERT_EQ(module.registerPlugin(&host, &definition), AAX_SUCCESS); });
        effect = host.LastCollection()->FindEffect("com.Brisko.aax.BriskoOvellePlus");
        ASSERT_NE(effect, nullptr);
    }

    AAX_Result GetSampleRate(float* rate) const override { return *rate = 48000.0f, AAX_SUCCESS; }
    AAX_Result GetInputStemFormat(uint32_t* s) const override { return *s = 0x00010002, AAX_SUCCESS; }
    AAX_Result GetOutputStemFormat(uint32_t* s) const override { return *s = 0x00010002, AAX_SUCCESS; }

    LoadedModule module;
    AAX_CRecordingHost host;
    const AAX_CRecordingEffect* effect = nullptr;
};
