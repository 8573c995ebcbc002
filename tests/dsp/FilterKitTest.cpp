#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/dsp/Filters.h"

namespace
{

using Dsp::Complex;

constexpr double kPi = std::numbers::pi;

double Db(double gain)
{
    return 20.0 * std::log10(gain);
}
double GainDb(Complex h)
{
    return Db(std::abs(h));
}

// The resampling design: order 6, 9 dB stop band, edge at the host's half rate (0.5 / factor of
// the oversampled rate).
Dsp::DesignRecord ResamplingRecord(int factor)
{
    return {6, 1.0, 0.5 / factor, 9.0};
}

// Amplitude of a steady sine at `f` (fraction of the rate) after `run`, measured by correlation
// over whole periods once the transient has died out.
template <typename Run>
double SineGain(double f, Run run)
{
    const int settle = 20000;
    const int periods = 50;
    const int length = static_cast<int>(std::lround(periods / f));
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < settle + length; ++i)
    {
        const double y = run(std::sin(2.0 * kPi * f * i));
        if (i >= settle)
        {
            re += y * std::sin(2.0 * kPi * f * i);
            im += y * std::cos(2.0 * kPi * f * i);
        }
    }
    return 2.0 * std::hypot(re, im) / length;
}

// A plain direct-form I reference with the same coefficients.
struct ReferenceBiquad
{
    Dsp::Biquad q;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Run(double x)
    {
        const double y = q.b0 * x + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<double> Noise(int n, unsigned seed = 1)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        v[i] = (static_cast<double>(seed >> 8) / 16777216.0) * 2.0 - 1.0;
    }
    return v;
}

// Largest pole radius of a section, from its denominator 1 + a1 z^-1 + a2 z^-2.
double PoleRadius(const Dsp::Biquad& q)
{
    const Complex root = std::sqrt(Complex(q.a1 * q.a1 - 4.0 * q.a2, 0.0));
    return std::max(std::abs((-q.a1 + root) / 2.0), std::abs((-q.a1 - root) / 2.0));
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Analog response of a prototype at j*w, from its poles and zeros; zeros at infinity add nothing.
Complex AnalogResponse(const Dsp::Layout& l, double w)
{
    const Complex s(0.0, w);
    Complex h(1.0, 0.0);
    for (int i = 0; i < l.count; ++i)
    {
        const Dsp::PoleZeroPair& p = l.pairs[i];
        if (p.real)
        {
            if (!p.zeroAtInfinity)
                h *= (s - p.zero);
            h /= (s - p.pole);
        }
        else
        {
            if (!p.zeroAtInfinity)
                h *= (s - p.zero) * (s - std::conj(p.zero));
            h /= (s - p.pole) * (s - std::conj(p.pole));
        }
    }
    return h;
}

} // namespace

TEST(FilterKit, FreshFilterPassesInputBitForBit)
{
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             -1.25,
                             1e-310,
                             1e308,
                             -7.0e-12,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    Dsp::ButterHighPass<1, 1> highPass;
    Dsp::ButterLowPass<1, 1> lowPass;
    Dsp::ChebyIILowPass<6, 2> resampler;
    for (double v : values)
    {
        EXPECT_TRUE(SameBits(highPass.ProcessSample(v), v)) << v;
        EXPECT_TRUE(SameBits(lowPass.ProcessSample(v), v)) << v;
        double frame[2] = {v, -v};
        resampler.FilterFramesSmoothed(1, frame, 0);
        EXPECT_TRUE(SameBits(frame[0], v)) << v;
        EXPECT_TRUE(SameBits(frame[1], -v)) << v;
    }
    EXPECT_EQ(resampler.StageCount(), 0);
    EXPECT_EQ(resampler.Response(0.3), Complex(1.0, 0.0));
}

// Analog prototypes on their own: the edge at 1 rad/s.
TEST(FilterKit, PrototypesHaveTheirEdgeAtOneRadian)
{
    for (int order = 1; order <= 6; ++order)
    {
        Dsp::Layout butter;
        ASSERT_TRUE(Dsp::Butter::BuildPrototype(butter, order));
        EXPECT_EQ(butter.Order(), order);
        EXPECT_NEAR(GainDb(AnalogResponse(butter, 1.0)), -3.0103, 1e-3) << order;
        for (int i = 0; i < butter.count; ++i)
        {
            EXPECT_LT(butter.pairs[i].pole.real(), 0.0);
            EXPECT_NEAR(std::abs(butter.pairs[i].pole), 1.0, 1e-12);
        }

        for (double stopDb : {9.0, 40.0})
        {
            Dsp::Layout cheby;
            ASSERT_TRUE(Dsp::ChebyII::BuildPrototype(cheby, order, stopDb));
            EXPECT_EQ(cheby.Order(), order);
            const double dc = std::abs(AnalogResponse(cheby, 0.0));
            EXPECT_NEAR(Db(std::abs(AnalogResponse(cheby, 1.0)) / dc), -stopDb, 1e-9);
            for (double w = 1.0; w < 50.0; w *= 1.01)
                EXPECT_LE(Db(std::abs(AnalogResponse(cheby, w)) / dc), -stopDb + 1e-9) << w;
            for (int i = 0; i < cheby.count; ++i)
                EXPECT_LT(cheby.pairs[i].pole.real(), 0.0);
        }
    }
}

TEST(FilterKit, BilinearMapKeepsPolesInsideAndSendsInfiniteZerosToTheBandEdge)
{
    Dsp::Layout analog;
    ASSERT_TRUE(Dsp::ChebyII::BuildPrototype(analog, 5, 9.0));
    Dsp::Layout low;
    Dsp::Layout high;
    ASSERT_TRUE(Dsp::MapToLowPass(analog, 0.125, low));
    ASSERT_TRUE(Dsp::MapToHighPass(analog, 0.125, high));
    ASSERT_EQ(low.count, 3);
    EXPECT_EQ(low.normalW, 0.0);
    EXPECT_EQ(high.normalW, kPi);
    for (int i = 0; i < low.count; ++i)
    {
        EXPECT_LT(std::abs(low.pairs[i].pole), 1.0);
        EXPECT_LT(std::abs(high.pairs[i].pole), 1.0);
        // The finite zeros sit on the imaginary axis, so they land on the unit circle.
        EXPECT_NEAR(std::abs(low.pairs[i].zero), 1.0, 1e-12);
    }
    // The odd order's real pair had its zero at infinity.
    EXPECT_EQ(low.pairs[2].zero, Complex(-1.0, 0.0));
    EXPECT_EQ(high.pairs[2].zero, Complex(1.0, 0.0));
}

// Gains of the resampling low-pass for factors 2 and 4, read off the cascade's response.
// Edge -9.0 dB by design; at most 0.02 dB lost at 0.8 of the edge.
TEST(FilterKit, ResamplingLowPassMeetsItsBand)
{
    for (int factor : {2, 4})
    {
        SCOPED_TRACE(factor);
        Dsp::ChebyIILowPass<6, 2> filter;
        ASSERT_TRUE(filter.Design(ResamplingRecord(factor)));
        EXPECT_EQ(filter.StageCount(), 3);
        const double edge = 0.5 / factor;
        EXPECT_NEAR(std::abs(filter.Response(0.0)), 1.0, 1e-12);
        EXPECT_NEAR(GainDb(filter.Response(edge)), -9.0, 1e-6);
        EXPECT_GT(GainDb(filter.Response(0.8 * edge)), -0.02);
        for (double f = 0.0; f < edge; f += edge / 500.0)
            EXPECT_LE(std::abs(filter.Response(f)), 1.0 + 1e-12) << f;
        for (double f = edge; f <= 0.5; f += (0.5 - edge) / 2000.0)
            EXPECT_LE(GainDb(filter.Response(f)), -9.0 + 1e-6) << f;
    }
}

// First-order Butterworth filters: -3.01 dB at the cutoff, unity where they pass.
TEST(FilterKit, FirstOrderFiltersMeetTheirBand)
{
    // Cutoffs the per-line filters meet: 20 Hz and 5 kHz high-pass, 500 Hz and 20 kHz low-pass
    // at 44.1 and 96 kHz, and a few plain fractions.
    const double cutoffs[] = {20.0 / 44100, 5000.0 / 44100, 500.0 / 96000, 20000.0 / 44100, 0.01, 0.25, 0.45};
    for (double f : cutoffs)
    {
        SCOPED_TRACE(f);
        Dsp::ButterLowPass<1, 1> low;
        Dsp::ButterHighPass<1, 1> high;
        ASSERT_TRUE(low.Design({1, 1.0, f}));
        ASSERT_TRUE(high.Design({1, 1.0, f}));
        EXPECT_NEAR(GainDb(low.Response(f)), -3.0103, 1e-3);
        EXPECT_NEAR(GainDb(high.Response(f)), -3.0103, 1e-3);
        EXPECT_NEAR(std::abs(low.Response(0.0)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(high.Response(0.5)), 1.0, 1e-12);
        EXPECT_LT(std::abs(low.Response(0.5)), 1e-9);
        EXPECT_LT(std::abs(high.Response(0.0)), 1e-9);
    }
    // The record's cutoff is in units of its sample rate.
    Dsp::ButterHighPass<1, 1> hz;
    ASSERT_TRUE(hz.Design({1, 44100.0, 200.0}));
    EXPECT_NEAR(GainDb(hz.Response(200.0 / 44100)), -3.0103, 1e-3);
}

// The same gains, measured by running sines through the filters sample by sample.
TEST(FilterKit, SinesThroughTheFiltersConfirmTheResponse)
{
    struct Case
    {
        const char* name;
        double frequency;
        double expectedDb;
    };
    {
        const double f = 1000.0 / 44100;
        Dsp::ButterLowPass<1, 1> low;
        Dsp::ButterHighPass<1, 1> high;
        ASSERT_TRUE(low.Design({1, 1.0, f}));
        ASSERT_TRUE(high.Design({1, 1.0, f}));
        EXPECT_NEAR(Db(SineGain(f, [&](double x) { return low.ProcessSample(x); })), -3.0103, 0.01);
        EXPECT_NEAR(Db(SineGain(f, [&](double x) { return high.ProcessSample(x); })), -3.0103, 0.01);
    }
    for (int factor : {2, 4})
    {
        const double edge = 0.5 / factor;
        const Case cases[] = {{"edge", edge, -9.0}, {"passband", 0.8 * edge, 0.0}, {"low", 0.01, 0.0}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Dsp::ChebyIILowPass<6, 2> filter;
            ASSERT_TRUE(filter.Design(ResamplingRecord(factor)));
            const double gain = SineGain(c.frequency,
                                         [&](double x)
                                         {
                                             double frame[2] = {x, 0.0};
                                             filter.FilterFramesSmoothed(1, frame, 0);
                                             return frame[0];
                                         });
            EXPECT_NEAR(Db(gain), c.expectedDb, 0.02);
        }
    }
}

// Factor 1 designs at the host's own half rate: the pre-warp there has no finite value, yet the
// design must give finite coefficients. Cutoffs at or above half the rate behave like that edge.
TEST(FilterKit, DegenerateCutoffsGiveFiniteStableFilters)
{
    const double cutoffs[] = {0.5, 0.5000001, 0.7, 1.0, 3.0, 1e300};
    const std::vector<double> noise = Noise(20000);
    for (double f : cutoffs)
    {
        SCOPED_TRACE(f);
        Dsp::ChebyIILowPass<6, 2> cheby;
        Dsp::ButterLowPass<1, 1> low;
        Dsp::ButterHighPass<1, 1> high;
        ASSERT_TRUE(cheby.Design({6, 1.0, f, 9.0}));
        ASSERT_TRUE(low.Design({1, 1.0, f}));
        ASSERT_TRUE(high.Design({1, 1.0, f}));
        for (int s = 0; s < cheby.StageCount(); ++s)
        {
            const Dsp::Biquad& q = cheby.Stage(s);
            EXPECT_TRUE(std::isfinite(q.b0) && std::isfinite(q.b1) && std::isfinite(q.b2) && std::isfinite(q.a1) &&
                        std::isfinite(q.a2));
            EXPECT_LT(PoleRadius(q), 1.0);
        }
        EXPECT_LT(PoleRadius(low.Stage(0)), 1.0);
        EXPECT_LT(PoleRadius(high.Stage(0)), 1.0);
        EXPECT_NEAR(std::abs(cheby.Response(0.0)), 1.0, 1e-6);
        EXPECT_NEAR(std::abs(low.Response(0.0)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(high.Response(0.5)), 1.0, 1e-12);
        double peak = 0.0;
        for (double x : noise)
        {
            double frame[2] = {x, x};
            cheby.FilterFrames(1, frame);
            peak =
                std::max({peak, std::abs(frame[0]), std::abs(low.ProcessSample(x)), std::abs(high.ProcessSample(x))});
        }
        EXPECT_LT(peak, 10.0);
    }
}

TEST(FilterKit, RefusedDesignsKeepTheCurrentOne)
{
    const Dsp::DesignRecord bad[] = {
        {1, 1.0, std::numeric_limits<double>::quiet_NaN()},  {1, 0.0, 0.1}, {1, -44100.0, 200.0},
        {1, std::numeric_limits<double>::infinity(), 200.0}, {0, 1.0, 0.1}, {2, 1.0, 0.1}, // more than the filter holds
    };
    Dsp::ButterLowPass<1, 1> filter;
    ASSERT_TRUE(filter.Design({1, 1.0, 0.1}));
    const Complex before = filter.Response(0.1);
    for (const Dsp::DesignRecord& r : bad)
    {
        EXPECT_FALSE(filter.Design(r));
        EXPECT_EQ(filter.Response(0.1), before);
    }
    Dsp::ChebyIILowPass<6, 2> cheby;
    EXPECT_FALSE(cheby.Design({6, 1.0, 0.25, 0.0})); // no stop band
    EXPECT_FALSE(cheby.Design({6, 1.0, 0.25, -3.0}));
    EXPECT_FALSE(cheby.Design({8, 1.0, 0.25, 9.0}));
    EXPECT_EQ(cheby.StageCount(), 0);
}

// A new design changes only the coefficients: the run carries on from the same history, as a
// plain direct-form I filter whose coefficients are swapped mid-stream would.
TEST(FilterKit, HistorySurvivesRedesignAndStageReset)
{
    const std::vector<double> x = Noise(600, 7);
    Dsp::ButterLowPass<1, 1> filter;
    ASSERT_TRUE(filter.Design({1, 1.0, 0.05}));
    ReferenceBiquad ref{filter.Stage(0)};
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(filter.ProcessSample(x[i]), ref.Run(x[i]));
    ASSERT_TRUE(filter.Design({1, 1.0, 0.3}));
    ref.q = filter.Stage(0);
    for (int i = 200; i < 400; ++i)
        EXPECT_EQ(filter.ProcessSample(x[i]), ref.Run(x[i]));

    // Stage reset: pass-through sections, same count, history kept.
    filter.ResetStages();
    EXPECT_EQ(filter.StageCount(), 1);
    EXPECT_EQ(filter.Stage(0).b0, 1.0);
    EXPECT_EQ(filter.Stage(0).b1, 0.0);
    EXPECT_EQ(filter.Stage(0).a1, 0.0);
    EXPECT_EQ(filter.ProcessSample(0.25), 0.25);
    ref.q = Dsp::Biquad{};
    ref.Run(0.25);
    ASSERT_TRUE(filter.Design({1, 1.0, 0.3}));
    ref.q = filter.Stage(0);
    for (int i = 400; i < 600; ++i)
        EXPECT_EQ(filter.ProcessSample(x[i]), ref.Run(x[i]));
}

// Stage reset then the same design again, mid-stream, is invisible in the output.
TEST(FilterKit, ResetAndRedesignMidStreamMatchesAnUninterruptedRun)
{
    const std::vector<double> x = Noise(2 * 1000, 3);
    Dsp::ChebyIILowPass<6, 2> steady;
    Dsp::ChebyIILowPass<6, 2> reset;
    ASSERT_TRUE(steady.Design(ResamplingRecord(2)));
    ASSERT_TRUE(reset.Design(ResamplingRecord(2)));
    std::vector<double> a = x;
    std::vector<double> b = x;
    steady.FilterFrames(1000, a.data());
    reset.FilterFrames(300, b.data());
    reset.ResetStages();
    ASSERT_TRUE(reset.Design(ResamplingRecord(2)));
    reset.FilterFramesSmoothed(700, b.data() + 600, 0);
    EXPECT_EQ(a, b);
}

// Whole, sample by sample and in uneven pieces give the same output; channels stay apart.
TEST(FilterKit, SplitRunsMatchAWholeRunAndChannelsAreIndependent)
{
    const int frames = 777;
    std::vector<double> x = Noise(2 * frames, 11);
    for (int i = 0; i < frames; ++i)
        x[2 * i + 1] = 0.0;
    for (int piece : {1, 2, 5, 64, 333})
    {
        SCOPED_TRACE(piece);
        Dsp::ChebyIILowPass<6, 2> whole;
        Dsp::ChebyIILowPass<6, 2> split;
        ASSERT_TRUE(whole.Design(ResamplingRecord(4)));
        ASSERT_TRUE(split.Design(ResamplingRecord(4)));
        std::vector<double> a = x;
        std::vector<double> b = x;
        whole.FilterFrames(frames, a.data());
        for (int done = 0; done < frames; done += piece)
            split.FilterFrames(std::min(piece, frames - done), b.data() + 2 * done);
        EXPECT_EQ(a, b);
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(a[2 * i + 1], 0.0);
    }
}

// A non-finite sample never stays in the history: it comes out as silence and the filter
// carries on as if it had just been designed.
TEST(FilterKit, NonFiniteInputIsSilencedAndClearsTheHistory)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    const std::vector<double> x = Noise(300, 5);
    for (double b : bad)
    {
        Dsp::ButterHighPass<1, 1> hit;
        Dsp::ButterHighPass<1, 1> fresh;
        ASSERT_TRUE(hit.Design({1, 1.0, 0.01}));
        ASSERT_TRUE(fresh.Design({1, 1.0, 0.01}));
        for (int i = 0; i < 100; ++i)
            hit.ProcessSample(x[i]);
        EXPECT_EQ(hit.ProcessSample(b), 0.0);
        for (int i = 100; i < 300; ++i)
            EXPECT_EQ(hit.ProcessSample(x[i]), fresh.ProcessSample(x[i]));
    }
    // Overflow inside a stage counts the same.
    Dsp::ButterLowPass<1, 1> low;
    ASSERT_TRUE(low.Design({1, 1.0, 0.4}));
    low.ProcessSample(1.7e308);
    EXPECT_EQ(low.ProcessSample(1.7e308), 0.0);
    EXPECT_TRUE(std::isfinite(low.ProcessSample(1.0)));
}
