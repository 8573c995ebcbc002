// Creation and destruction of instances through the parts the host holds.
#include <gtest/gtest.h>

#include "platform/aax/AAX_IController.h"
#include "platform/iplug/IPlugAAXDescribe.h"
#include "plugin/BriskoOvellePlus.h"

// A fresh instance holds one reference, and AddRef and Release return the new count. The second
// Release returning 0 is the one that must destroy the instance.
TEST(Lifecycle, LastReleaseThroughTheParametersPartDestroysTheInstance)
{
    // The leak check of the sanitizer build sees anything these leave behind.
    for (int i = 0; i < 100; ++i)
    {
        AAX_CIPlugParameters* host = CreatePluginInstance();
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->RefCount(), 1u);
        EXPECT_EQ(host->AddRef(), 2u);
        EXPECT_EQ(host->Release(), 1u);
        EXPECT_EQ(host->Release(), 0u);
    }
}

TEST(Lifecycle, InitialisedInstancesReleaseTheirHostParameters)
{
    AAX_CController controller(44100.0f, AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo);
    for (int i = 0; i < 20; ++i)
    {
        BriskoOvellePlus* plug = CreatePluginInstance();
        // Initialising against a controller publishes 36 host parameters: the 35 from the table
        // plus the bypass. Even so, the single Release through the CACFUnknown base must still
        // reach 0.
        ASSERT_EQ(plug->Initialize(&controller, nullptr), AAX_SUCCESS);
        EXPECT_EQ(plug->GetNumberOfParameters(), 36);
        CACFUnknown* unknown = plug;
        EXPECT_EQ(unknown->Release(), 0u);
    }
}

TEST(Lifecycle, FactoryHandsTheHostTheParametersPart)
{
    auto* host = static_cast<AAX_CEffectParameters*>(NewParametersObject());
    ASSERT_NE(host, nullptr);
    // The dynamic_cast shows that the factory's object is the plug-in class itself, so its table
    // size can be compared with kParamCount.
    auto* plug = dynamic_cast<BriskoOvellePlus*>(host);
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(plug->NParams(), kParamCount);
    host->Release();
}
