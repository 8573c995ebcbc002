/*
 * Builds one algorithm component from an AlgorithmSetup and attaches it to the effect. Each MIDI,
 * transport and meter field is declared either as the real node or as 4 bytes of private data.
 * Audio input and output, buffer length, up to 16 extra data items and the parameters-object slot
 * follow. Then a property map is filled, the shared render callback is set and the component is
 * attached. Step results are ORed into one code, so a nonzero result says that some step failed
 * but not which one.
 */
#include "platform/iplug/IPlugAAXDescribe.h"

namespace
{

constexpr AAX_CPropertyID kProperty151 = 151;
constexpr AAX_CPropertyID kProperty56 = 56;
constexpr AAX_CPropertyID kProperty60 = 60;

} // namespace

AAX_Result DescribeAlgorithmComponent(AAX_IEffectDescriptor* effect, const AlgorithmSetup* setup)
{
    if (!effect || !setup)
        return AAX_ERROR_NULL_OBJECT;
    AAX_IComponentDescriptor* component = effect->CreateComponent();
    // Without a component there is nothing to declare into: the effect must not be registered.
    if (!component)
        return AAX_ERROR_NULL_OBJECT;

    AAX_Result result = AAX_SUCCESS;
    // Each of these fields is declared in every case: as the node when it is switched on,
    // otherwise as 4 bytes of private data.
    result |= setup->globalMidiNodeOn
                  ? component->DeclareMidiNode(AAX_kFieldGlobalMidi, AAX_kMidiNodeGlobal, setup->globalMidiNodeName,
                                               setup->globalMidiChannelMask)
                  : component->DeclarePrivateData(AAX_kFieldGlobalMidi, 4, 0);
    result |= setup->inputMidiNodeOn ? component->DeclareMidiNode(AAX_kFieldInputMidi, AAX_kMidiNodeLocalInput,
                                                                  setup->inputMidiNodeName, setup->inputMidiChannelMask)
                                     : component->DeclarePrivateData(AAX_kFieldInputMidi, 4, 0);
    // The transport node always gets the name "Transport" and the mask 0xffff, whatever the setup
    // holds.
    result |= setup->transportNodeOn
                  ? component->DeclareMidiNode(AAX_kFieldTransport, AAX_kMidiNodeTransport, "Transport", 0xffff)
                  : component->DeclarePrivateData(AAX_kFieldTransport, 4, 0);
    result |= component->DeclareAudioInput(AAX_kFieldAudioInputs);
    result |= component->DeclareAudioOutput(AAX_kFieldAudioOutputs);
    result |= component->DeclareBufferLength(AAX_kFieldBufferLength);
    result |= setup->meterCount > 0
                  ? component->DeclareMeters(AAX_kFieldMeters, setup->meterIds, uint32_t(setup->meterCount))
                  : component->DeclarePrivateData(AAX_kFieldMeters, 4, 0);
    // Capped at the 16 slots of the setup's arrays: a count of 20 declares 16 items, and a count
    // of 0 or below declares none.
    const int32_t extraCount = setup->extraDataCount < 16 ? setup->extraDataCount : 16;
    for (int32_t i = 0; i < extraCount; ++i)
        result |= component->DeclareExtraData(0, setup->extraDataSizes[i], setup->extraDataValues[i]);
    // The slot AlgorithmRender reads an instance's address from.
    result |= component->DeclarePrivateData(AAX_kFieldParametersObject, 8, 0);

    AAX_IPropertyMap* map = component->CreatePropertyMap();
    // Without a property map the component cannot say what it is: fail it as a null component.
    if (!map)
        return AAX_ERROR_NULL_OBJECT;
    // Set only when asked for, and always to 1.
    if (setup->setProperty151)
        map->SetProperty(kProperty151, 1);
    result |= map->SetProperty(kProperty56, AAX_CPropertyValue(setup->property56Value));
    result |= map->SetProperty(AAX_kPropertyInputStemFormat, setup->inputStemFormat);
    result |= map->SetProperty(AAX_kPropertyOutputStemFormat, setup->outputStemFormat);
    result |= map->SetProperty(kProperty60, setup->property60Value);
    result |= map->SetProperty(AAX_kPropertyMakerCode, setup->makerCode);
    result |= map->SetProperty(AAX_kPropertyProductCode, setup->productCode);
    result |= map->SetProperty(AAX_kPropertyNativeTypeCode, setup->nativeTypeCode);
    // The default 'none' leaves the AudioSuite type unset.
    if (setup->audioSuiteTypeCode != AAX_FourCC("none"))
        result |= map->SetProperty(AAX_kPropertyAudioSuiteTypeCode, setup->audioSuiteTypeCode);

    // Every component gets the same AlgorithmRender callback, which finds its instance through the
    // context's parameters-object slot.
    result |= component->SetRenderCallback(AlgorithmRender, map, nullptr, nullptr, nullptr);
    result |= effect->AttachComponent(component);
    return result;
}
