/*
 * Builds the host's description of the effect: a descriptor named from kEffectNames, one algorithm
 * component per parsed channel configuration, the parameters and GUI factories, then registration
 * under kEffectId. ForEachLine walks the newline-separated lists, SetupFor fills one component's
 * settings, and DescribeEffect ORs every call's result code so that any failure blocks
 * registration.
 */
#include "plugin/DescribeEffect.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr const char* kEffectNames = "BriskoOvellePlus\n";
constexpr const char* kMakerNames = "Brisko\nBrisko\n";
constexpr const char* kChannelConfigs = "1-1 2-2";
constexpr const char* kEffectId = "com.Brisko.aax.BriskoOvellePlus";
constexpr uint32_t kCategory = 16;
constexpr uint32_t kPackageVersion = 0x010203;
// The number of configurations the type-code tables hold, here 2.
constexpr int kConfigCapacity = int(sizeof kNativeTypeCodes / sizeof kNativeTypeCodes[0]);

// Calls f with each line of a newline-separated list; an empty line ends the list.
template <typename F>
void ForEachLine(const char* list, F f)
{
    const char* p = list;
    while (*p)
    {
        // Example: "Brisko\nBrisko\n" calls f twice; after the second newline p reaches the
        // terminator and the loop ends. A list without a final newline still yields its last line.
        const char* nl = std::strchr(p, '\n');
        const std::string line = nl ? std::string(p, nl) : std::string(p);
        if (line.empty())
            return;
        f(line.c_str());
        if (!nl)
            return;
        p = nl + 1;
    }
}

// configuration indexes the type-code tables and must be below kConfigCapacity; the stem formats
// follow the channel counts, so 2 channels give kStemFormats[1].
AlgorithmSetup SetupFor(int configuration, int inputs, int outputs)
{
    AlgorithmSetup s;
    s.globalMidiNodeOn = false;
    s.globalMidiNodeName = "GlobalMIDI";
    s.globalMidiChannelMask = 0xffff;
    s.inputMidiNodeOn = false;
    s.inputMidiNodeName = "BriskoOvellePlus Midi";
    s.inputMidiChannelMask = 1;
    s.transportNodeOn = true;
    s.transportNodeName = "Transport";
    s.meterCount = 0;
    s.meterIds = nullptr;
    s.extraDataCount = 0;
    for (int i = 0; i < 16; ++i)
    {
        s.extraDataValues[i] = 0;
        s.extraDataSizes[i] = 1;
    }
    s.inputStemFormat = StemFormatForChannels(inputs);
    s.outputStemFormat = StemFormatForChannels(outputs);
    s.setProperty151 = false;
    s.property60Value = 1;
    s.makerCode = AAX_FourCC("BrSk");
    s.productCode = AAX_FourCC("OvPl");
    s.nativeTypeCode = kNativeTypeCodes[configuration];
    s.audioSuiteTypeCode = kAudioSuiteTypeCodes[configuration];
    s.property56Value = 0;
    return s;
}

} // namespace

AAX_Result DescribeEffect(AAX_ICollection* collection)
{
    if (!collection)
        return AAX_ERROR_NULL_OBJECT;
    AAX_IEffectDescriptor* effect = collection->CreateEffectDescriptor();
    if (!effect)
        return AAX_ERROR_NULL_OBJECT;

    AAX_Result result = AAX_SUCCESS;
    // Each effect name is also added as a bundle name.
    ForEachLine(kEffectNames,
                [&](const char* name)
                {
                    result |= effect->AddEffectName(name);
                    collection->AddBundleName(name);
                });
    result |= effect->SetCategoryCode(kCategory);

    std::string configs(kChannelConfigs);
    int configuration = 0;
    size_t pos = 0;
    // Splits on spaces: "1-1 2-2" gives (1, 1) as configuration 0 and (2, 2) as configuration 1.
    // An item that does not read as two numbers is skipped without using up a configuration
    // number.
    while (pos < configs.size())
    {
        const size_t start = configs.find_first_not_of(' ', pos);
        if (start == std::string::npos)
            break;
        const size_t stop = configs.find(' ', start);
        const std::string item = configs.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        pos = stop == std::string::npos ? configs.size() : stop;

        int inputs = 0, outputs = 0;
        if (std::sscanf(item.c_str(), "%d-%d", &inputs, &outputs) != 2)
            continue;
        // The type-code tables end here; a further configuration would have no codes.
        if (configuration >= kConfigCapacity)
            break;
        // An input count below 1 is raised to 1; the output count is taken as given.
        if (inputs < 1)
            inputs = 1;
        std::printf("***** inputs %d *****\n", inputs);
        std::fflush(stdout);
        const AlgorithmSetup setup = SetupFor(configuration, inputs, outputs);
        result |= DescribeAlgorithmComponent(effect, &setup);
        ++configuration;
    }

    result |= effect->RegisterFactory(NewParametersObject, AAX_kFactoryParameters);
    result |= effect->RegisterFactory(NewGuiObject, AAX_kFactoryGUI);

    // The effect is registered only if every call so far returned success.
    if (result == AAX_SUCCESS)
        result = collection->RegisterEffect(kEffectId, effect);

    ForEachLine(kMakerNames, [&](const char* name) { collection->AddMakerName(name); });
    collection->SetBundleVersion(kPackageVersion);
    return result;
}

AAX_Result GetEffectDescriptions(AAX_ICollection* collection)
{
    return DescribeEffect(collection);
}
