/*
 * Recording versions of the host's description interfaces. Collection, effect, component and
 * property map all write each call into one shared journal as an "operation arguments" line. Each
 * then returns whatever failure code that journal holds for the operation's name, and keeps the
 * call's data only on success. The host creates each collection and seeds it with its own failure
 * table; every object created beneath a collection shares that collection's journal. The Find
 * helpers let a test read back what was described.
 */
#include "platform/aax/AAX_Recording.h"

#include <string>

namespace
{

// A null string becomes "(null)", so journal lines and stored names never hold a null pointer.
std::string Text(const char* s)
{
    return s ? std::string(s) : std::string("(null)");
}

// Joins the parts with single spaces, for example {"3","7"} gives "3 7"; an empty first part adds
// no leading space.
std::string Join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts)
    {
        if (!out.empty())
            out += ' ';
        out += p;
    }
    return out;
}

// Sets only the index and kind; the other members keep their defaults, and callers fill in the
// ones their kind needs.
AAX_RecordedField MakeField(AAX_CFieldIndex index, AAX_RecordedField::Kind kind)
{
    AAX_RecordedField f;
    f.index = index;
    f.kind = kind;
    return f;
}

} // namespace

// The call is recorded before the failure lookup, so failing calls still show in `calls`. A
// configured operation fails every time it is called, not just once. An entry holding AAX_SUCCESS
// behaves like no entry.
AAX_Result AAX_RecordingJournal::Note(const std::string& operation, const std::string& arguments)
{
    calls.push_back(arguments.empty() ? operation : operation + ' ' + arguments);
    const auto f = failures.find(operation);
    return f == failures.end() ? AAX_SUCCESS : f->second;
}

const char* AAX_FieldKindName(AAX_RecordedField::Kind kind)
{
    switch (kind)
    {
    case AAX_RecordedField::Kind::AudioInput: return "audio input";
    case AAX_RecordedField::Kind::AudioOutput: return "audio output";
    case AAX_RecordedField::Kind::BufferLength: return "buffer length";
    case AAX_RecordedField::Kind::MidiNode: return "MIDI node";
    case AAX_RecordedField::Kind::PrivateData: return "private data";
    case AAX_RecordedField::Kind::Meters: return "meters";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// --- property map

AAX_Result AAX_CRecordingPropertyMap::SetProperty(AAX_CPropertyID id, AAX_CPropertyValue value)
{
    // Repeated ids are all kept in order; Find returns the value set last.
    const AAX_Result r = mJournal.Note("SetProperty", Join({std::to_string(id), std::to_string(value)}));
    if (r == AAX_SUCCESS)
        mProperties.emplace_back(id, value);
    return r;
}

std::optional<AAX_CPropertyValue> AAX_CRecordingPropertyMap::Find(AAX_CPropertyID id) const
{
    // Scans every entry so the last match wins; the result stays empty when the id was never set
    // successfully.
    std::optional<AAX_CPropertyValue> found;
    for (const auto& [pid, value] : mProperties)
        if (pid == id)
            found = value;
    return found;
}

// --- component

AAX_Result AAX_CRecordingComponent::AddField(const std::string& operation, const std::string& arguments,
                                             AAX_RecordedField field)
{
    // Shared by the Declare methods: the field is kept only when the journal reports success.
    const AAX_Result r = mJournal.Note(operation, arguments);
    if (r == AAX_SUCCESS)
        mFields.push_back(std::move(field));
    return r;
}

AAX_Result AAX_CRecordingComponent::DeclareAudioInput(AAX_CFieldIndex field)
{
    return AddField("DeclareAudioInput", std::to_string(field), MakeField(field, AAX_RecordedField::Kind::AudioInput));
}

AAX_Result AAX_CRecordingComponent::DeclareAudioOutput(AAX_CFieldIndex field)
{
    return AddField("DeclareAudioOutput", std::to_string(field),
                    MakeField(field, AAX_RecordedField::Kind::AudioOutput));
}

AAX_Result AAX_CRecordingComponent::DeclareBufferLength(AAX_CFieldIndex field)
{
    return AddField("DeclareBufferLength", std::to_string(field),
                    MakeField(field, AAX_RecordedField::Kind::BufferLength));
}

AAX_Result AAX_CRecordingComponent::DeclareMidiNode(AAX_CFieldIndex field, AAX_EMidiNodeKind kind, const char* name,
                                                    uint32_t channelMask)
{
    AAX_RecordedField f = MakeField(field, AAX_RecordedField::Kind::MidiNode);
    f.nodeKind = kind;
    f.name = Text(name);
    f.channelMask = channelMask;
    // The kind goes into the journal as its number, and a null name appears as "(null)".
    const std::string arguments =
        Join({std::to_string(field), std::to_string(uint32_t(kind)), f.name, std::to_string(channelMask)});
    return AddField("DeclareMidiNode", arguments, std::move(f));
}

AAX_Result AAX_CRecordingComponent::DeclarePrivateData(AAX_CFieldIndex field, uint32_t size, uint32_t options)
{
    AAX_RecordedField f = MakeField(field, AAX_RecordedField::Kind::PrivateData);
    f.size = size;
    f.options = options;
    return AddField("DeclarePrivateData", Join({std::to_string(field), std::to_string(size), std::to_string(options)}),
                    std::move(f));
}

AAX_Result AAX_CRecordingComponent::DeclareMeters(AAX_CFieldIndex field, const AAX_CTypeID* meterIds, uint32_t count)
{
    AAX_RecordedField f = MakeField(field, AAX_RecordedField::Kind::Meters);
    // With a null array, the count still reaches the journal but no ids are stored.
    if (meterIds)
        f.meterIds.assign(meterIds, meterIds + count);
    return AddField("DeclareMeters", Join({std::to_string(field), std::to_string(count)}), std::move(f));
}

AAX_Result AAX_CRecordingComponent::DeclareExtraData(AAX_CFieldIndex field, uint32_t size, int64_t value)
{
    const AAX_Result r =
        mJournal.Note("DeclareExtraData", Join({std::to_string(field), std::to_string(size), std::to_string(value)}));
    // Extra data goes in its own list, so FindField never returns it.
    if (r == AAX_SUCCESS)
        mExtraData.push_back({field, size, value});
    return r;
}

AAX_IPropertyMap* AAX_CRecordingComponent::CreatePropertyMap()
{
    if (mJournal.Note("CreatePropertyMap") != AAX_SUCCESS)
        return nullptr;
    // The component owns the map, so the returned pointer stays valid for the component's life.
    mMaps.push_back(std::make_unique<AAX_CRecordingPropertyMap>(mJournal));
    return mMaps.back().get();
}

AAX_Result AAX_CRecordingComponent::SetRenderCallback(AAX_CRenderCallback render, const AAX_IPropertyMap* properties,
                                                      void* initHook, void* backgroundHook, void* reserved)
{
    const AAX_Result r = mJournal.Note("SetRenderCallback");
    if (r != AAX_SUCCESS)
        return r;
    mRender = render;
    mRenderProperties = nullptr;
    // Only a map this component created counts; any other pointer, null included, leaves
    // mRenderProperties null.
    for (const auto& m : mMaps)
        if (m.get() == properties)
            mRenderProperties = m.get();
    // True only when all three hooks are null.
    mHooksAllNull = !initHook && !backgroundHook && !reserved;
    return r;
}

const AAX_RecordedField* AAX_CRecordingComponent::FindField(AAX_CFieldIndex index) const
{
    // Returns the first field with that index; duplicate indices are not refused.
    for (const AAX_RecordedField& f : mFields)
        if (f.index == index)
            return &f;
    return nullptr;
}

// --- effect

AAX_Result AAX_CRecordingEffect::AddEffectName(const char* name)
{
    const AAX_Result r = mJournal.Note("AddEffectName", Text(name));
    if (r == AAX_SUCCESS)
        mNames.push_back(Text(name));
    return r;
}

AAX_Result AAX_CRecordingEffect::SetCategoryCode(uint32_t category)
{
    const AAX_Result r = mJournal.Note("SetCategoryCode", std::to_string(category));
    if (r == AAX_SUCCESS)
        mCategory = category;
    return r;
}

AAX_Result AAX_CRecordingEffect::RegisterFactory(AAX_CFactoryCallback factory, uint32_t id)
{
    // Duplicate ids are all kept; FindFactory returns the earliest one.
    const AAX_Result r = mJournal.Note("RegisterFactory", std::to_string(id));
    if (r == AAX_SUCCESS)
        mFactories.emplace_back(id, factory);
    return r;
}

AAX_IComponentDescriptor* AAX_CRecordingEffect::CreateComponent()
{
    if (mJournal.Note("CreateComponent") != AAX_SUCCESS)
        return nullptr;
    mCreated.push_back(std::make_unique<AAX_CRecordingComponent>(mJournal));
    return mCreated.back().get();
}

AAX_Result AAX_CRecordingEffect::AttachComponent(AAX_IComponentDescriptor* component)
{
    // The call is journalled before the component is checked, so a refused attach still appears in
    // `calls`.
    const AAX_Result r = mJournal.Note("AttachComponent");
    if (r != AAX_SUCCESS)
        return r;
    for (const auto& c : mCreated)
        if (c.get() == component)
        {
            // Attaching the same component again adds it again.
            mAttached.push_back(c.get());
            return r;
        }
    // Only components this effect made can be attached.
    return AAX_ERROR_INVALID_ARGUMENT;
}

AAX_CFactoryCallback AAX_CRecordingEffect::FindFactory(uint32_t id) const
{
    for (const auto& [fid, f] : mFactories)
        if (fid == id)
            return f;
    return nullptr;
}

// --- collection

AAX_IEffectDescriptor* AAX_CRecordingCollection::CreateEffectDescriptor()
{
    if (mJournal.Note("CreateEffectDescriptor") != AAX_SUCCESS)
        return nullptr;
    mCreated.push_back(std::make_unique<AAX_CRecordingEffect>(mJournal));
    return mCreated.back().get();
}

AAX_Result AAX_CRecordingCollection::AddBundleName(const char* name)
{
    const AAX_Result r = mJournal.Note("AddBundleName", Text(name));
    if (r == AAX_SUCCESS)
        mBundleNames.push_back(Text(name));
    return r;
}

AAX_Result AAX_CRecordingCollection::RegisterEffect(const char* effectId, AAX_IEffectDescriptor* effect)
{
    // Checks run in order: the journal's failure, then an empty or null id (invalid argument),
    // then an effect this collection did not create (null object), then an id already registered
    // (invalid argument).
    const AAX_Result r = mJournal.Note("RegisterEffect", Text(effectId));
    if (r != AAX_SUCCESS)
        return r;
    if (!effectId || !*effectId)
        return AAX_ERROR_INVALID_ARGUMENT;
    for (const auto& e : mCreated)
        if (e.get() == effect)
        {
            for (const auto& [id, registered] : mRegistered)
                if (id == effectId)
                    return AAX_ERROR_INVALID_ARGUMENT;
            mRegistered.emplace_back(effectId, e.get());
            return r;
        }
    return AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CRecordingCollection::AddMakerName(const char* name)
{
    const AAX_Result r = mJournal.Note("AddMakerName", Text(name));
    if (r == AAX_SUCCESS)
        mMakerNames.push_back(Text(name));
    return r;
}

AAX_Result AAX_CRecordingCollection::SetBundleVersion(uint32_t version)
{
    const AAX_Result r = mJournal.Note("SetBundleVersion", std::to_string(version));
    if (r == AAX_SUCCESS)
        mVersion = version;
    return r;
}

const AAX_CRecordingEffect* AAX_CRecordingCollection::FindEffect(const std::string& effectId) const
{
    for (const auto& [id, e] : mRegistered)
        if (id == effectId)
            return e;
    return nullptr;
}

// --- host

AAX_ICollection* AAX_CRecordingHost::NewCollection()
{
    // There is no journal yet, so a refused NewCollection is not recorded, and only a non-success
    // entry refuses it.
    if (const auto f = mFailures.find("NewCollection"); f != mFailures.end() && f->second != AAX_SUCCESS)
        return nullptr;
    mCollections.push_back(std::make_unique<AAX_CRecordingCollection>());
    // The failure table is copied when the collection is created; later changes to the host's
    // table do not reach collections that already exist.
    mCollections.back()->Journal().failures = mFailures;
    return mCollections.back().get();
}
