#pragma once
// Loads the built module with dlopen and finds its entry points, as a host does.
#include "platform/aax/AAX_Exports.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

struct LoadedModule {
    void* handle = nullptr;
    ACFStartupProc startup = nullptr;
    ACFShutdownProc shutdown = nullptr;
    ACFRegisterPluginProc registerPlugin = nullptr;
    ACFRegisterComponentProc registerComponent = nullptr;
    ACFGetClassFactoryProc getClassFactory = nullptr;
    ACFCanUnloadNowProc canUnloadNow = nullptr;
    ACFGetSDKVersionProc getSDKVersion = nullptr;

    LoadedModule()
    {
        handle = dlopen(OVELLE_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        startup = reinterpret_cast<ACFStartupProc>(dlsym(handle, "ACFStartup"));
        shutdown = reinterpret_cast<ACFShutdownProc>(dlsym(handle, "ACFShutdown"));
        registerPlugin = reinterpret_cast<ACFRegisterPluginProc>(dlsym(handle, "ACFRegisterPlugin"));
        registerComponent = reinterpret_cast<ACFRegisterComponentProc>(dlsym(handle, "ACFRegisterComponent"));
        getClassFactory = reinterpret_cast<ACFGetClassFactoryProc>(dlsym(handle, "ACFGetClassFactory"));
        canUnloadNow = reinterpret_cast<ACFCanUnloadNowProc>(dlsym(handle, "ACFCanUnloadNow"));
        getSDKVersion = reinterpret_cast<ACFGetSDKVersionProc>(dlsym(handle, "ACFGetSDKVersion"));
    }
    // Left mapped: objects of the module may outlive a test's fixture.
    bool Complete() const
    {
        return handle && startup && shutdown && registerPlugin && registerComponent && getClassFactory &&
               canUnloadNow && getSDKVersion;
    }
};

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
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    std::fclose(tmp);
    return text;
}
