// The host-parameter model: tapers, displays, automation requests and the parameters object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/aax/AAX_CIPlugParameters.h"
#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_RenderContext.h"

TEST(TaperDelegates, MapBothWays)
{
    // With curve 2, normalized 0.5 lands a quarter of the way up, 0.5 squared: 3 + 4997 * 0.25 =
    // 1252.25; out-of-range input on either side is clamped to the ends.
    AAX_CIPlugTaperDelegate<double> curve(3.0, 5000.0, 2.0);
    EXPECT_EQ(curve.NormalizedToReal(0.5), 3.0 + 4997.0 * 0.25);
    EXPECT_NEAR(curve.RealToNormalized(1252.25), 0.5, 1e-15);
    EXPECT_EQ(curve.NormalizedToReal(2.0), 5000.0); // clamped into the range
    EXPECT_EQ(curve.RealToNormalized(-4.0), 0.0);

    // Ten integer values sit at multiples of 1/9, e.g. 3 at 0.333..., and -1 clamps to 0.
    AAX_CLinearTaperDelegate<int, 0> steps(0, 9);
    for (int k = 0; k <= 9; ++k)
    {
        EXPECT_EQ(steps.NormalizedToReal(k / 9.0), k);
        EXPECT_NEAR(steps.RealToNormalized(k), k / 9.0, 1e-15);
    }
    EXPECT_EQ(steps.NormalizedToReal(-1.0), 0);

    // On from exactly 0.5: 0.49 reads false.
    AAX_CBinaryTaperDelegate<bool> binary;
    EXPECT_FALSE(binary.NormalizedToReal(0.49));
    EXPECT_TRUE(binary.NormalizedToReal(0.5));
}

TEST(DisplayDelegates, Texts)
{
    std::string text;
    // Two decimals, then the unit with no space: 461.538 shows as "461.54ms".
    AAX_CUnitDisplayDelegateDecorator<double> ms(AAX_CNumberDisplayDelegate<double, 2u, 0u>(), "ms");
    EXPECT_TRUE(ms.ValueToString(461.538, &text));
    EXPECT_EQ(text, "461.54ms");
    EXPECT_EQ(ms.Unit(), "ms");

    // Lookup is by value, not list position, so 2 gives "Square"; an unlisted value fails and
    // leaves the text empty.
    AAX_CStringDisplayDelegate<int> names({{0, "Sine"}, {3, "Saw"}, {2, "Square"}});
    EXPECT_TRUE(names.ValueToString(2, &text));
    EXPECT_EQ(text, "Square");
    EXPECT_FALSE(names.ValueToString(1, &text));
    EXPECT_EQ(text, "");
}

namespace
{
// Records requests and answers set-value requests the way a host does: by setting the value.
struct EchoHost : AAX_IAutomationDelegate
{
    // Must be set before any set request arrives, since that request dereferences it.
    AAX_CEffectParameters* target = nullptr;
    std::vector<std::string> log;
    AAX_Result PostTouchRequest(const char* id) override
    {
        log.push_back(std::string("touch ") + id);
        return AAX_SUCCESS;
    }
    AAX_Result PostSetValueRequest(const char* id, double n) override
    {
        log.push_back(std::string("set ") + id);
        // Setting the value here is what makes SetParameterNormalizedValue take effect, read back
        // below after the log.
        return target->UpdateParameterNormalizedValue(id, n);
    }
    AAX_Result PostReleaseRequest(const char* id) override
    {
        log.push_back(std::string("release ") + id);
        return AAX_SUCCESS;
    }
};

// Identifiers "1", a dB level from -30 to 6 on curve 2, and "2", an off/on switch; it renders
// nothing.
class TwoParameters : public AAX_CIPlugParameters
{
public:
    void RenderAudio(AAX_RenderContext*) override {}

protected:
    AAX_Result EffectInit() override
    {
        mParameterManager.AddParameter(std::make_unique<AAX_CParameter<double>>(
            "1", "Level", 0.0, AAX_CIPlugTaperDelegate<double>(-30.0, 6.0, 2.0),
            AAX_CUnitDisplayDelegateDecorator<double>(AAX_CNumberDisplayDelegate<double, 2u, 0u>(), "dB"), true));
        mParameterManager.AddParameter(
            std::make_unique<AAX_CParameter<bool>>("2", "Switch", false, AAX_CBinaryTaperDelegate<bool>(),
                                                   AAX_CBinaryDisplayDelegate<bool>("off", "on"), true));
        return AAX_SUCCESS;
    }
};
} // namespace

TEST(EffectParameters, RequestsGoThroughTheHost)
{
    // Made with new and ended by Release, which the test expects to return 0.
    auto* params = new TwoParameters;
    EchoHost host;
    host.target = params;
    AAX_CController controller(44100.0f, AAX_eStemFormat_Mono, AAX_eStemFormat_Mono);
    // A null controller is refused without spoiling the object: the next call succeeds, and a
    // second successful setup is refused.
    EXPECT_EQ(params->Initialize(nullptr, &host), AAX_ERROR_NULL_OBJECT);
    ASSERT_EQ(params->Initialize(&controller, &host), AAX_SUCCESS);
    EXPECT_NE(params->Initialize(&controller, &host), AAX_SUCCESS); // once only
    ASSERT_EQ(params->GetNumberOfParameters(), 2);

    EXPECT_EQ(params->TouchParameter("2"), AAX_SUCCESS);
    EXPECT_EQ(params->SetParameterNormalizedValue("2", 1.0), AAX_SUCCESS);
    EXPECT_EQ(params->ReleaseParameter("2"), AAX_SUCCESS);
    EXPECT_EQ(host.log, (std::vector<std::string>{"touch 2", "set 2", "release 2"}));
    EXPECT_EQ(params->GetParameterByID("2")->GetNormalizedValue(), 1.0);

    // The host's values: refused when not finite, clamped otherwise, unknown identifiers refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AAX_IParameter* level = params->GetParameterByID("1");
    // 0.5 on curve 2: -30 + 36 * 0.25 = -21.
    EXPECT_EQ(params->UpdateParameterNormalizedValue("1", 0.5), AAX_SUCCESS);
    EXPECT_EQ(level->ValueAsDouble(), -21.0);
    EXPECT_EQ(params->UpdateParameterNormalizedValue("1", nan), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(level->ValueAsDouble(), -21.0);
    // 7 is clamped to the top, 6 dB, whose text is checked below.
    EXPECT_EQ(params->UpdateParameterNormalizedValue("1", 7.0), AAX_SUCCESS);
    EXPECT_EQ(level->ValueAsDouble(), 6.0);
    EXPECT_EQ(params->UpdateParameterNormalizedValue("3", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    std::string text;
    EXPECT_TRUE(level->GetValueString(&text));
    EXPECT_EQ(text, "6.00dB");

    // Starts non-empty so the test shows the call writes an empty identifier: this object has no
    // bypass parameter.
    std::string bypassId = "x";
    params->GetMasterBypassParameter(&bypassId);
    EXPECT_EQ(bypassId, "");
    EXPECT_EQ(params->Release(), 0u);
}

TEST(EffectParameters, PrivateDataOfTheRenderField)
{
    auto* params = new TwoParameters;
    AAX_CIPlugParameters* expected = params;
    unsigned char data[8];
    std::memset(data, 0xAB, sizeof data);
    // The parameters-object field gets the object's own pointer in its first bytes, copied out
    // with memcpy because the byte buffer need not be aligned for a pointer.
    ASSERT_EQ(params->ResetFieldData(AAX_kFieldParametersObject, data, sizeof data), AAX_SUCCESS);
    AAX_CIPlugParameters* found = nullptr;
    std::memcpy(&found, data, sizeof found);
    EXPECT_EQ(found, expected);

    unsigned char other[4] = {1, 2, 3, 4};
    // Any other field is zeroed whatever it held.
    ASSERT_EQ(params->ResetFieldData(AAX_kFieldMeters, other, sizeof other), AAX_SUCCESS);
    EXPECT_EQ(other[0] | other[1] | other[2] | other[3], 0);
    // Four bytes are refused for the parameters object, where eight were taken above.
    EXPECT_EQ(params->ResetFieldData(AAX_kFieldParametersObject, data, 4), AAX_ERROR_INVALID_ARGUMENT);
    params->Release();
}
