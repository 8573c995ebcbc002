#pragma once
// The kit's AAX glue for describing a plug-in and reaching its instances: one algorithm
// component per channel configuration, the render callback every component shares, and the
// two factories the effect registers.
#include "platform/aax/AAX.h"
#include "platform/aax/AAX_Description.h"
#include "platform/aax/AAX_RenderContext.h"

#include <cstdint>

class AAX_CIPlugParameters;

// What a plug-in declares for one channel configuration; DescribeAlgorithmComponent turns it
// into a component of the effect.
struct AlgorithmSetup
{
    bool globalMidiNodeOn = false;
    const char* globalMidiNodeName = "GlobalMIDI";
    uint32_t globalMidiChannelMask = 0xffff;
    bool inputMidiNodeOn = false;
    const char* inputMidiNodeName = "";
    uint32_t inputMidiChannelMask = 1;
    bool transportNodeOn = false;
    const char* transportNodeName = "Transport";
    int32_t meterCount = 0;
    const AAX_CTypeID* meterIds = nullptr;
    int32_t extraDataCount = 0;
    int64_t extraDataValues[16] = {};
    uint32_t extraDataSizes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t inputStemFormat = 0;
    uint32_t outputStemFormat = 0;
    bool setProperty151 = false;
    uint8_t property60Value = 1;
    uint32_t makerCode = 0;
    uint32_t productCode = 0;
    uint32_t nativeTypeCode = 0;
    // 'none': the component has no AudioSuite type.
    uint32_t audioSuiteTypeCode = AAX_FourCC("none");
    int32_t property56Value = 0;
};

// Creates one component from the setup and attaches it to the effect. Returns the OR of the
// codes of the declarations, the property map, the render callback and the attachment.
AAX_Result DescribeAlgorithmComponent(AAX_IEffectDescriptor* effect, const AlgorithmSetup* setup);

// The render callback: each context from first up to end whose private data (field 8) holds an
// instance's address renders one block of that instance. Null contexts and contexts of
// instances not yet initialised are skipped.
void AlgorithmRender(AAX_RenderContext* const* first, AAX_RenderContext* const* end);

// Factory 0: a new instance's parameters object (null when none could be made).
void* NewParametersObject();
// Factory 1: a new editor object for an instance.
void* NewGuiObject();

// Defined by the plug-in: creates one instance. May throw; the factory then gives null.
AAX_CIPlugParameters* CreateIPlugAAXInstance();
