// Registration of the built module, read back through a recording host.
#include "tests/module/ModuleFixture.h"

#include "platform/aax/AAX_Recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Turns a four-character code into the decimal string that the recording journal uses for property
// values.
std::string Code(const char (&c)[5])
{
    return std::to_string(AAX_FourCC(c));
}

// The calls one algorithm component makes, in order: no MIDI, transport on field 7, no meters,
// the instance address in 8 bytes of field 8, then the properties of its configuration.
std::vector<std::string> ComponentCalls(uint32_t stem, const char (&native)[5], const char (&audioSuite)[5])
{
    // The stem is written as decimal in the journal: 0x00000001 gives "1" and 0x00010002 gives
    // "65538".
    const std::string s = std::to_string(stem);
    return {"CreateComponent",
            "DeclarePrivateData 6 4 0",
            "DeclarePrivateData 5 4 0",
            "DeclareMidiNode 7 3 Transport 65535",
            "DeclareAudioInput 0",
            "DeclareAudioOutput 1",
            "DeclareBufferLength 3",
            "DeclarePrivateData 9 4 0",
            "DeclarePrivateData 8 8 0",
            "CreatePropertyMap",
            "SetProperty 56 0",
            "SetProperty 51 " + s,
            "SetProperty 52 " + s,
            "SetProperty 60 1",
            "SetProperty 11 " + Code("BrSk"),
            "SetProperty 12 " + Code("OvPl"),
            "SetProperty 13 " + Code(native),
            "SetProperty 14 " + Code(audioSuite),
            "SetRenderCallback",
            "AttachComponent"};
}

// The complete expected journal, in order. It holds the descriptor calls, the mono component and
// then the stereo component, two factories, the effect registration, the maker name twice, and the
// bundle version. 66051 is 0x010203 in decimal.
std::vector<std::string> FullRegistration()
{
    std::vector<std::string> calls = {"CreateEffectDescriptor", "AddEffectName BriskoOvellePlus",
                                      "AddBundleName BriskoOvellePlus", "SetCategoryCode 16"};
    // Mono "1-1" then stereo "2-2": stems 0x00000001 and 0x00010002.
    for (const auto& c : {ComponentCalls(0x00000001, "EFN1", "EFA1"), ComponentCalls(0x00010002, "EFN2", "EFA2")})
        calls.insert(calls.end(), c.begin(), c.end());
    for (const char* c : {"RegisterFactory 0", "RegisterFactory 1", "RegisterEffect com.Brisko.aax.BriskoOvellePlus",
                          "AddMakerName Brisko", "AddMakerName Brisko", "SetBundleVersion 66051"})
        calls.emplace_back(c);
    return calls;
}

// Each test gets its own LoadedModule and recording host. SetUp stops the test when the module's
// entry points could not all be found.
class ModuleRegistration : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(module.Complete()) << dlerror(); }

    // Registers into a fresh host with the given failures; returns the result.
    AAX_Result Register(const std::map<std::string, AAX_Result>& failures = {})
    {
        // Each call replaces the whole failure map, so failures from an earlier Register in the
        // same test do not carry over.
        host.Failures() = failures;
        // A dummy non-null value that is never dereferenced. It lets the tests tell whether
        // registerPlugin wrote the collection or null back into definition.
        AAX_ICollection* definition = reinterpret_cast<AAX_ICollection*>(1);
        AAX_Result result = 0;
        // Registration prints one "inputs" line per configuration, so standard output is captured
        // for the tests to compare.
        printed = CaptureStdout([&] { result = module.registerPlugin(&host, &definition); });
        // Null when the host's NewCollection step was made to fail.
        collection = host.LastCollection();
        handedBack = definition;
        return result;
    }

    // Prefix match, so "RegisterEffect" matches the journal line "RegisterEffect
    // com.Brisko.aax.BriskoOvellePlus". The collection must not be null.
    bool Called(const std::string& operation) const
    {
        const auto& calls = collection->Journal().calls;
        return std::any_of(calls.begin(), calls.end(),
                           [&](const std::string& c) { return c.rfind(operation, 0) == 0; });
    }

    LoadedModule module;
    AAX_CRecordingHost host;
    AAX_CRecordingCollection* collection = nullptr;
    AAX_ICollection* handedBack = nullptr;
    std::string printed;
};

TEST_F(ModuleRegistration, RecordsTheWholeDescriptionInOrder)
{
    ASSERT_EQ(Register(), AAX_SUCCESS);
    ASSERT_NE(collection, nullptr);
    // On success, the definition handed back is the very collection the host created.
    EXPECT_EQ(handedBack, collection);
    EXPECT_EQ(collection->Journal().calls, FullRegistration());
    EXPECT_EQ(printed, "***** inputs 1 *****\n***** inputs 2 *****\n");

    EXPECT_EQ(collection->BundleNames(), std::vector<std::string>{"BriskoOvellePlus"});
    EXPECT_EQ(collection->MakerNames(), (std::vector<std::string>{"Brisko", "Brisko"}));
    EXPECT_EQ(collection->BundleVersion(), 66051u);
    ASSERT_EQ(collection->Effects().size(), 1u);
    const AAX_CRecordingEffect* effect = collection->FindEffect("com.Brisko.aax.BriskoOvellePlus");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->Names(), std::vector<std::string>{"BriskoOvellePlus"});
    EXPECT_EQ(effect->Category(), 16u);
    ASSERT_EQ(effect->Factories().size(), 2u);
    EXPECT_EQ(effect->Factories()[0].first, 0u);
    EXPECT_EQ(effect->Factories()[1].first, 1u);
    EXPECT_NE(effect->FindFactory(0), nullptr);
    EXPECT_NE(effect->FindFactory(1), nullptr);
    // Factories 0 and 1 are distinct functions.
    EXPECT_NE(effect->FindFactory(0), effect->FindFactory(1));

    // Both configurations share one render callback, given with their own property map.
    ASSERT_EQ(effect->Components().size(), 2u);
    const AAX_CRecordingComponent* mono = effect->Components()[0];
    const AAX_CRecordingComponent* stereo = effect->Components()[1];
    EXPECT_NE(mono->RenderCallback(), nullptr);
    // Mono and stereo share one render callback, but each keeps its own property map.
    EXPECT_EQ(mono->RenderCallback(), stereo->RenderCallback());
    for (const AAX_CRecordingComponent* c : {mono, stereo})
    {
        EXPECT_TRUE(c->HooksAllNull());
        ASSERT_NE(c->RenderProperties(), nullptr);
        EXPECT_TRUE(c->ExtraData().empty());
    }
    // The mono input stem is 0x00000001 and the stereo output stem is 0x00010002.
    EXPECT_EQ(mono->RenderProperties()->Find(AAX_kPropertyInputStemFormat), 0x00000001u);
    EXPECT_EQ(stereo->RenderProperties()->Find(AAX_kPropertyOutputStemFormat), 0x00010002u);
}

// A second registration journals the same calls as the first. printed holds only the second run's
// output, which again has both "inputs" lines.
TEST_F(ModuleRegistration, EveryRegistrationIsTheSame)
{
    ASSERT_EQ(Register(), AAX_SUCCESS);
    const auto first = collection->Journal().calls;
    ASSERT_EQ(Register(), AAX_SUCCESS);
    EXPECT_EQ(collection->Journal().calls, first);
    EXPECT_EQ(printed, "***** inputs 1 *****\n***** inputs 2 *****\n");
}

// When no descriptor is created, the module stops at once: one journal entry, no output, and
// definition reset from the dummy to null.
TEST_F(ModuleRegistration, NoDescriptorFailsAtOnceAndPrintsNothing)
{
    EXPECT_EQ(Register({{"CreateEffectDescriptor", AAX_ERROR_NULL_OBJECT}}), AAX_ERROR_NULL_OBJECT);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->Journal().calls, std::vector<std::string>{"CreateEffectDescriptor"});
    EXPECT_EQ(printed, "");
    EXPECT_EQ(handedBack, nullptr);
}

// With no collection from the host, nothing is recorded or printed. A null host or a null
// definition pointer each give a null-object error.
TEST_F(ModuleRegistration, NoCollectionFromTheHost)
{
    EXPECT_EQ(Register({{"NewCollection", AAX_ERROR_NULL_OBJECT}}), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(collection, nullptr);
    EXPECT_EQ(printed, "");
    AAX_ICollection* definition = nullptr;
    EXPECT_EQ(module.registerPlugin(nullptr, &definition), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(module.registerPlugin(&host, nullptr), AAX_ERROR_NULL_OBJECT);
}

// A failing step leaves the effect unregistered, yet the maker names and the version are added.
TEST_F(ModuleRegistration, AFailingStepKeepsTheEffectUnregistered)
{
    struct Case
    {
        const char* operation;
        AAX_Result code;
        AAX_Result expected; // the OR of the failing codes
    };
    const Case cases[] = {
        {"AddEffectName", AAX_ERROR_INVALID_ARGUMENT, AAX_ERROR_INVALID_ARGUMENT},
        {"SetCategoryCode", AAX_ERROR_INVALID_ARGUMENT, AAX_ERROR_INVALID_ARGUMENT},
        {"RegisterFactory", AAX_ERROR_INVALID_ARGUMENT, AAX_ERROR_INVALID_ARGUMENT},
        {"DeclareMidiNode", AAX_ERROR_INVALID_ARGUMENT, AAX_ERROR_INVALID_ARGUMENT},
        {"SetProperty", AAX_ERROR_INVALID_ARGUMENT, AAX_ERROR_INVALID_ARGUMENT},
        {"AttachComponent", AAX_ERROR_INVALID_ARGUMENT, AAX_ERROR_INVALID_ARGUMENT},
        // A host that gives no component or no property map: that component fails as a null object.
        {"CreateComponent", AAX_ERROR_NULL_OBJECT, AAX_ERROR_NULL_OBJECT},
        {"CreatePropertyMap", AAX_ERROR_NULL_OBJECT, AAX_ERROR_NULL_OBJECT},
    };
    // Each case registers again on the same host with only its own failing operation.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(Register({{c.operation, c.code}}), c.expected);
        // Whichever step fails, the effect is never registered and definition comes back null.
        EXPECT_FALSE(Called("RegisterEffect"));
        EXPECT_TRUE(collection->Effects().empty());
        EXPECT_EQ(handedBack, nullptr);
        EXPECT_EQ(collection->MakerNames(), (std::vector<std::string>{"Brisko", "Brisko"}));
        EXPECT_EQ(collection->BundleVersion(), 66051u);
        // The journal still ends with SetBundleVersion, so registration runs to its last step
        // after a failed step.
        EXPECT_EQ(collection->Journal().calls.back(), "SetBundleVersion 66051");
        // Both configurations are still described.
        EXPECT_EQ(printed, "***** inputs 1 *****\n***** inputs 2 *****\n");
    }
}

TEST_F(ModuleRegistration, RegisterEffectsOwnCodeIsTheResult)
{
    // When RegisterEffect itself fails, its code is the result, yet the maker names and the
    // version are still added.
    EXPECT_EQ(Register({{"RegisterEffect", AAX_ERROR_INVALID_PARAMETER_ID}}), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_TRUE(Called("RegisterEffect"));
    EXPECT_EQ(collection->MakerNames().size(), 2u);
    EXPECT_EQ(collection->BundleVersion(), 66051u);
}

// Codes of maker names and version are not used.
TEST_F(ModuleRegistration, MakerNameAndVersionCodesAreIgnored)
{
    // Failures from AddMakerName, SetBundleVersion and AddBundleName do not change the result, and
    // the effect is still registered.
    EXPECT_EQ(Register({{"AddMakerName", AAX_ERROR_INVALID_ARGUMENT},
                        {"SetBundleVersion", AAX_ERROR_INVALID_ARGUMENT},
                        {"AddBundleName", AAX_ERROR_INVALID_ARGUMENT}}),
              AAX_SUCCESS);
    EXPECT_EQ(collection->Effects().size(), 1u);
}

} // namespace
