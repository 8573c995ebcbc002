#pragma once
// A host-side implementation of the description interfaces that keeps everything a module
// declares, so the host can read its registration back: every call in order (the journal), and
// per effect its names, category, factories and components with their fields and properties.
// A host or a test can make any operation fail with a code of its choosing; an operation that
// creates an object then gives null.
#include "platform/aax/AAX_Description.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AAX_RecordingJournal
{
    std::vector<std::string> calls;             // "Operation arg arg ...", in call order
    std::map<std::string, AAX_Result> failures; // operation name -> code it returns instead

    // Appends the call and gives the code the operation answers with.
    AAX_Result Note(const std::string& operation, const std::string& arguments = {});
};

struct AAX_RecordedField
{
    enum class Kind
    {
        AudioInput,
        AudioOutput,
        BufferLength,
        MidiNode,
        PrivateData,
        Meters
    };
    AAX_CFieldIndex index = 0;
    Kind kind = Kind::PrivateData;
    uint32_t size = 0;        // private data bytes
    uint32_t options = 0;     // private data options
    uint32_t nodeKind = 0;    // MIDI node kind
    std::string name;         // MIDI node name
    uint32_t channelMask = 0; // MIDI node channels
    std::vector<AAX_CTypeID> meterIds;
};

const char* AAX_FieldKindName(AAX_RecordedField::Kind kind);

struct AAX_RecordedExtraData
{
    AAX_CFieldIndex field = 0;
    uint32_t size = 0;
    int64_t value = 0;
};

class AAX_CRecordingPropertyMap final : public AAX_IPropertyMap
{
public:
    explicit AAX_CRecordingPropertyMap(AAX_RecordingJournal& journal) : mJournal(journal) {}
    AAX_Result SetProperty(AAX_CPropertyID id, AAX_CPropertyValue value) override;

    // Every successful SetProperty, in order (a later value for an id does not replace an earlier one).
    const std::vector<std::pair<AAX_CPropertyID, AAX_CPropertyValue>>& Properties() const { return mProperties; }
    // The last value set for `id`.
    std::optional<AAX_CPropertyValue> Find(AAX_CPropertyID id) const;

private:
    AAX_RecordingJournal& mJournal;
    std::vector<std::pair<AAX_CPropertyID, AAX_CPropertyValue>> mProperties;
};

class AAX_CRecordingComponent final : public AAX_IComponentDescriptor
{
public:
    explicit AAX_CRecordingComponent(AAX_RecordingJournal& journal) : mJournal(journal) {}

    AAX_Result DeclareAudioInput(AAX_CFieldIndex field) override;
    AAX_Result DeclareAudioOutput(AAX_CFieldIndex field) override;
    AAX_Result DeclareBufferLength(AAX_CFieldIndex field) override;
    AAX_Result DeclareMidiNode(AAX_CFieldIndex field, AAX_EMidiNodeKind kind, const char* name,
                               uint32_t channelMask) override;
    AAX_Result DeclarePrivateData(AAX_CFieldIndex field, uint32_t size, uint32_t options) override;
    AAX_Result DeclareMeters(AAX_CFieldIndex field, const AAX_CTypeID* meterIds, uint32_t count) override;
    AAX_Result DeclareExtraData(AAX_CFieldIndex field, uint32_t size, int64_t value) override;
    AAX_IPropertyMap* CreatePropertyMap() override;
    AAX_Result SetRenderCallback(AAX_CRenderCallback render, const AAX_IPropertyMap* properties, void* initHook,
                                 void* backgroundHook, void* reserved) override;

    // Fields in declaration order.
    const std::vector<AAX_RecordedField>& Fields() const { return mFields; }
    const AAX_RecordedField* FindField(AAX_CFieldIndex index) const;
    const std::vector<AAX_RecordedExtraData>& ExtraData() const { return mExtraData; }
    AAX_CRenderCallback RenderCallback() const { return mRender; }
    // The map given with the render callback, when it is one of this component's.
    const AAX_CRecordingPropertyMap* RenderProperties() const { return mRenderProperties; }
    bool HooksAllNull() const { return mHooksAllNull; }

private:
    AAX_Result AddField(const std::string& operation, const std::string& arguments, AAX_RecordedField field);

    AAX_RecordingJournal& mJournal;
    std::vector<AAX_RecordedField> mFields;
    std::vector<AAX_RecordedExtraData> mExtraData;
    std::vector<std::unique_ptr<AAX_CRecordingPropertyMap>> mMaps;
    AAX_CRenderCallback mRender = nullptr;
    const AAX_CRecordingPropertyMap* mRenderProperties = nullptr;
    bool mHooksAllNull = true;
};

class AAX_CRecordingEffect final : public AAX_IEffectDescriptor
{
public:
    explicit AAX_CRecordingEffect(AAX_RecordingJournal& journal) : mJournal(journal) {}

    AAX_Result AddEffectName(const char* name) override;
    AAX_Result SetCategoryCode(uint32_t category) override;
    AAX_Result RegisterFactory(AAX_CFactoryCallback factory, uint32_t id) override;
    AAX_IComponentDescriptor* CreateComponent() override;
    AAX_Result AttachComponent(AAX_IComponentDescriptor* component) override;

    const std::vector<std::string>& Names() const { return mNames; }
    std::optional<uint32_t> Category() const { return mCategory; }
    const std::vector<std::pair<uint32_t, AAX_CFactoryCallback>>& Factories() const { return mFactories; }
    AAX_CFactoryCallback FindFactory(uint32_t id) const;
    // Attached components, in attach order.
    const std::vector<const AAX_CRecordingComponent*>& Components() const { return mAttached; }

private:
    AAX_RecordingJournal& mJournal;
    std::vector<std::string> mNames;
    std::optional<uint32_t> mCategory;
    std::vector<std::pair<uint32_t, AAX_CFactoryCallback>> mFactories;
    std::vector<std::unique_ptr<AAX_CRecordingComponent>> mCreated;
    std::vector<const AAX_CRecordingComponent*> mAttached;
};

class AAX_CRecordingCollection final : public AAX_ICollection
{
public:
    AAX_IEffectDescriptor* CreateEffectDescriptor() override;
    AAX_Result AddBundleName(const char* name) override;
    AAX_Result RegisterEffect(const char* effectId, AAX_IEffectDescriptor* effect) override;
    AAX_Result AddMakerName(const char* name) override;
    AAX_Result SetBundleVersion(uint32_t version) override;

    AAX_RecordingJournal& Journal() { return mJournal; }
    const AAX_RecordingJournal& Journal() const { return mJournal; }
    const std::vector<std::string>& BundleNames() const { return mBundleNames; }
    const std::vector<std::string>& MakerNames() const { return mMakerNames; }
    std::optional<uint32_t> BundleVersion() const { return mVersion; }
    // Registered effects by identifier, in registration order.
    const std::vector<std::pair<std::string, const AAX_CRecordingEffect*>>& Effects() const { return mRegistered; }
    const AAX_CRecordingEffect* FindEffect(const std::string& effectId) const;

private:
    AAX_RecordingJournal mJournal;
    std::vector<std::unique_ptr<AAX_CRecordingEffect>> mCreated;
    std::vector<std::pair<std::string, const AAX_CRecordingEffect*>> mRegistered;
    std::vector<std::string> mBundleNames;
    std::vector<std::string> mMakerNames;
    std::optional<uint32_t> mVersion;
};

// A host that hands out recording collections and keeps them. Failures set here are copied
// into every collection it makes from then on.
class AAX_CRecordingHost final : public AAX_IHost
{
public:
    AAX_ICollection* NewCollection() override;

    std::map<std::string, AAX_Result>& Failures() { return mFailures; }
    // The collection of the latest registration, or null.
    AAX_CRecordingCollection* LastCollection() { return mCollections.empty() ? nullptr : mCollections.back().get(); }

private:
    std::map<std::string, AAX_Result> mFailures;
    std::vector<std::unique_ptr<AAX_CRecordingCollection>> mCollections;
};
