/*
 * Checks the conversion of frequency sweeps into time traces, the time range reported for a sweep,
 * and the gating of sweep data by time. Most tests build a stimulus and matching samples, random
 * or a pure delay, run TransformSParam or a gate on them, and compare with a shape known in
 * advance. The rest compare with a slow, literal calculation of the same result. Transforms fill
 * separate axis and value vectors, whereas gates change the data in place, so gate tests keep a
 * copy. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "gate_oracle.h"
#include "interpolation.h"
#include "time_domain.h"
#include "vna_meas.h"
#include "linear_stimulus.h"
#include "vna_stimulus.h"

namespace {

using cplx = std::complex<double>;

VNAStimulus Stim(double start, double stop, int points)
{
    return LinearStimulus(start, stop, points);
}

// Sets only the type and window. A test that uses the custom window must fill in WindowBeta
// itself.
VNATransformSettings Settings(VNATransformType type, VNATransformWindow window = VNATransformWindowNormal)
{
    VNATransformSettings t;
    t.Type = type;
    t.Window = window;
    return t;
}

// The same seed and length give the same samples in a given build, so tests can use n as the seed
// and still differ between lengths.
QVector<cplx> RandomData(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> d;
    QVector<cplx> v(n);
    for (auto& x : v)
        x = cplx(d(gen), d(gen));
    return v;
}

// A delay of tau seconds at the frequencies of the stimulus's linear grid.
QVector<cplx> Delay(const VNAStimulus& stim, double tau, double amplitude = 1.0)
{
    // The phase falls as frequency rises, so a positive tau must appear at a positive time after
    // the inverse transform.
    QVector<cplx> v(stim.SweepPoints);
    for (int i = 0; i < v.size(); ++i)
        v[i] = std::polar(amplitude, -2 * M_PI * (stim.StartFreq + i * stim.StepSize()) * tau);
    return v;
}

// Returns the first index when several values tie. An empty vector also gives 0, so callers must
// pass at least one element before using the result as an index.
int ArgMaxAbs(const QVector<cplx>& v)
{
    int best = 0;
    for (int i = 1; i < v.size(); ++i)
        if (std::abs(v[i]) > std::abs(v[best]))
            best = i;
    return best;
}

TEST(FFTShift, MovesElementZeroToTheCentreAndBack)
{
    // Odd and even lengths are both needed. With 8 elements the two shifts are the same half-turn,
    // but with 5 the forward one moves by 2 places and the inverse by 3, so confusing them shows
    // only there.
    for (int n : {1, 4, 5, 8, 9}) {
        SCOPED_TRACE(n);
        std::vector<Ipp64fc> a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), c(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            a[static_cast<size_t>(i)] = {double(i), 0};
        FFTShift(a.data(), b.data(), n);
        EXPECT_EQ(b[static_cast<size_t>(n / 2)].re, 0.0);
        FFTShiftInverse(b.data(), c.data(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(c[static_cast<size_t>(i)].re, i);
    }
    // Source and destination are the same buffer here, as in LiteralTransform. For an even length
    // the halves can simply be swapped; an odd length has halves of 2 and 3 elements, so it is
    // tested separately.
    std::vector<Ipp64fc> five = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    FFTShift(five.data(), five.data(), 5);
    EXPECT_EQ((std::vector<double>{five[0].re, five[1].re, five[2].re, five[3].re, five[4].re}),
              (std::vector<double>{3, 4, 0, 1, 2}));
    std::vector<Ipp64fc> four = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    FFTShift(four.data(), four.data(), 4);
    EXPECT_EQ((std::vector<double>{four[0].re, four[1].re, four[2].re, four[3].re}),
              (std::vector<double>{2, 3, 0, 1}));
}

TEST(TimeGate, WindowBetaPerShape)
{
    EXPECT_EQ(WindowBetaFromGateShape(VNAGateShapeMinimum), 0.0);
    // The full-cover gate test below builds its window from this 6.0, so the two must change
    // together.
    EXPECT_EQ(WindowBetaFromGateShape(VNAGateShapeNormal), 6.0);
    EXPECT_EQ(WindowBetaFromGateShape(VNAGateShapeWide), 6.0);
    EXPECT_EQ(WindowBetaFromGateShape(VNAGateShapeMaximum), 13.0);
}

TEST(TimeDomainFullScale, KnownStimuli)
{
    const auto bp = Settings(VNATransformTypeBandpass);
    const auto lp = Settings(VNATransformTypeLowpassStep);
    // The time step is 1 / 2 GHz = 0.5 ns. With 201 points the index runs from -100 to 100, giving
    // -50 to 50 ns; with 200 it runs from -100 to 99, so the last point is 49.5 ns.
    auto r = GetTimeDomainFullScale(Stim(1e9, 3e9, 201), bp);
    EXPECT_NEAR(r.first, -50e-9, 1e-21);
    EXPECT_NEAR(r.second, 50e-9, 1e-21);
    r = GetTimeDomainFullScale(Stim(1e9, 3e9, 200), bp);
    EXPECT_NEAR(r.first, -50e-9, 1e-21);
    EXPECT_NEAR(r.second, 49.5e-9, 1e-21);
    // Low-pass mirrors the sweep about zero: harmonics 1 to 200 and their mirror images plus DC
    // make 401 points over 4 GHz. That gives 0.25 ns steps and an index from -200 to 200.
    r = GetTimeDomainFullScale(Stim(10e6, 2e9, 200), lp);
    EXPECT_NEAR(r.first, -50e-9, 1e-21);
    EXPECT_NEAR(r.second, 50e-9, 1e-21);
}

TEST(TimeDomainFullScale, EqualsTheEndsOfTheTransformAxis)
{
    // The third sweep has a step of 39.96 MHz, so its 40 MHz start is not an exact multiple and
    // the harmonic number must be rounded. The last has two points, the fewest that define a step.
    const VNAStimulus stimuli[] = {Stim(10e6, 2e9, 200), Stim(1e9, 3e9, 201), Stim(40e6, 40e9, 1001),
                                   Stim(20e6, 1e9, 50), Stim(100e6, 200e6, 2)};
    for (const auto& stim : stimuli) {
        for (auto type : {VNATransformTypeBandpass, VNATransformTypeLowpassStep, VNATransformTypeLowpassImpulse}) {
            SCOPED_TRACE(testing::Message() << stim.StartFreq << " " << stim.SweepPoints << " type " << type);
            const auto settings = Settings(type);
            QVector<double> x;
            QVector<cplx> y;
            TransformSParam(stim, settings, RandomData(stim.SweepPoints, 1), x, y);
            // Needed before first() and last(), which require a non-empty vector.
            ASSERT_FALSE(x.isEmpty());
            const auto r = GetTimeDomainFullScale(stim, settings);
            EXPECT_DOUBLE_EQ(r.first, x.first());
            EXPECT_DOUBLE_EQ(r.second, x.last());
        }
    }
}

TEST(TimeDomainTransform, UnavailableStimuliGiveEmptyAxesAndZeroRange)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        VNAStimulus stim;
        bool bandpassToo;  // a narrow span at a high start only hurts the low-pass buffer
    } cases[] = {
        {"one point", Stim(1e9, 1e9, 1), true},
        {"start above stop", Stim(3e9, 1e9, 201), true},
        {"narrow span at a high start", Stim(10e9, 10e9 + 200e3, 201), false},
        {"zero span", Stim(2e9, 2e9, 201), true},
        {"nan start", Stim(nan, 2e9, 201), true},
        {"nan stop", Stim(1e9, nan, 201), true},
        {"no points", Stim(1e9, 2e9, 0), true},
    };
    for (const auto& c : cases) {
        for (auto type : {VNATransformTypeBandpass, VNATransformTypeLowpassStep, VNATransformTypeLowpassImpulse}) {
            // A step of 200 kHz / 200 = 1 kHz puts the 10 GHz start at harmonic 10,000,000, so the
            // mirrored low-pass buffer would need 20,000,401 points. Band-pass needs just the 201
            // measured ones and remains available, so it is left out here.
            if (type == VNATransformTypeBandpass && !c.bandpassToo)
                continue;
            SCOPED_TRACE(testing::Message() << c.name << " type " << type);
            const auto settings = Settings(type);
            // Both vectors start with an element, so being empty afterwards shows that the call
            // cleared them rather than returning early with old contents.
            QVector<double> x{1.0};
            QVector<cplx> y{1.0};
            TransformSParam(c.stim, settings, RandomData(std::max(c.stim.SweepPoints, 0), 2), x, y);
            EXPECT_TRUE(x.isEmpty());
            EXPECT_TRUE(y.isEmpty());
            const auto r = GetTimeDomainFullScale(c.stim, settings);
            EXPECT_EQ(r.first, 0.0);
            EXPECT_EQ(r.second, 0.0);
        }
    }
}

TEST(TimeDomainTransform, BandpassOfAConstantIsAnImpulseAtZero)
{
    const auto stim = Stim(1e9, 3e9, 201);
    QVector<double> x;
    QVector<cplx> y;
    // The minimum window weights all points equally, so the scaled inverse transform gives the
    // mean, 1, at time zero and cancels everywhere else. A tapered window would spread the impulse
    // over neighbouring points.
    TransformSParam(stim, Settings(VNATransformTypeBandpass, VNATransformWindowMinimum), QVector<cplx>(201, 1.0), x, y);
    ASSERT_EQ(y.size(), 201);
    for (int i = 0; i < y.size(); ++i) {
        // The comparison is exact on purpose: if the middle axis value were off zero by rounding,
        // the peak of 1 would fall into the other branch and fail.
        if (x[i] == 0.0)
            EXPECT_NEAR(std::abs(y[i] - 1.0), 0.0, 1e-12);
        else
            EXPECT_NEAR(std::abs(y[i]), 0.0, 1e-12) << i;
    }
}

TEST(TimeDomainTransform, BandpassOfADelayPeaksAtTheDelay)
{
    const auto stim = Stim(1e9, 3e9, 201);  // dt = 0.5 ns
    // The delay is placed on an axis point: 6 ns is 12 steps after the centre at index 100, so the
    // peak belongs at index 112. The phase turns 0.06 of a cycle per 10 MHz step, or 12.06 cycles
    // over 201 points, which is nearest to 12.
    const double tau = 12 * 0.5e-9;
    QVector<double> x;
    QVector<cplx> y;
    TransformSParam(stim, Settings(VNATransformTypeBandpass), Delay(stim, tau), x, y);
    EXPECT_NEAR(x[ArgMaxAbs(y)], tau, 1e-15);
}

TEST(TimeDomainTransform, LowpassOfAMatchedLoadIsZero)
{
    const auto stim = Stim(10e6, 2e9, 200);
    for (auto type : {VNATransformTypeLowpassStep, VNATransformTypeLowpassImpulse}) {
        QVector<double> x;
        QVector<cplx> y;
        // The DC value is interpolated between zero samples, which have no meaningful phase, yet
        // it must come out as zero and not NaN. The size is 2 * (1 + 200) - 1 = 401.
        TransformSParam(stim, Settings(type), QVector<cplx>(200, 0.0), x, y);
        ASSERT_EQ(y.size(), 401);
        for (const auto& v : y)
            EXPECT_EQ(v, cplx(0.0, 0.0));
    }
}

// The transform written out literally on the estimated plans: window,
// rotate to the origin, inverse DFT, rotate to the centre (low-pass: the
// data mirrored around the interpolated DC value first).
void LiteralTransform(const VNAStimulus& stim, const VNATransformSettings& settings, const QVector<cplx>& s,
                      QVector<cplx>& y)
{
    const int n = s.size();
    // Knows only two windows: anything but the minimum gets 6.0. Callers must therefore keep to
    // the minimum and normal windows.
    const double beta = settings.Window == VNATransformWindowMinimum ? 0.0 : 6.0;
    std::vector<cplx> b;
    int c = 0;
    if (settings.Type == VNATransformTypeBandpass) {
        b.assign(s.begin(), s.end());
    } else {
        // The harmonic number of the first sample. A 3 MHz start with a 1 MHz step gives 3,
        // leaving harmonics 0 to 2 to be filled in.
        const int o = static_cast<int>(std::round(stim.StartFreq / stim.StepSize()));
        const int m = 2 * (o + n) - 1;
        // Index of DC in the mirrored buffer. With o = 3 and n = 3 the length is 11 and DC sits at
        // 5; the samples go to 8, 9, 10 and, mirrored, to 2, 1, 0. Indices 3 to 7 are left for the
        // fill loop.
        c = o + n - 1;
        b.resize(static_cast<std::size_t>(m));
        for (int j = 0; j < n; ++j)
            b[static_cast<std::size_t>(n - 1 - j)] = b[static_cast<std::size_t>(c + o + j)] = s[j];
        // Reads s[1], so the low-pass branch needs at least two samples.
        const Ipp64fc s0{s[0].real(), s[0].imag()}, s1{s[1].real(), s[1].imag()};
        for (int k = 0; k < o; ++k) {
            // Position 0 is s0 and 1 is s1, so the negative k - o extends the line through them
            // down towards DC, from -3 to -1 for o = 3.
            const Ipp64fc v = InterpCplx(s0, s1, static_cast<double>(k - o));
            b[static_cast<std::size_t>(c + k)] = b[static_cast<std::size_t>(c - k)] = cplx(v.re, v.im);
        }
        // Both halves were stored unconjugated. Conjugating the lower one gives the symmetry that
        // makes the inverse transform real, which is why the low-pass output below keeps just the
        // real part.
        for (int i = 0; i < c; ++i)
            b[static_cast<std::size_t>(i)] = std::conj(b[static_cast<std::size_t>(i)]);
        // Must follow the conjugation, since the midpoint is taken between harmonic 1 and its
        // conjugate. It replaces the value the fill loop left at DC.
        const cplx lo = b[static_cast<std::size_t>(c - 1)], hi = b[static_cast<std::size_t>(c + 1)];
        const Ipp64fc dc = InterpCplx({lo.real(), lo.imag()}, {hi.real(), hi.imag()}, 0.5);
        b[static_cast<std::size_t>(c)] = cplx(dc.re, dc.im);
    }
    const int len = static_cast<int>(b.size());
    std::vector<double> w(b.size());
    // The window spans the whole mirrored length, so for low-pass its peak lies on DC and not in
    // the middle of the measured band.
    GetKaiserWindow_64f(w.data(), len, beta);
    NormalizeWindow(w.data(), len);
    for (int i = 0; i < len; ++i)
        b[static_cast<std::size_t>(i)] *= w[static_cast<std::size_t>(i)];
    // Both types hold a real and then an imaginary double, so the transform can work directly in
    // the buffer.
    auto* a = reinterpret_cast<Ipp64fc*>(b.data());
    // The transform expects its origin at element 0; without the two shifts each output would
    // carry an extra phase and time zero would sit at the start of the trace.
    FFTShiftInverse(a, a, len);
    DFT_64fc(len, DFT_DivInvByN).Inverse(a, a);
    FFTShift(a, a, len);
    y.clear();
    // The step response is the running sum of the impulse response. With the 1/N scaling the full
    // sum equals the DC bin, here the DC value times w[c], so dividing by w[c] makes the trace end
    // at the DC value whatever the window.
    double running = 0.0;
    for (int i = 0; i < len; ++i) {
        if (settings.Type == VNATransformTypeBandpass)
            y.append(b[static_cast<std::size_t>(i)]);
        else if (settings.Type == VNATransformTypeLowpassImpulse)
            y.append(b[static_cast<std::size_t>(i)].real());
        else
            y.append(running += b[static_cast<std::size_t>(i)].real() / w[static_cast<std::size_t>(c)]);
    }
}

// Whatever plan was measured for a length (FFTW's own or the chirp-z form),
// the transforms give the literal transform's values to within rounding:
// odd, even, prime and smooth lengths, every type, with and without a
// window. The long sweep (7 * 41 * 223 points) is band-pass only, to keep
// the planning short.
TEST(TimeDomainTransform, EqualsTheLiteralTransform)
{
    // Two is the smallest length the low-pass branch can interpolate from.
    for (int n : {2, 3, 64, 97, 101, 400, 1601, 64001}) {
        for (double start : {1e6, 3e6}) {
            // The stop is chosen to make the step 1 MHz, so the two starts are harmonics 1 and 3:
            // one with only DC to fill in, one with harmonics missing as well.
            const auto stim = Stim(start, start + (n - 1) * 1e6, n);
            const auto data = RandomData(n, static_cast<unsigned>(n));
            for (auto type : {VNATransformTypeBandpass, VNATransformTypeLowpassImpulse, VNATransformTypeLowpassStep}) {
                if (n > 1601 && type != VNATransformTypeBandpass)
                    continue;
                for (auto window : {VNATransformWindowMinimum, VNATransformWindowNormal}) {
                    SCOPED_TRACE(testing::Message() << n << " points from " << start << ", type " << type
                                                    << ", window " << window);
                    const auto settings = Settings(type, window);
                    QVector<double> x;
                    QVector<cplx> y, want;
                    TransformSParam(stim, settings, data, x, y);
                    LiteralTransform(stim, settings, data, want);
                    ASSERT_EQ(y.size(), want.size());
                    // The limit scales with the largest reference value, because the rounding
                    // error of a transform follows the size of the whole trace and not of a single
                    // point. A NaN in the result fails the comparison too.
                    double peak = 0.0;
                    for (const cplx& v : want)
                        peak = std::max(peak, std::abs(v));
                    for (int i = 0; i < y.size(); ++i)
                        ASSERT_LE(std::abs(y[i] - want[i]), 1e-12 * peak) << i;
                }
            }
        }
    }
}

TEST(TimeDomainTransform, LowpassOfADelayPeaksAndStepsThere)
{
    const auto stim = Stim(10e6, 2e9, 200);  // dt = 0.25 ns
    // Eight steps after the centre at index 200, so the impulse belongs at index 208.
    const double tau = 8 * 0.25e-9;
    QVector<double> x;
    QVector<cplx> impulse, step;
    TransformSParam(stim, Settings(VNATransformTypeLowpassImpulse), Delay(stim, tau), x, impulse);
    EXPECT_NEAR(x[ArgMaxAbs(impulse)], tau, 1e-15);
    TransformSParam(stim, Settings(VNATransformTypeLowpassStep), Delay(stim, tau), x, step);
    const int at = ArgMaxAbs(impulse);
    // The window spreads the edge over several points, so the level is read four points to each
    // side. A unit delay must step from about 0 to about 1.
    EXPECT_LT(std::abs(step[at - 4].real()), 0.1);
    EXPECT_GT(step[at + 4].real(), 0.9);
}

TEST(TimeDomainTransform, LowpassShapeAndStepEndingAtTheDcValue)
{
    struct Case {
        VNAStimulus stim;
        // Start divided by step, both 10 MHz in the first and last cases and 30 MHz over 10 MHz in
        // the second. The expected size follows from it: 2 * (3 + 98) - 1 = 201 there.
        int o;
    } cases[] = {{Stim(10e6, 2e9, 200), 1}, {Stim(30e6, 1e9, 98), 3}, {Stim(10e6, 1e9, 100), 1}};
    for (const auto& c : cases) {
        for (auto window : {VNATransformWindowMinimum, VNATransformWindowNormal, VNATransformWindowMaximum,
                            VNATransformWindowCustom}) {
            SCOPED_TRACE(testing::Message() << c.o << " window " << window);
            auto settings = Settings(VNATransformTypeLowpassStep, window);
            // Given for the sake of the custom window, which takes its shape from this field.
            settings.WindowBeta = 3.5;
            const int n = c.stim.SweepPoints;
            const auto data = RandomData(n, static_cast<unsigned>(n));
            QVector<double> x;
            QVector<cplx> y;
            TransformSParam(c.stim, settings, data, x, y);
            ASSERT_EQ(y.size(), 2 * (c.o + n) - 1);
            for (int i = 0; i < y.size(); ++i) {
                // Exactly zero, not merely small: the low-pass result is stored as a real number.
                EXPECT_EQ(y[i].imag(), 0.0);
                EXPECT_NEAR(x[i], -x[y.size() - 1 - i], 1e-21);
            }
            // The DC value is the polar midpoint of the first harmonic and its conjugate.
            const Ipp64fc s0{data[0].real(), data[0].imag()}, s1{data[1].real(), data[1].imag()};
            // The argument counts steps from the first sample, so o = 3 gives -2, from 30 MHz down
            // to 10 MHz.
            const Ipp64fc h1 = InterpCplx(s0, s1, 1.0 - c.o);  // harmonic 1 (the data point when o = 1)
            const Ipp64fc dc = InterpCplx(Ipp64fc{h1.re, -h1.im}, h1, 0.5);
            // The same end value is required for each of the four windows, so the window's weight
            // at DC must be divided out of the running sum.
            EXPECT_NEAR(y.last().real(), dc.re, 1e-9);
        }
    }
}

TEST(TimeGate, FullCoverGateKeepsTheData)
{
    struct Case {
        int n;
        // A gate that passes everything leaves just the middle of the kernel, so the data is
        // multiplied by one window value. An odd length has its peak of 1 there; an even length
        // has no point on the peak, so the value at n / 2 is slightly less.
        double scale;  // the plain window's middle value for even n
    };
    std::vector<Case> cases;
    for (int n : {201, 51, 101, 7})
        cases.push_back({n, 1.0});
    for (int n : {202, 50}) {
        std::vector<double> w(static_cast<size_t>(n));
        GetKaiserWindow_64f(w.data(), n, 6.0);
        cases.push_back({n, w[static_cast<size_t>(n / 2)]});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const auto data = RandomData(c.n, static_cast<unsigned>(c.n));
        auto bandpass = data, notch = data;
        // A 10 MHz step covers 100 ns of time, so a gate from -1 to 1 s contains the whole range.
        // The notch from 1 to 2 s lies wholly outside it and must remove nothing, which gives the
        // same expected data.
        GateSParamConv(bandpass, 1e9, 10e6, -1.0, 1.0, VNAGateTypeBandpass, VNAGateShapeNormal);
        GateSParamConv(notch, 1e9, 10e6, 1.0, 2.0, VNAGateTypeNotch, VNAGateShapeNormal);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(std::abs(bandpass[i] - data[i] * c.scale), 0.0, 1e-12) << i;
            EXPECT_NEAR(std::abs(notch[i] - data[i] * c.scale), 0.0, 1e-12) << i;
        }
    }
}

TEST(TimeGate, BandpassGateAroundTheFirstEchoKeepsIt)
{
    const auto stim = Stim(1e9, 9e9, 401);  // time axis +-25 ns
    const auto first = Delay(stim, 2e-9);
    auto data = first;
    const auto second = Delay(stim, 9e-9, 0.5);
    for (int i = 0; i < data.size(); ++i)
        data[i] += second[i];
    // The gate from -3 to 6 ns holds the 2 ns echo with room on both sides and ends 3 ns before
    // the second echo at 9 ns, leaving space for the gate's sloping edge.
    GateSParamConv(data, stim.StartFreq, stim.StepSize(), -3e-9, 6e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
    // The truncated kernel disturbs the band edges; the middle half is clean.
    for (int i = 100; i <= 300; ++i)
        EXPECT_NEAR(std::abs(data[i] - first[i]), 0.0, 0.02) << i;
    // The centre point is furthest from both band edges, so a much tighter limit applies there.
    EXPECT_NEAR(std::abs(data[200] - first[200]), 0.0, 1e-3);
}

TEST(TimeGate, FastGateEqualsTheLiteralOne)
{
    for (int n : {51, 64, 101, 200, 201, 333}) {
        // Pattern 0 has no zeros, pattern 1 single zeros including both ends, and pattern 2 a run
        // of 12. The run fits the shortest length: for 51 points it covers 17 to 28.
        for (int pattern = 0; pattern < 3; ++pattern) {
            SCOPED_TRACE(testing::Message() << n << " pattern " << pattern);
            auto data = RandomData(n, static_cast<unsigned>(n + pattern));
            if (pattern == 1)
                for (int i : {0, 3, n / 2, n - 1})
                    data[i] = 0.0;
            if (pattern == 2)
                for (int i = n / 3; i < n / 3 + 12; ++i)
                    data[i] = 0.0;
            for (auto type : {VNAGateTypeBandpass, VNAGateTypeNotch}) {
                auto fast = data, literal = data;
                // The gate is not centred on zero, so a kernel with its time sign reversed would
                // not match the literal result.
                GateSParamConv(fast, 2e9, 5e6, -3e-9, 7e-9, type, VNAGateShapeMaximum);
                LiteralGateConv(literal, 2e9, 5e6, -3e-9, 7e-9, type, VNAGateShapeMaximum);
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(std::abs(fast[i] - literal[i]), 0.0, 1e-10) << i;
            }
        }
    }
}

TEST(TimeGate, ManyZerosTakeTheConvolutionPathAndStillMatch)
{
    const int n = 801;
    auto data = RandomData(n, 5);
    // Clears 267 of the 801 samples, far more than in the patterns of the previous test.
    for (int i = 0; i < n; i += 3)
        data[i] = 0.0;
    auto fast = data, literal = data;
    GateSParamConv(fast, 1e9, 10e6, -5e-9, 5e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
    LiteralGateConv(literal, 1e9, 10e6, -5e-9, 5e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(std::abs(fast[i] - literal[i]), 0.0, 1e-10) << i;
}

TEST(TimeGate, DegenerateInputsGiveZerosOrLeaveDataAlone)
{
    QVector<cplx> zeros(101, 0.0);
    GateSParamConv(zeros, 1e9, 10e6, -1e-9, 1e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
    for (const auto& v : zeros)
        EXPECT_EQ(v, cplx(0.0, 0.0));

    auto data = RandomData(101, 9);
    // A notch over the whole time range leaves nothing. The zeros are compared exactly, so a
    // remainder of rounding size would fail.
    GateSParamConv(data, 1e9, 10e6, -1.0, 1.0, VNAGateTypeNotch, VNAGateShapeNormal);
    for (const auto& v : data)
        EXPECT_EQ(v, cplx(0.0, 0.0));

    // No points and one point cannot be gated meaningfully; the data must come back unchanged, not
    // cleared.
    for (int n : {0, 1}) {
        auto small = RandomData(n, 3);
        const auto before = small;
        GateSParamConv(small, 1e9, 10e6, -1e-9, 1e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
        EXPECT_EQ(small, before);
    }
    auto noStep = RandomData(11, 4);
    const auto before = noStep;
    // A zero or NaN step gives no time axis. Both calls work on the same vector, so the single
    // comparison afterwards covers them both.
    GateSParamConv(noStep, 1e9, 0.0, -1e-9, 1e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
    GateSParamConv(noStep, 1e9, std::nan(""), -1e-9, 1e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
    EXPECT_EQ(noStep, before);
}

TEST(TimeGate, TimeDomainRoundTripGateKeepsDataUnderAFullCover)
{
    const auto data = RandomData(101, 11);
    auto gated = data;
    // This is the gate that goes through the time domain instead of convolving. The cover is again
    // far wider than the 100 ns range, and the odd length needs no scale factor.
    GateSParam(gated, 1e9, 10e6, -1.0, 1.0, VNAGateTypeBandpass, VNAGateShapeNormal);
    for (int i = 0; i < data.size(); ++i)
        EXPECT_NEAR(std::abs(gated[i] - data[i]), 0.0, 1e-12);
}

} // namespace

namespace {

// The measurement thread and the GUI thread gate at once; kernels and windows
// are shared between calls.
TEST(TimeGate, ConcurrentGatesGiveTheSingleThreadResults)
{
    const auto data = RandomData(257, 21);
    std::vector<QVector<cplx>> expected;
    // The reference results are computed before any thread starts. The gate start moves from 0 to
    // -5 ns, so the six gates need different kernels.
    for (int g = 0; g < 6; ++g) {
        auto s = data;
        GateSParamConv(s, 1e9, 10e6, -1e-9 * g, 2e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
        expected.push_back(s);
    }
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own element, so no lock is needed, and
    // the checks run on the main thread.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                // Offsetting by t lets the threads work on different gates in the same round: in
                // round 0 they take gates 0, 1, 2 and 3. Over 30 rounds each thread runs each gate
                // five times.
                const int g = (t + round) % 6;
                auto s = data;
                GateSParamConv(s, 1e9, 10e6, -1e-9 * g, 2e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
                // Compared exactly, without a tolerance, because the same gate on the same data
                // must repeat the same arithmetic whichever thread runs it.
                if (s != expected[static_cast<size_t>(g)])
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    // All threads must be joined before the counters are read, and before the vectors they refer
    // to go out of scope.
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

} // namespace
