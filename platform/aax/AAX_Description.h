#pragma once
// The interfaces through which a module describes its effects to the host at registration:
// a collection of effects, each effect with its names, category, factories and algorithm
// components, each component with its context fields and a property map. The host implements
// them (AAX_Recording.h is one that records every call).
#include "platform/aax/AAX.h"
#include "platform/aax/AAX_RenderContext.h"

#include <cstdint>

using AAX_CPropertyID = uint32_t;
using AAX_CPropertyValue = uint32_t;

// Property numbers whose meaning the host fixes; others are passed through as numbers.
constexpr AAX_CPropertyID AAX_kPropertyMakerCode = 11;
constexpr AAX_CPropertyID AAX_kPropertyProductCode = 12;
constexpr AAX_CPropertyID AAX_kPropertyNativeTypeCode = 13;
constexpr AAX_CPropertyID AAX_kPropertyAudioSuiteTypeCode = 14;
constexpr AAX_CPropertyID AAX_kPropertyInputStemFormat = 51;
constexpr AAX_CPropertyID AAX_kPropertyOutputStemFormat = 52;

enum AAX_EMidiNodeKind : uint32_t
{
    AAX_kMidiNodeLocalInput = 0,
    AAX_kMidiNodeGlobal = 2,
    AAX_kMidiNodeTransport = 3
};

// A factory the host calls to create an object of the effect. By id: 0 returns the new
// parameters object (an AAX_CEffectParameters*), 1 the new editor object (an AAX_IEffectGUI*);
// null when nothing was created. The caller owns what it gets.
using AAX_CFactoryCallback = void* (*)();
constexpr uint32_t AAX_kFactoryParameters = 0;
constexpr uint32_t AAX_kFactoryGUI = 1;

class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result SetProperty(AAX_CPropertyID id, AAX_CPropertyValue value) = 0;
};

class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result DeclareAudioInput(AAX_CFieldIndex field) = 0;
    virtual AAX_Result DeclareAudioOutput(AAX_CFieldIndex field) = 0;
    virtual AAX_Result DeclareBufferLength(AAX_CFieldIndex field) = 0;
    virtual AAX_Result DeclareMidiNode(AAX_CFieldIndex field, AAX_EMidiNodeKind kind, const char* name,
                                       uint32_t channelMask) = 0;
    // The host gives the field a block of `size` bytes per instance, which the instance's
    // parameters object initialises before the first render.
    virtual AAX_Result DeclarePrivateData(AAX_CFieldIndex field, uint32_t size, uint32_t options) = 0;
    virtual AAX_Result DeclareMeters(AAX_CFieldIndex field, const AAX_CTypeID* meterIds, uint32_t count) = 0;
    virtual AAX_Result DeclareExtraData(AAX_CFieldIndex field, uint32_t size, int64_t value) = 0;
    // Owned by the component; null when the host cannot make one.
    virtual AAX_IPropertyMap* CreatePropertyMap() = 0;
    // The three trailing hooks are unused by this system and passed as null.
    virtual AAX_Result SetRenderCallback(AAX_CRenderCallback render, const AAX_IPropertyMap* properties, void* initHook,
                                         void* backgroundHook, void* reserved) = 0;
};

class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_Result AddEffectName(const char* name) = 0;
    virtual AAX_Result SetCategoryCode(uint32_t category) = 0;
    virtual AAX_Result RegisterFactory(AAX_CFactoryCallback factory, uint32_t id) = 0;
    // Owned by the effect; null when the host cannot make one.
    virtual AAX_IComponentDescriptor* CreateComponent() = 0;
    virtual AAX_Result AttachComponent(AAX_IComponentDescriptor* component) = 0;
};

class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    // Owned by the collection; null when the host cannot make one.
    virtual AAX_IEffectDescriptor* CreateEffectDescriptor() = 0;
    virtual AAX_Result AddBundleName(const char* name) = 0;
    virtual AAX_Result RegisterEffect(const char* effectId, AAX_IEffectDescriptor* effect) = 0;
    virtual AAX_Result AddMakerName(const char* name) = 0;
    virtual AAX_Result SetBundleVersion(uint32_t version) = 0;
};

// The host as the module's entry points see it.
class AAX_IHost
{
public:
    virtual ~AAX_IHost() = default;
    // A fresh collection for one registration, owned by the host; null when it cannot make one.
    virtual AAX_ICollection* NewCollection() = 0;
};

// The module's own description of its effects, defined by the product and called once per
// registration. 0 for success, otherwise an error code for the host.
AAX_Result GetEffectDescriptions(AAX_ICollection* collection);
