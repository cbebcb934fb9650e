/*
 * Checks that VNADeembed removes networks from measured two-port data and adds them back, port by
 * port, and that it stores its state. Seeded random networks, an ideal thru and a matched line
 * supply the inputs; the expected values come from an independent S-parameter cascade, from closed
 * formulas or from a second VNADeembed object. Data flows from a stimulus and a loaded network
 * through Deembed or Embed, which change the S-parameters in place, so the tests keep a copy of
 * the input and compare with MaxDiff. Networks have to be loaded before the call, and Prepare has
 * to run before CascadeRange.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <random>

#include <QTemporaryDir>

#include "application_settings.h"
#include "vna_deembed.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Sets just the span and the point count and leaves the sweep type at its default. Tests that need
// a segment or logarithmic sweep overwrite SweepType, and Segments where used, on the returned
// object.
VNAStimulus Linear(double start, double stop, int points)
{
    VNAStimulus s;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.SweepPoints = points;
    return s;
}

// Takes the points from VNAStimulus itself, so a network grid follows the same spacing rule as a
// sweep with the same arguments.
QVector<double> Grid(double start, double stop, int points)
{
    return Linear(start, stop, points).GetFreqVector();
}

// A random two-port whose transmission never comes near zero.
SParameters RandomNetwork(int points, unsigned seed)
{
    // The fixed seed makes a call with the same arguments return the same network within one
    // build. The values may differ between standard libraries, so the tests compare with computed
    // results and never with literal samples.
    std::mt19937 rng(seed);
    // Reflections below 0.4 keep the cascade denominator away from zero: with two such networks |1
    // - S22 * S11| is at least 1 - 0.16 = 0.84.
    std::uniform_real_distribution<double> small(0.0, 0.4);
    // Removing a network means dividing by its transmission, so a magnitude of at least 0.5 keeps
    // rounding errors small enough for the tight tolerances below.
    std::uniform_real_distribution<double> large(0.5, 1.0);
    std::uniform_real_distribution<double> ang(-kPi, kPi);
    SParameters s;
    for (int i = 0; i < points; ++i) {
        s.S11.append(std::polar(small(rng), ang(rng)));
        s.S21.append(std::polar(large(rng), ang(rng)));
        s.S12.append(std::polar(large(rng), ang(rng)));
        s.S22.append(std::polar(small(rng), ang(rng)));
    }
    return s;
}

// The neutral element of the cascade. Embedding a network into this data returns the network's own
// S-parameters, which lets a test read them directly from the result.
SParameters Thru(int points)
{
    SParameters s;
    s.S11.fill(0.0, points);
    s.S21.fill(1.0, points);
    s.S12.fill(1.0, points);
    s.S22.fill(0.0, points);
    return s;
}

// A matched line of delay tau at the given frequencies.
SParameters Line(const QVector<double>& freqs, double tau)
{
    SParameters s;
    for (double f : freqs) {
        // Delay is a negative phase that grows with frequency: at 1 GHz and 0.13 ns it is -2 * pi
        // * 0.13, about -46.8 degrees, with magnitude 1.
        const cplx t = std::polar(1.0, -2 * kPi * f * tau);
        s.S11.append(0.0);
        s.S21.append(t);
        s.S12.append(t);
        s.S22.append(0.0);
    }
    return s;
}

// Network a followed by network b, from their S-parameters.
SParameters Cascade(const SParameters& a, const SParameters& b)
{
    SParameters c;
    for (int i = 0; i < a.Size(); ++i) {
        // The product a.S22 * b.S11 is one round trip of the wave between the two networks, and
        // dividing by d sums the endless series of such trips. The loop runs over the size of a,
        // so b needs at least as many points.
        const cplx d = 1.0 - a.S22[i] * b.S11[i];
        c.S11.append(a.S11[i] + a.S12[i] * a.S21[i] * b.S11[i] / d);
        c.S21.append(a.S21[i] * b.S21[i] / d);
        c.S12.append(a.S12[i] * b.S12[i] / d);
        c.S22.append(b.S22[i] + b.S21[i] * b.S12[i] * a.S22[i] / d);
    }
    return c;
}

// Largest complex distance over the four parameters in the half-open range [from, to). A negative
// to means the size of a, and an empty range gives 0. Both sets must reach to, because the indices
// are not checked here.
double MaxDiff(const SParameters& a, const SParameters& b, int from = 0, int to = -1)
{
    if (to < 0)
        to = a.Size();
    double worst = 0.0;
    for (int i = from; i < to; ++i) {
        worst = std::max(worst, std::abs(a.S11[i] - b.S11[i]));
        worst = std::max(worst, std::abs(a.S21[i] - b.S21[i]));
        worst = std::max(worst, std::abs(a.S12[i] - b.S12[i]));
        worst = std::max(worst, std::abs(a.S22[i] - b.S22[i]));
    }
    return worst;
}

} // namespace

// The disabled state does not stop Deembed or Embed: tests below call them without SetEnabled and
// still expect changed data. Acting on the flag is therefore up to the caller.
TEST(VNADeembed, FreshSetIsDisabledAndEmpty)
{
    VNADeembed d;
    EXPECT_FALSE(d.Enabled());
    EXPECT_FALSE(d.P1Loaded());
    EXPECT_FALSE(d.P2Loaded());
    EXPECT_TRUE(d.P1FileName().isEmpty());
    EXPECT_TRUE(d.P2FileName().isEmpty());
}

TEST(VNADeembed, DeembedThenEmbedReturnsTheData)
{
    // The sweep step is 39.96 GHz / 200 = 199.8 MHz and the network step about 269.2 MHz, so sweep
    // points fall between network points and the network has to be evaluated there.
    const VNAStimulus stim = Linear(40e6, 40e9, 201);
    // The networks sit on a grid of their own, wider than the sweep.
    const QVector<double> netFreqs = Grid(10e6, 42e9, 157);
    VNADeembed d;
    d.LoadP1("left.s2p", netFreqs, RandomNetwork(netFreqs.size(), 1));
    d.LoadP2("right.s2p", netFreqs, RandomNetwork(netFreqs.size(), 2));
    const SParameters data = RandomNetwork(stim.SweepPoints, 3);

    SParameters s = data;
    d.Deembed(stim, s);
    // Without this check a Deembed and Embed that both did nothing would pass the round trip.
    EXPECT_GT(MaxDiff(s, data), 1e-3); // the networks did something
    d.Embed(stim, s);
    ASSERT_EQ(s.Size(), data.Size());
    EXPECT_LT(MaxDiff(s, data), 1e-9);
}

// One object kept across sweeps, as a channel keeps it, gives after every
// change what a fresh object with the same networks gives.
TEST(VNADeembed, KeptObjectFollowsEveryChange)
{
    const QVector<double> netFreqs = Grid(10e6, 42e9, 157);
    const SParameters left = RandomNetwork(netFreqs.size(), 21);
    const SParameters right = RandomNetwork(netFreqs.size(), 22);
    // One entry of the scenario: change is applied first, then data of dataPoints points goes
    // through Embed or Deembed with stim. dataPoints may be smaller than the sweep.
    struct Step {
        const char* what;
        std::function<void(VNADeembed&)> change;
        VNAStimulus stim;
        int dataPoints;
        bool embed;
    };
    const VNAStimulus base = Linear(40e6, 40e9, 201);
    // Segment grids of 101 points; the second moves one segment.
    const auto segments = [](double secondStart) {
        // Both segment grids keep the span and the 51 + 50 = 101 points of the linear sweep used
        // before them. Only the sweep type and the segment list tell them apart, so a comparison
        // of start, stop and points alone would miss the change.
        VNAStimulus s = Linear(1e9, 2e9, 101);
        s.SweepType = VNASweepTypeSegment;
        s.Segments = {{1e9, 1.5e9, 51}, {secondStart, 2e9, 50}};
        return s;
    };
    // The steps build on each other, so their order matters: a network loaded in one step stays
    // until a later step replaces or clears it. Entries with an empty change vary only the
    // stimulus, the data length or the direction, or repeat the previous call.
    const std::vector<Step> steps{
        {"first", [&](VNADeembed& d) { d.LoadP1("l", netFreqs, left); }, base, 201, false},
        {"unchanged", [](VNADeembed&) {}, base, 201, false},
        {"port 2 loaded", [&](VNADeembed& d) { d.LoadP2("r", netFreqs, right); }, base, 201, false},
        {"other span", [](VNADeembed&) {}, Linear(1e9, 2e9, 201), 201, false},
        {"other points", [](VNADeembed&) {}, Linear(1e9, 2e9, 101), 101, false},
        {"shorter data", [](VNADeembed&) {}, Linear(1e9, 2e9, 101), 60, false},
        {"embedding", [](VNADeembed&) {}, Linear(1e9, 2e9, 101), 101, true},
        {"port 1 replaced", [&](VNADeembed& d) { d.LoadP1("r", netFreqs, right); }, Linear(1e9, 2e9, 101), 101, true},
        {"port 1 cleared", [](VNADeembed& d) { d.ClearP1(); }, Linear(1e9, 2e9, 101), 101, true},
        {"segment grid", [](VNADeembed&) {}, segments(1.6e9), 101, true},
        {"segment moved", [](VNADeembed&) {}, segments(1.7e9), 101, true},
        {"linear again", [](VNADeembed&) {}, Linear(1e9, 2e9, 101), 101, true},
        {"other stop", [](VNADeembed&) {}, Linear(1e9, 2.5e9, 101), 101, true},
        {"all cleared", [](VNADeembed& d) { d.Clear(); }, Linear(1e9, 2e9, 101), 101, true},
    };
    VNADeembed kept;
    VNADeembed networks; // the same changes, never applied
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(kept);
        step.change(networks);
        // networks never runs Embed or Deembed, so its copy holds the current networks but nothing
        // left over from earlier sweeps.
        VNADeembed fresh = networks;
        const SParameters data = RandomNetwork(step.dataPoints, 23);
        SParameters a = data;
        SParameters b = data;
        if (step.embed) {
            kept.Embed(step.stim, a);
            fresh.Embed(step.stim, b);
        } else {
            kept.Deembed(step.stim, a);
            fresh.Deembed(step.stim, b);
        }
        // The tolerance is zero because reused state has to give the same numbers as state built
        // anew, not merely close ones.
        EXPECT_EQ(MaxDiff(a, b), 0.0);
    }
}

TEST(VNADeembed, EmbeddedLineTurnsThePhases)
{
    const VNAStimulus stim = Linear(1e9, 2e9, 11);
    const QVector<double> freqs = stim.GetFreqVector();
    const double tau = 0.13e-9;
    const SParameters data = RandomNetwork(freqs.size(), 4);

    VNADeembed port1;
    // The line is given on the sweep's own frequencies, so no interpolation error enters and 1e-12
    // is enough.
    port1.LoadP1("line", freqs, Line(freqs, tau));
    SParameters s = data;
    port1.Embed(stim, s);
    VNADeembed port2;
    port2.LoadP2("line", freqs, Line(freqs, tau));
    SParameters r = data;
    port2.Embed(stim, r);

    for (int i = 0; i < freqs.size(); ++i) {
        // A reflection at port 1 crosses the port-1 line on the way in and out and turns twice,
        // transmission crosses it once, and S22 stays because the line is matched. For the port-2
        // line S11 and S22 swap roles.
        const cplx once = std::polar(1.0, -2 * kPi * freqs[i] * tau);
        EXPECT_LT(std::abs(s.S11[i] - data.S11[i] * once * once), 1e-12) << i;
        EXPECT_LT(std::abs(s.S21[i] - data.S21[i] * once), 1e-12) << i;
        EXPECT_LT(std::abs(s.S12[i] - data.S12[i] * once), 1e-12) << i;
        EXPECT_LT(std::abs(s.S22[i] - data.S22[i]), 1e-12) << i;

        EXPECT_LT(std::abs(r.S11[i] - data.S11[i]), 1e-12) << i;
        EXPECT_LT(std::abs(r.S21[i] - data.S21[i] * once), 1e-12) << i;
        EXPECT_LT(std::abs(r.S22[i] - data.S22[i] * once * once), 1e-12) << i;
    }
}

TEST(VNADeembed, EmbeddingCascadesInPortOrder)
{
    // The port-1 network faces the analyser with its port 1, the port-2
    // network with its port 2; checked against the S-parameter cascade.
    const VNAStimulus stim = Linear(1e9, 3e9, 5);
    const QVector<double> freqs = stim.GetFreqVector();
    const SParameters left = RandomNetwork(freqs.size(), 5);
    const SParameters right = RandomNetwork(freqs.size(), 17);
    const SParameters data = RandomNetwork(freqs.size(), 18);

    VNADeembed d;
    d.LoadP1("left", freqs, left);
    SParameters s = data;
    d.Embed(stim, s);
    EXPECT_LT(MaxDiff(s, Cascade(left, data)), 1e-12);

    // The same object goes on without the port-1 network, so the next comparison also shows that a
    // cleared side no longer contributes.
    d.ClearP1();
    d.LoadP2("right", freqs, right);
    s = data;
    d.Embed(stim, s);
    EXPECT_LT(MaxDiff(s, Cascade(data, right)), 1e-12);

    d.LoadP1("left", freqs, left);
    // Embed works in place, so s has to start from the data again; otherwise the port-2 network of
    // the previous call would be counted twice.
    s = data;
    d.Embed(stim, s);
    EXPECT_LT(MaxDiff(s, Cascade(Cascade(left, data), right)), 1e-12);
}

TEST(VNADeembed, NothingLoadedLeavesTheData)
{
    const VNAStimulus stim = Linear(40e6, 40e9, 51);
    const SParameters data = RandomNetwork(stim.SweepPoints, 6);
    VNADeembed d;
    // Enabled with no network on either side still has to act as a thru. The small tolerance
    // leaves room for rounding in the conversion there and back.
    d.SetEnabled(true);
    SParameters s = data;
    d.Deembed(stim, s);
    EXPECT_LT(MaxDiff(s, data), 1e-12);
    d.Embed(stim, s);
    EXPECT_LT(MaxDiff(s, data), 1e-12);
}

TEST(VNADeembed, NetworkEndValuesHoldBeyondItsRange)
{
    const VNAStimulus stim = Linear(0.5e9, 3e9, 6); // 0.5 .. 3 GHz in 0.5 GHz steps
    const QVector<double> netFreqs = {1e9, 1.5e9, 2e9};
    const SParameters net = RandomNetwork(3, 7);
    VNADeembed d;
    d.LoadP1("short.s2p", netFreqs, net);
    // With a thru as data the embedded result is the network itself, so it can be compared with
    // the first and last network points directly.
    SParameters s = Thru(stim.SweepPoints);
    d.Embed(stim, s);
    // Indices 0 and 1 are 0.5 and 1 GHz, at or below the network's first frequency; 3, 4 and 5 are
    // 2, 2.5 and 3 GHz, at or above its last. Index 2, at 1.5 GHz, is left out because it lies
    // inside the range.
    const int first[] = {0, 1};
    const int last[] = {3, 4, 5};
    for (int i : first)
        EXPECT_LT(std::abs(s.S21[i] - net.S21[0]) + std::abs(s.S11[i] - net.S11[0]), 1e-12) << i;
    for (int i : last)
        EXPECT_LT(std::abs(s.S21[i] - net.S21[2]) + std::abs(s.S22[i] - net.S22[2]), 1e-12) << i;
}

TEST(VNADeembed, ListsOfOtherLengthsKeepTheDataLength)
{
    const SParameters data = RandomNetwork(21, 8);
    const QVector<double> netFreqs = Grid(1e9, 10e9, 10);
    const SParameters net = RandomNetwork(netFreqs.size(), 9);

    VNAStimulus shortList = Linear(1e9, 10e9, 21);
    shortList.SweepType = VNASweepTypeSegment;
    // The counts add up to 3 + 1 + 0 + 2; the segment with zero points contributes nothing. The 21
    // data points therefore outnumber the list by 15.
    shortList.Segments = {{2e9, 3e9, 3}, {5e9, 5e9, 1}, {6e9, 7e9, 0}, {8e9, 9e9, 2}}; // 6 points

    VNAStimulus longList = shortList;
    longList.Segments = {{1e9, 10e9, 40}};

    VNAStimulus logSweep = Linear(1e9, 10e9, 21);
    logSweep.SweepType = VNASweepTypeLog;

    struct Case {
        const char* what;
        VNAStimulus stim;
        int changed; // leading points that go through the cascade
    };
    const Case cases[] = {
        {"segment list shorter than the data", shortList, 6},
        {"segment list longer than the data", longList, 21},
        {"logarithmic sweep", logSweep, 0},
    };
    for (const Case& c : cases) {
        VNADeembed d;
        d.LoadP1("n", netFreqs, net);
        SParameters s = data;
        d.Deembed(c.stim, s);
        // The size has to be confirmed before MaxDiff, which indexes both sets up to the same end.
        ASSERT_EQ(s.Size(), data.Size()) << c.what;
        ASSERT_TRUE(s.ValidSize()) << c.what;
        // Points past the covered ones must keep their exact values. For the short list this
        // compares indices 6 to 20, for the long list the range is empty, and for the logarithmic
        // sweep it is the whole data.
        EXPECT_EQ(MaxDiff(s, data, c.changed), 0.0) << c.what;
        // An empty range yields 0 from MaxDiff, so the check for a real change makes sense only
        // where points are covered.
        if (c.changed > 0) {
            EXPECT_GT(MaxDiff(s, data, 0, c.changed), 1e-3) << c.what;
        }
        d.Embed(c.stim, s);
        EXPECT_LT(MaxDiff(s, data), 1e-9) << c.what;
    }

    // A logarithmic sweep with nothing loaded only passes through the conversion.
    VNADeembed none;
    SParameters s = data;
    none.Embed(logSweep, s);
    EXPECT_LT(MaxDiff(s, data), 1e-12);
}

// The cascade in parts of the points gives the bits of the whole call, also
// where the sides cover fewer points than the data hold.
TEST(VNADeembed, PartsGiveTheBitsOfTheWholeCascade)
{
    const QVector<double> netFreqs = Grid(1e9, 10e9, 10);
    VNAStimulus shortList = Linear(1e9, 10e9, 21);
    shortList.SweepType = VNASweepTypeSegment;
    shortList.Segments = {{2e9, 3e9, 3}, {5e9, 9e9, 6}}; // 9 points
    for (const VNAStimulus& stim : {Linear(1e9, 10e9, 21), shortList}) {
        for (bool invert : {true, false}) {
            VNADeembed d;
            d.LoadP1("a", netFreqs, RandomNetwork(netFreqs.size(), 4));
            d.LoadP2("b", netFreqs, RandomNetwork(netFreqs.size(), 5));
            SParameters whole = RandomNetwork(21, 6);
            SParameters parts = whole;
            if (invert)
                d.Deembed(stim, whole);
            else
                d.Embed(stim, whole);
            // Prepare sets up the sides for this stimulus and direction and returns how many
            // leading points they cover: 9 for the segment list, 21 for the linear sweep.
            // CascadeRange then works from that state.
            const int covered = d.Prepare(stim, parts, invert);
            EXPECT_EQ(covered, stim.SweepType == VNASweepTypeSegment ? 9 : 21);
            // The ranges come out of order, yet touch a point once, since a second pass would
            // apply the networks again. {12, 40} runs past the 21 points and has to be cut off,
            // {7, 3} is empty, and with 9 covered points {5, 12} is cut off as well.
            for (auto range : {std::pair{5, 12}, std::pair{0, 5}, std::pair{12, 40}, std::pair{7, 3}})
                d.CascadeRange(parts, range.first, range.second);
            for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}) {
                const CplxVector& a = whole.GetSParam(m);
                const CplxVector& b = parts.GetSParam(m);
                ASSERT_EQ(a.size(), b.size());
                // Comparing memory is stricter than ==, which would accept 0.0 for -0.0.
                EXPECT_EQ(std::memcmp(a.constData(), b.constData(), sizeof(a[0]) * std::size_t(a.size())), 0)
                    << "invert " << invert << ", parameter " << m;
            }
        }
    }
}

TEST(VNADeembed, MalformedNetworkReadsNothingOutside)
{
    // What a hand-edited state file can bring back: lists that disagree.
    const VNAStimulus stim = Linear(1e9, 2e9, 11);
    SParameters uneven = RandomNetwork(11, 10);
    // S11 and S12 keep 11 points while S21 has 4 and S22 has 7, so no single list length describes
    // the network. The port-2 side below pairs 5 frequencies with 11 points instead.
    uneven.S21.resize(4);
    uneven.S22.resize(7);
    const QVector<double> freqs = stim.GetFreqVector();
    const SParameters data = RandomNetwork(11, 11);

    VNADeembed d;
    d.LoadP1("odd", freqs, uneven);
    d.LoadP2("short list", freqs.mid(0, 5), RandomNetwork(11, 12));
    SParameters s = data;
    d.Deembed(stim, s);
    // Only the shape of the result is fixed here; the values for such networks are left open.
    EXPECT_EQ(s.Size(), 11);
    EXPECT_TRUE(s.ValidSize());

    SParameters unevenData = data;
    // Now the network is well formed and the data is uneven. Embed then keeps the list lengths and
    // the checked S11 value exactly as they were.
    unevenData.S12.resize(3);
    VNADeembed plain;
    plain.LoadP1("n", freqs, RandomNetwork(11, 13));
    plain.Embed(stim, unevenData);
    EXPECT_EQ(unevenData.S11.size(), 11);
    EXPECT_EQ(unevenData.S12.size(), 3);
    EXPECT_EQ(unevenData.S11[5], data.S11[5]);
}

TEST(VNADeembed, SaveLoadRoundTripAndClear)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("d.ini");
    const QVector<double> f1 = {1e9, 2.123456789012e9, 3.3e9};
    const QVector<double> f2 = {2e9, 4e9};
    const SParameters n1 = RandomNetwork(3, 14);
    const SParameters n2 = RandomNetwork(2, 15);
    VNADeembed d;
    d.SetEnabled(true);
    d.LoadP1("fixture A.s2p", f1, n1);
    d.LoadP2("fixture B.s2p", f2, n2);
    {
        // The block destroys the settings object before another one opens the same path, so Load
        // works from what was stored and not from the writer's memory.
        ApplicationSettings settings(path);
        settings.BeginGroup("Channel");
        d.Save(settings, "Deembedding");
        settings.EndGroup();
    }
    VNADeembed back;
    {
        ApplicationSettings settings(path);
        settings.BeginGroup("Channel");
        back.Load(settings, "Deembedding");
        settings.EndGroup();
    }
    EXPECT_TRUE(back.Enabled());
    EXPECT_TRUE(back.P1Loaded());
    EXPECT_TRUE(back.P2Loaded());
    EXPECT_EQ(back.P1FileName(), QString("fixture A.s2p"));
    EXPECT_EQ(back.P2FileName(), QString("fixture B.s2p"));

    // Frequencies exact, S-parameters at single precision: the same cascade
    // to single-precision accuracy on the networks' own grid.
    VNAStimulus stim = Linear(1e9, 3.3e9, 3);
    stim.SweepType = VNASweepTypeSegment;
    // Three one-point segments place the sweep exactly on the uneven network frequencies. A linear
    // sweep of 3 points would put the middle one at 2.15 GHz instead of 2.123456789012 GHz.
    stim.Segments = {{1e9, 1e9, 1}, {f1[1], f1[1], 1}, {3.3e9, 3.3e9, 1}};
    SParameters a = Thru(3);
    SParameters b = Thru(3);
    VNADeembed p1Only = d;
    // With port 2 cleared and a thru as data, the result can be compared with n1 alone.
    p1Only.ClearP2();
    VNADeembed p1OnlyBack = back;
    p1OnlyBack.ClearP2();
    p1Only.Embed(stim, a);
    p1OnlyBack.Embed(stim, b);
    EXPECT_LT(MaxDiff(a, n1), 1e-12); // exact grid match: the network itself
    EXPECT_LT(MaxDiff(a, b), 1e-6);
    // A difference of exactly zero would mean the S-parameters were stored at full precision, so
    // this pins the single-precision format from the other side.
    EXPECT_GT(MaxDiff(a, b), 0.0);

    back.ClearP1();
    EXPECT_FALSE(back.P1Loaded());
    // Clearing drops the network but keeps the file name. Clear does the same for both sides and
    // also resets the enabled flag.
    EXPECT_EQ(back.P1FileName(), QString("fixture A.s2p"));
    back.Clear();
    EXPECT_FALSE(back.Enabled());
    EXPECT_FALSE(back.P2Loaded());
    EXPECT_EQ(back.P2FileName(), QString("fixture B.s2p"));

    // A cleared side saved over a loaded one: the flag is what counts.
    {
        ApplicationSettings settings(path);
        settings.BeginGroup("Channel");
        back.Save(settings, "Deembedding");
        settings.EndGroup();
    }
    // Starts as a loaded and enabled copy, so Load has to switch the flag and both sides off
    // actively; a fresh object would pass even if Load did nothing.
    VNADeembed reloaded = d;
    {
        ApplicationSettings settings(path);
        settings.BeginGroup("Channel");
        reloaded.Load(settings, "Deembedding");
        settings.EndGroup();
    }
    EXPECT_FALSE(reloaded.Enabled());
    EXPECT_FALSE(reloaded.P1Loaded());
    EXPECT_FALSE(reloaded.P2Loaded());
    SParameters s = RandomNetwork(3, 16);
    const SParameters before = s;
    reloaded.Embed(stim, s);
    EXPECT_LT(MaxDiff(s, before), 1e-12);
}
