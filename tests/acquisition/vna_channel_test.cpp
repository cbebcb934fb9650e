/*
 * Checks how VNAChannel averages sweeps, picks a correction, and is saved, loaded, copied and
 * reset. For averaging, Sweep() builds an update, PerformAveraging() merges it into MeasAvg, and
 * the result is compared with At(), so Sweep() and At() must keep the same formula. For
 * persistence, Populate() moves a channel away from its defaults and SavedItems() turns it into a
 * key-value map, so that two channels can be compared through what they save. State that is not
 * saved, such as the averaging cursor, is checked on its own.
 */
#include "vna_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <type_traits>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "application_settings.h"
#include "preferences.h"

// Reads the averaging cursor: the index of the first point that the sweep in progress has not
// averaged yet. It is back at 0 once a sweep is complete.
struct VNAChannelTestPeer {
    static int Cursor(const VNAChannel& c) { return c.m_avgCursor; }
};

namespace {

using Cplx = std::complex<double>;

// Copy() leaves the target's index and factory calibration alone, which a plain member-wise copy
// would overwrite.
static_assert(!std::is_copy_constructible<VNAChannel>::value, "a channel is copied with Copy only");
static_assert(!std::is_copy_assignable<VNAChannel>::value, "a channel is copied with Copy only");

CplxVector Filled(int n, Cplx v) { return CplxVector(n, v); }

// n points, the eight averaged vectors at v (each its own multiple, so a mix-up
// shows), the receivers at r; revPos finished points.
SParametersRaw Sweep(int n, double v, int revPos, double r = 100.0)
{
    SParametersRaw s;
    s.Resize(n);
    CplxVector* averaged[] = {&s.S11, &s.S21, &s.S12, &s.S22, &s.S11HDR, &s.S21HDR, &s.S12HDR, &s.S22HDR};
    // With v = 2, S11 holds (2, -2) and S12, at k = 2, holds (6, -2). With v = 0 all eight vectors
    // are zero, so a mix-up would no longer show.
    for (int k = 0; k < 8; ++k)
        *averaged[k] = Filled(n, Cplx(v * (k + 1), -v));
    CplxVector* receivers[] = {&s.a1Fwd, &s.a2Fwd, &s.b1Fwd, &s.b2Fwd, &s.a1Rev, &s.a2Rev, &s.b1Rev, &s.b2Rev};
    // Receiver k holds (r + k, r): for r = 12 the last one, b2Rev, is (19, 12), which the load
    // test relies on.
    for (int k = 0; k < 8; ++k)
        *receivers[k] = Filled(n, Cplx(r + k, r));
    // Both positions get the same value; a test that needs the forward pass ahead of the reverse
    // one sets fwdPos afterwards.
    s.fwdPos = revPos;
    s.revPos = revPos;
    return s;
}

// The value Sweep() puts into averaged vector k.
Cplx At(double v, int k) { return Cplx(v * (k + 1), -v); }

// The order of this table has to match the one in Sweep(), because k also selects the expected
// value in At().
const CplxVector& Averaged(const SParametersRaw& s, int k)
{
    const CplxVector* v[] = {&s.S11, &s.S21, &s.S12, &s.S22, &s.S11HDR, &s.S21HDR, &s.S12HDR, &s.S22HDR};
    return *v[k];
}

// Same order as the receiver table in Sweep().
const CplxVector& Receiver(const SParametersRaw& s, int k)
{
    const CplxVector* v[] = {&s.a1Fwd, &s.a2Fwd, &s.b1Fwd, &s.b2Fwd, &s.a1Rev, &s.a2Rev, &s.b1Rev, &s.b2Rev};
    return *v[k];
}

// Looks at the eight averaged vectors and not at the receivers. A weight computed from a count of
// 0 would show here as infinity or NaN.
bool AllFinite(const SParametersRaw& s)
{
    for (int k = 0; k < 8; ++k)
        for (const Cplx& c : Averaged(s, k))
            if (!std::isfinite(c.real()) || !std::isfinite(c.imag()))
                return false;
    return true;
}

// Checks the half-open range from..to, so from == to checks nothing. A failed ASSERT leaves this
// helper only; the calling test goes on.
void ExpectAveragedAt(const SParametersRaw& s, int from, int to, double v)
{
    for (int k = 0; k < 8; ++k)
        for (int i = from; i < to; ++i) {
            const Cplx want = At(v, k);
            ASSERT_NEAR(Averaged(s, k)[i].real(), want.real(), 1e-12) << "vector " << k << " point " << i;
            ASSERT_NEAR(Averaged(s, k)[i].imag(), want.imag(), 1e-12) << "vector " << k << " point " << i;
        }
}

class Channel : public ::testing::Test {
protected:
    // The preference lives in an object that all tests share, and the corrections test changes it.
    // Setting it on both sides of a test keeps one test's choice from reaching the next.
    void SetUp() override { Preferences::Get()->UseFactoryCal = true; }
    void TearDown() override { Preferences::Get()->UseFactoryCal = true; }

    static void Prepare(VNAChannel& ch, int points, bool avg, int count)
    {
        ch.Stimulus.SweepPoints = points;
        ch.Stimulus.AvgEnabled = avg;
        ch.Stimulus.AvgCount = count;
        // MeasAvg needs its size beforehand: with averaging on, PerformAveraging() fills the
        // points that exist and does not resize the vectors.
        ch.MeasAvg.Resize(points);
        // Puts the sweep count and the cursor at 0, so the next sweep enters with weight 1.
        ch.ClearAveraging();
    }
};

// --- names and defaults ------------------------------------------------------

TEST_F(Channel, NamesCountFromOne)
{
    // The constructor's index counts from 0, the names from 1.
    const VNAChannel first(0);
    EXPECT_EQ(first.Name(), QStringLiteral("Channel 1"));
    EXPECT_EQ(first.GetShortName(), QStringLiteral("Ch1"));
    const VNAChannel last(7);
    EXPECT_EQ(last.Name(), QStringLiteral("Channel 8"));
    EXPECT_EQ(last.GetShortName(), QStringLiteral("Ch8"));
}

TEST_F(Channel, StartsWithTheDefaults)
{
    const VNAChannel ch(2);
    EXPECT_EQ(ch.index, 2);
    EXPECT_FALSE(ch.Enabled);
    EXPECT_EQ(ch.TriggerMode.GetMode(), VNASweepMode::Continuous);
    EXPECT_TRUE(ch.CalibrationEnabled);
    EXPECT_TRUE(ch.InterpolationEnabled);
    EXPECT_FALSE(ch.TimeGateCouplingEnabled);
    EXPECT_FALSE(ch.IsImportedS2PData);
    // LoadDefaults() is held to these same values further down, except that it keeps the segment
    // list.
    EXPECT_EQ(ch.Stimulus, VNAStimulus());
    EXPECT_FALSE(ch.calibration.loaded);
    EXPECT_FALSE(ch.factoryCalibration.loaded);
    EXPECT_FALSE(ch.portExtension.Enabled);
    EXPECT_FALSE(ch.deembedding.Enabled());
    EXPECT_FALSE(ch.embedding.Enabled());
    EXPECT_EQ(ch.AvgCurrent, 0);
    EXPECT_EQ(VNAChannelTestPeer::Cursor(ch), 0);
    EXPECT_EQ(ch.VelocityFactor, 1.0);
    EXPECT_EQ(ch.MeasAvg.Size(), 0);
}

// --- averaging -----------------------------------------------------------------

TEST_F(Channel, FirstSweepsFormTheirMeanThenAnExponentialAverage)
{
    VNAChannel ch(0);
    const int n = 5;
    Prepare(ch, n, true, 4);
    ch.MeasAvg = Sweep(n, 50.0, 0); // stale data: the first sweep replaces it

    const double values[] = {1, 2, 3, 6, 7, 7, -1};
    double expected = 0.0;
    int sweeps = 0;
    for (double v : values) {
        ++sweeps;
        // The weight is 1 / min(AvgCount, sweeps so far): 1, 1/2, 1/3, 1/4 and then 1/4 for each
        // later sweep. The first four results are therefore 1, 1.5, 2 and 3, and the sixth is 0.25
        // x 7 + 0.75 x 4 = 4.75.
        const double w = 1.0 / std::min(4, sweeps);
        expected = w * v + (1.0 - w) * expected;
        ch.PerformAveraging(Sweep(n, v, n));
        SCOPED_TRACE(v);
        ExpectAveragedAt(ch.MeasAvg, 0, n, expected);
        EXPECT_EQ(ch.AvgCurrent, std::min(4, sweeps));
        // Each update here is a whole sweep, so no point is left open between calls.
        EXPECT_EQ(VNAChannelTestPeer::Cursor(ch), 0);
        if (sweeps == 4) {
            EXPECT_NEAR(expected, 3.0, 1e-12); // the mean of 1, 2, 3, 6
        } else if (sweeps == 5) {
            EXPECT_NEAR(expected, 4.0, 1e-12); // 3 x 0.75 + 7 x 0.25
        }
    }

    // A restart lets the next sweep in with weight 1; the data stay until then.
    ch.ClearAveraging();
    EXPECT_EQ(ch.AvgCurrent, 0);
    ExpectAveragedAt(ch.MeasAvg, 0, n, expected);
    ch.PerformAveraging(Sweep(n, 9.0, n));
    ExpectAveragedAt(ch.MeasAvg, 0, n, 9.0);
}

TEST_F(Channel, PartialUpdatesAverageEachPointOnceAndCountOneSweep)
{
    VNAChannel ch(0);
    const int n = 201;
    Prepare(ch, n, true, 4);
    ch.PerformAveraging(Sweep(n, 1.0, n));
    ASSERT_EQ(ch.AvgCurrent, 1);

    QStringList log;
    // The message handler is a plain function pointer, so the lambda cannot capture log and
    // reaches it through a static pointer.
    static QStringList* sink;
    sink = &log;
    // The handler refers to a local list and must be taken out again before this test returns, or
    // later messages would be appended to a destroyed object.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& msg) { sink->append(msg); });

    // The second sweep arrives in three updates; points beyond revPos hold
    // values the update has not finished, which must not be averaged yet.
    for (int end : {70, 150, 201}) {
        SParametersRaw update = Sweep(n, 3.0, end);
        for (int k = 0; k < 8; ++k) {
            // update itself is not const, so writing through the cast reference is allowed.
            CplxVector& v = const_cast<CplxVector&>(Averaged(update, k));
            // A point averaged too early would stand out: (1 + 1e6) / 2 is about 500000, where 1
            // is expected.
            for (int i = end; i < n; ++i)
                v[i] = Cplx(1e6, 1e6);
        }
        // With fwdPos one ahead of revPos the test sees that each position is carried over to its
        // own field.
        update.fwdPos = end + 1;
        ch.PerformAveraging(update);
        SCOPED_TRACE(end);
        // Points 0 to 69 are checked again after the second and third update. Averaging them again
        // would give (2 + 3) / 2 = 2.5 and not 2.
        ExpectAveragedAt(ch.MeasAvg, 0, end, 2.0); // (1 + 3) / 2, once
        ExpectAveragedAt(ch.MeasAvg, end, n, 1.0);
        EXPECT_EQ(ch.MeasAvg.revPos.load(), end);
        EXPECT_EQ(ch.MeasAvg.fwdPos.load(), end + 1);
        // The sweep counts only when its last point is in: AvgCurrent goes from 1 to 2 at end =
        // 201, and the cursor returns to 0 at the same moment.
        EXPECT_EQ(ch.AvgCurrent, end == n ? 2 : 1);
        EXPECT_EQ(VNAChannelTestPeer::Cursor(ch), end == n ? 0 : end);
    }
    // Failed comparisons in ExpectAveragedAt() return from that helper only, so the handler is
    // restored after them too.
    qInstallMessageHandler(previous);
    // The debug lines come once, at the sweep's first update.
    EXPECT_EQ(log, (QStringList{"Avg: 1 / 4", "Frac: 0.5"}));
}

TEST_F(Channel, AveragingOffCopiesTheUpdateAveragingOnKeepsTheReceivers)
{
    VNAChannel ch(0);
    const int n = 4;
    Prepare(ch, n, false, 4);
    SParametersRaw update = Sweep(n, 2.0, 3, 7.0);
    update.fwdPos = 4;
    ch.PerformAveraging(update);
    // With averaging off the vectors are copied whole, including point 3, which lies beyond revPos
    // = 3, and no sweep is counted.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(Averaged(ch.MeasAvg, k), Averaged(update, k)) << k;
        EXPECT_EQ(Receiver(ch.MeasAvg, k), Receiver(update, k)) << k;
    }
    EXPECT_EQ(ch.MeasAvg.fwdPos.load(), 4);
    EXPECT_EQ(ch.MeasAvg.revPos.load(), 3);
    EXPECT_EQ(ch.AvgCurrent, 0);

    // AvgCurrent is still 0 at this point, so the first averaged sweep has weight 1 and replaces
    // the copied values.
    ch.Stimulus.AvgEnabled = true;
    ch.PerformAveraging(Sweep(n, 5.0, n, 300.0));
    ExpectAveragedAt(ch.MeasAvg, 0, n, 5.0);
    // The averaged sweep carried receivers at 300, yet MeasAvg still holds those at 7 from the
    // copied update.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Receiver(ch.MeasAvg, k), Receiver(update, k)) << k;
}

TEST_F(Channel, CountsBelowOneFromAFileGiveFiniteData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.ini");
    {
        VNAChannel src(0);
        src.Stimulus.AvgEnabled = true;
        src.Stimulus.AvgCount = 0;
        src.Stimulus.SweepPoints = 3;
        // A state file can hold an AvgCurrent and an AvgCount that no measurement produces; this
        // one brings in -1 and 0.
        src.AvgCurrent = -1;
        ApplicationSettings s(path);
        src.Save(s);
    }
    for (int count : {0, -5}) {
        VNAChannel ch(0);
        {
            ApplicationSettings s(path);
            ch.Load(s);
        }
        // Replaces whatever count Load() has set, so that 0 and -5 both reach PerformAveraging().
        ch.Stimulus.AvgCount = count;
        // Load() passes the negative sweep count on unchanged, so it is PerformAveraging() that
        // has to cope with it.
        ASSERT_EQ(ch.AvgCurrent, -1);
        ch.MeasAvg.Resize(3);
        for (double v : {1.0, 2.0, 4.0}) {
            ch.PerformAveraging(Sweep(3, v, 3));
            ASSERT_TRUE(AllFinite(ch.MeasAvg)) << count << " " << v;
            // A count below 1 averages like a count of 1: the latest sweep.
            ExpectAveragedAt(ch.MeasAvg, 0, 3, v);
        }
        // Three sweeps went in, but the count stops at 1, as it would for AvgCount = 1.
        EXPECT_EQ(ch.AvgCurrent, 1);
    }
}

TEST_F(Channel, UpdatesOfOtherLengthsStayInBounds)
{
    VNAChannel ch(0);
    Prepare(ch, 10, true, 2);
    ch.MeasAvg.Resize(5);
    // Longer than MeasAvg, complete for the stimulus.
    ch.PerformAveraging(Sweep(10, 4.0, 10));
    EXPECT_EQ(ch.MeasAvg.Size(), 5);
    ExpectAveragedAt(ch.MeasAvg, 0, 5, 4.0);
    // Whether a sweep is complete depends on the 10 points of the stimulus, not on the 5 points
    // that could be stored.
    EXPECT_EQ(ch.AvgCurrent, 1);

    // Shorter than its own revPos.
    SParametersRaw shortUpdate = Sweep(3, 8.0, 10);
    ch.PerformAveraging(shortUpdate);
    // This is the second sweep, so its weight is 1/2 and the three points it has become (4 + 8) /
    // 2 = 6. Points 3 and 4 have no new value and stay at 4.
    ExpectAveragedAt(ch.MeasAvg, 0, 3, 6.0);
    ExpectAveragedAt(ch.MeasAvg, 3, 5, 4.0);

    // Vectors of one update with different lengths, and an empty MeasAvg.
    SParametersRaw ragged = Sweep(10, 1.0, 10);
    ragged.S21HDR.resize(2);
    ragged.S12.clear();
    ch.PerformAveraging(ragged);
    // An empty vector in the update must not shrink the target vector.
    EXPECT_EQ(ch.MeasAvg.S12.size(), 5);
    ch.MeasAvg.Clear();
    ch.PerformAveraging(Sweep(10, 1.0, 10));
    EXPECT_EQ(ch.MeasAvg.Size(), 0);

    // Positions that no sweep gives.
    ch.MeasAvg.Resize(10);
    ch.ClearAveraging();
    // A negative position must not become a start index. The update that follows begins at point 0
    // and brings the first five points in at weight 1.
    ch.PerformAveraging(Sweep(10, 1.0, -3));
    ch.PerformAveraging(Sweep(10, 1.0, 5));
    ExpectAveragedAt(ch.MeasAvg, 0, 5, 1.0);
    EXPECT_TRUE(AllFinite(ch.MeasAvg));
}

TEST_F(Channel, ClearAveragingWhileTheMeasurementThreadAverages)
{
    VNAChannel ch(0);
    const int n = 64;
    Prepare(ch, n, true, 8);
    std::atomic<bool> done{false};
    std::thread meas([&] {
        const SParametersRaw half = Sweep(n, 2.0, n / 2);
        const SParametersRaw full = Sweep(n, 2.0, n);
        for (int i = 0; i < 2000; ++i) {
            // The first update leaves the cursor at 32 and the second completes the sweep, so a
            // clear from the other thread can fall inside a sweep as well as between two.
            ch.PerformAveraging(half);
            ch.PerformAveraging(full);
        }
        done = true;
    });
    int clears = 0;
    while (!done) {
        ch.ClearAveraging();
        ++clears;
        std::this_thread::yield();
    }
    meas.join();
    EXPECT_GT(clears, 0);
    // The averaging thread has ended at join(); MeasAvg and AvgCurrent are still read under the
    // mutex that goes with them.
    MutexLocker lock(ch.avgMutex);
    EXPECT_TRUE(AllFinite(ch.MeasAvg));
    EXPECT_GE(ch.AvgCurrent, 0);
    // Wherever a clear falls between two updates, the count has to stay between 0 and AvgCount =
    // 8.
    EXPECT_LE(ch.AvgCurrent, 8);
}

// --- corrections -----------------------------------------------------------

// A loaded SOL record for port 1 whose correction divides S11 by gain.
VNACalibration OnePort(int n, double gain, bool valid, bool interpolating)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOL, 0);
    cal.stimulus.SweepPoints = n;
    cal.loaded = true;
    // Both flags are set directly, so a test can combine them freely without finding a stimulus
    // that leads to that state.
    cal.valid = valid;
    cal.interpolating = interpolating;
    // With the first two terms at zero only the third one acts, which reduces the correction to
    // that division.
    cal.OnePortErrTerms[0] = Filled(n, 0.0);
    cal.OnePortErrTerms[1] = Filled(n, 0.0);
    cal.OnePortErrTerms[2] = Filled(n, gain);
    for (int k = 0; k < VNACalibration::OnePortSteps; ++k)
        cal.OnePortStdMap[k].AddStd(k + 1, 40e6, 40e9);
    return cal;
}

// Tells which record corrected the sweep. The test recognises it by the gain: 2 for the user
// record, 4 for the factory record, none for raw data.
enum class Outcome { User, Factory, Raw };

// The user record is used if it is enabled, valid and, when it interpolates, allowed to do so.
// Otherwise the factory record is used if the preference is on and the record is valid. Otherwise
// the data pass through raw.
TEST_F(Channel, CorrectionsChooseUserFactoryOrRaw)
{
    // The last two columns speak of the user record only. In User rows exactly one of them is
    // true; in Factory and Raw rows both are false, even though the factory record is marked as
    // interpolating.
    const struct Row {
        bool calEnabled, userValid, userInterp, interpEnabled, useFactory, factoryValid;
        Outcome outcome;
        bool fully, interpolating;
    } rows[] = {
        // calEn  uValid uInterp interpEn useFac facValid
        {true, true, false, true, true, true, Outcome::User, true, false},
        {true, true, false, false, false, false, Outcome::User, true, false},
        {true, true, true, true, true, true, Outcome::User, false, true},
        {true, true, true, true, false, false, Outcome::User, false, true},
        // Interpolating but not allowed: the factory calibration, or raw data.
        {true, true, true, false, true, true, Outcome::Factory, false, false},
        {true, true, true, false, false, true, Outcome::Raw, false, false},
        // Switched off by the operator.
        {false, true, false, true, true, true, Outcome::Factory, false, false},
        {false, true, true, true, true, true, Outcome::Factory, false, false},
        {false, true, false, true, false, true, Outcome::Raw, false, false},
        // Not valid for the stimulus.
        {true, false, false, true, true, true, Outcome::Factory, false, false},
        {true, false, false, true, false, true, Outcome::Raw, false, false},
        // The factory record that cannot serve passes raw data through.
        {true, false, false, true, true, false, Outcome::Raw, false, false},
        {false, false, false, false, true, false, Outcome::Raw, false, false},
    };
    const int n = 3;
    SParametersRaw raw = Sweep(n, 0.0, n);
    raw.S11 = Filled(n, Cplx(8.0, 4.0));
    // A one-port correction returns S21 as 0, so a nonzero raw S21 shows whether any correction
    // ran.
    raw.S21 = Filled(n, Cplx(1.0, 0.5));

    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(i++);
        VNAChannel ch(0);
        ch.CalibrationEnabled = r.calEnabled;
        ch.InterpolationEnabled = r.interpEnabled;
        ch.calibration = OnePort(n, 2.0, r.userValid, r.userInterp);
        // The factory branch allows interpolation whatever the channel says.
        ch.factoryCalibration = OnePort(n, 4.0, r.factoryValid, true);
        // TearDown() puts the preference back, also when an ASSERT ends the test early.
        Preferences::Get()->UseFactoryCal = r.useFactory;

        const SParameters out = ch.ApplyCorrections(raw);
        ASSERT_EQ(out.Size(), n);
        Cplx s11, s21;
        // 8 + 4i over 2 is 4 + 2i, and over 4 it is 2 + i. These values are exact in binary, so
        // they are compared without a tolerance.
        switch (r.outcome) {
        case Outcome::User: s11 = Cplx(4.0, 2.0); s21 = 0.0; break;
        case Outcome::Factory: s11 = Cplx(2.0, 1.0); s21 = 0.0; break;
        case Outcome::Raw: s11 = Cplx(8.0, 4.0); s21 = Cplx(1.0, 0.5); break;
        }
        EXPECT_EQ(out.S11[1], s11);
        EXPECT_EQ(out.S21[1], s21);
        EXPECT_EQ(ch.IsFullyCorrected(), r.fully);
        EXPECT_EQ(ch.IsInterpolating(), r.interpolating);
    }
}

// --- persistence, copy, defaults --------------------------------------------

// A channel with every saved item away from its default.
void Populate(VNAChannel& ch, double seed)
{
    const int n = 4;
    ch.Enabled = true;
    ch.TriggerMode.SetMode(VNASweepMode::Single);
    ch.CalibrationEnabled = false;
    ch.InterpolationEnabled = false;
    ch.TimeGateCouplingEnabled = true;
    ch.IsImportedS2PData = true;
    // The seed shifts the start frequency and the data, so channels filled with different seeds
    // differ.
    ch.Stimulus.StartFreq = 1e9 + seed;
    ch.Stimulus.StopFreq = 2e9;
    ch.Stimulus.SweepPoints = n;
    ch.Stimulus.IFBW = 1e3;
    ch.Stimulus.AvgEnabled = true;
    ch.Stimulus.AvgCount = 7;
    ch.Stimulus.SweepType = VNASweepTypeSegment;
    ch.Stimulus.Segments = {VNASweepSegment{1e9, 2e9, 3}, VNASweepSegment{3e9, 4e9, 5}};
    // The four data sets get offsets of 0.1 to 0.4, so a set stored under another one's key shows
    // up as a difference.
    ch.MeasRaw = Sweep(n, seed + 0.1, n, 11.0);
    ch.MeasAvg = Sweep(n, seed + 0.2, n, 12.0);
    ch.MeasCal = Sweep(n, seed + 0.3, n).ToSParam();
    ch.MeasWork = Sweep(n, seed + 0.4, n).ToSParam();

    ch.calibration = OnePort(n, 2.0, true, false);
    // OnePort() sets only the number of points; the record takes over the channel's complete
    // stimulus here, segments included.
    ch.calibration.stimulus = ch.Stimulus;
    ch.calibration.DateOfCal = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    ch.calibration.Temp = 41.5;
    for (int k = 0; k < VNACalibration::OnePortSteps; ++k)
        ch.calibration.OnePortMS[k] = Filled(n, Cplx(seed + k, 0.25));

    ch.portExtension.Enabled = true;
    ch.portExtension.VelocityFactor = 0.66;
    ch.portExtension.Delay[0] = 1e-9;
    ch.portExtension.Delay[1] = 2e-9;
    ch.portExtension.IncludePoint1[1] = true;
    ch.portExtension.LossPoint2[0] = 0.5;
    ch.portExtension.LossDC = 0.125;

    SParameters net;
    net.Resize(2);
    net.S21 = Filled(2, Cplx(0.9, 0.1));
    net.S12 = net.S21;
    ch.deembedding.SetEnabled(true);
    // De-embedding gets a network on port 1 and embedding one on port 2, with different names and
    // frequencies. Swapped ports or swapped objects would be noticed.
    ch.deembedding.LoadP1("fixture_a.s2p", {1e9, 2e9}, net);
    ch.embedding.LoadP2("fixture_b.s2p", {1.5e9, 3e9}, net);

    // Below AvgCount = 7, so the channel looks as if its averaging were still building up.
    ch.AvgCurrent = 5;
    ch.VelocityFactor = 0.7;
}

// Every key and value of a saved channel.
QMap<QString, QVariant> SavedItems(const VNAChannel& ch, const QString& path)
{
    // Keys left in an old file would survive a new save and be taken for items of this channel.
    QFile::remove(path);
    {
        // The block ends the settings object before the file is opened a second time for reading.
        ApplicationSettings s(path);
        ch.Save(s);
    }
    QSettings file(path, QSettings::IniFormat);
    QMap<QString, QVariant> items;
    for (const QString& key : file.allKeys())
        items.insert(key, file.value(key));
    return items;
}

// Names the keys whose values differ or that only one side has.
::testing::AssertionResult SameItems(const QMap<QString, QVariant>& a, const QMap<QString, QVariant>& b)
{
    QStringList diff;
    // The union of both key lists finds items that either side lacks; shared keys occur twice in
    // it until the duplicates go.
    QStringList keys = a.keys() + b.keys();
    keys.removeDuplicates();
    for (const QString& k : keys)
        if (!a.contains(k) || !b.contains(k) || a.value(k) != b.value(k))
            diff << k;
    if (diff.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differing keys: " << diff.join(", ").toStdString();
}

TEST_F(Channel, SavesAndLoadsEveryItem)
{
    QTemporaryDir dir;
    VNAChannel src(1);
    Populate(src, 0.5);
    const QMap<QString, QVariant> saved = SavedItems(src, dir.filePath("a.ini"));
    EXPECT_TRUE(saved.value("Channel/CalibrationLoaded").toBool());
    EXPECT_TRUE(saved.contains("Channel/Calibration/Version"));
    EXPECT_TRUE(saved.contains("Channel/Stimulus/SweepPoints"));
    EXPECT_TRUE(saved.contains("Channel/MeasAvg/b2Rev"));
    EXPECT_TRUE(saved.contains("Channel/MeasCal/S22"));
    EXPECT_TRUE(saved.contains("Channel/PortExtension/LossDC"));
    EXPECT_TRUE(saved.contains("Channel/Deembedding/Port1FileName"));
    EXPECT_TRUE(saved.contains("Channel/Embedding/Port2FileName"));
    // The mode is stored as a number, 1 for Single. Another numbering would change the meaning of
    // files already saved.
    EXPECT_EQ(saved.value("Channel/TriggerMode").toInt(), 1);
    EXPECT_EQ(saved.value("Channel/AvgCurrent").toInt(), 5);
    EXPECT_EQ(saved.value("Channel/VelocityFactor").toDouble(), 0.7);

    VNAChannel dst(6);
    {
        ApplicationSettings s(dir.filePath("a.ini"));
        dst.Load(s);
    }
    // Saving the loaded channel gives the same items, data at single precision.
    EXPECT_TRUE(SameItems(SavedItems(dst, dir.filePath("b.ini")), saved));

    // The index is not taken from the file: src had 1, and dst keeps its 6.
    EXPECT_EQ(dst.index, 6);
    EXPECT_EQ(dst.TriggerMode.GetMode(), VNASweepMode::Single);
    EXPECT_EQ(dst.Stimulus, src.Stimulus);
    EXPECT_TRUE(dst.calibration.loaded);
    EXPECT_EQ(dst.calibration.DateOfCal, src.calibration.DateOfCal);
    // 0.5 + 2 = 2.5 and 0.25 are exact in single precision, so the round trip returns them
    // unchanged.
    EXPECT_EQ(dst.calibration.OnePortMS[2][3], Cplx(2.5, 0.25));
    EXPECT_EQ(dst.MeasAvg.b2Rev[0], Cplx(19.0, 12.0));
    EXPECT_TRUE(dst.deembedding.P1Loaded());
    EXPECT_EQ(dst.embedding.P2FileName(), QStringLiteral("fixture_b.s2p"));
    EXPECT_EQ(dst.portExtension.LossDC, 0.125);
    EXPECT_EQ(dst.AvgCurrent, 5);
    EXPECT_EQ(dst.VelocityFactor, 0.7);
    // Neither the factory calibration nor the working set is part of the state.
    EXPECT_FALSE(dst.factoryCalibration.loaded);
    EXPECT_EQ(dst.MeasWork.Size(), 0);
}

TEST_F(Channel, LoadWithoutCalibrationKeepsItsDataNotLoaded)
{
    QTemporaryDir dir;
    VNAChannel src(0);
    Populate(src, 0.5);
    src.calibration.loaded = false;
    const QMap<QString, QVariant> saved = SavedItems(src, dir.filePath("a.ini"));
    // The default of true makes an absent key fail here; only a stored false passes.
    EXPECT_FALSE(saved.value("Channel/CalibrationLoaded", true).toBool());
    EXPECT_FALSE(saved.contains("Channel/Calibration/Version"));

    VNAChannel dst(0);
    // dst starts with a valid, interpolating record of its own. This shows what Load() leaves in
    // place (name, temperature, error terms) and what it clears (loaded, valid).
    dst.calibration = OnePort(4, 3.0, true, true);
    dst.calibration.name = QStringLiteral("kept");
    dst.calibration.Temp = 33.0;
    {
        ApplicationSettings s(dir.filePath("a.ini"));
        dst.Load(s);
    }
    EXPECT_FALSE(dst.calibration.loaded);
    EXPECT_EQ(dst.calibration.name, QStringLiteral("kept"));
    EXPECT_EQ(dst.calibration.Temp, 33.0);
    EXPECT_EQ(dst.calibration.OnePortErrTerms[2], Filled(4, 3.0));
    // An unloaded record no longer corrects, also before the next rebuild.
    EXPECT_FALSE(dst.calibration.valid);
    EXPECT_FALSE(dst.IsFullyCorrected());
    EXPECT_FALSE(dst.IsInterpolating());

    // Absent keys keep what the channel has.
    VNAChannel keep(0);
    Populate(keep, 0.25);
    {
        // No file of this name has been written, so every key is absent.
        ApplicationSettings s(dir.filePath("empty.ini"));
        keep.Load(s);
    }
    EXPECT_EQ(keep.AvgCurrent, 5);
    EXPECT_EQ(keep.TriggerMode.GetMode(), VNASweepMode::Single);
}

TEST_F(Channel, CopyTakesEverythingButIndexAndFactoryCalibration)
{
    QTemporaryDir dir;
    VNAChannel src(0);
    Populate(src, 0.5);
    src.factoryCalibration = OnePort(4, 5.0, true, false);
    src.PerformAveraging(Sweep(4, 1.0, 2)); // a sweep in progress: cursor 2

    VNAChannel dst(3);
    // The gain of 9 and the name differ from the source's record with gain 5, so a factory record
    // copied by mistake would show.
    dst.factoryCalibration = OnePort(4, 9.0, true, false);
    dst.factoryCalibration.name = QStringLiteral("own");
    dst.Copy(src);

    EXPECT_EQ(dst.index, 3);
    EXPECT_EQ(dst.factoryCalibration.name, QStringLiteral("own"));
    EXPECT_EQ(dst.factoryCalibration.OnePortErrTerms[2], Filled(4, 9.0));
    // This covers the saved items at the precision of the file. The lines below add what a save
    // does not show: the working set, full-precision data, the cursor and the valid flag.
    EXPECT_TRUE(SameItems(SavedItems(dst, dir.filePath("b.ini")), SavedItems(src, dir.filePath("a.ini"))));
    EXPECT_EQ(dst.Stimulus.Segments.size(), 2);
    EXPECT_EQ(dst.Stimulus.Segments[1].Points, 5);
    EXPECT_EQ(dst.MeasWork.S22, src.MeasWork.S22);
    EXPECT_EQ(dst.MeasAvg.S11, src.MeasAvg.S11); // full precision
    EXPECT_EQ(dst.MeasAvg.revPos.load(), 2);
    EXPECT_EQ(VNAChannelTestPeer::Cursor(dst), 2);
    EXPECT_EQ(dst.calibration.valid, src.calibration.valid);
    EXPECT_EQ(dst.calibration.OnePortErrTerms[2], src.calibration.OnePortErrTerms[2]);
    EXPECT_EQ(dst.portExtension.Delay[1], 2e-9);
    EXPECT_EQ(dst.deembedding.P1FileName(), QStringLiteral("fixture_a.s2p"));

    // The copy is independent of its source.
    src.Stimulus.Segments.clear();
    src.MeasAvg.S11[0] = 0.0;
    EXPECT_EQ(dst.Stimulus.Segments.size(), 2);
    // The source's first value is now 0; a buffer shared by the two channels would show that 0
    // here.
    EXPECT_NE(dst.MeasAvg.S11[0], Cplx(0.0));
}

TEST_F(Channel, LoadDefaultsKeepsIndexFactoryCalibrationDataAndSegments)
{
    VNAChannel ch(4);
    Populate(ch, 0.5);
    ch.factoryCalibration = OnePort(4, 5.0, true, false);
    // Leaves a sweep in progress with the cursor at 2, so the 0 expected below proves a reset.
    ch.PerformAveraging(Sweep(4, 1.0, 2));
    const CplxVector raw = ch.MeasRaw.S11, avg = ch.MeasAvg.S11, cal = ch.MeasCal.S11, work = ch.MeasWork.S11;
    const CplxVector measured = ch.calibration.OnePortMS[1];

    ch.LoadDefaults();

    EXPECT_EQ(ch.index, 4);
    EXPECT_TRUE(ch.factoryCalibration.valid);
    EXPECT_EQ(ch.factoryCalibration.OnePortErrTerms[2], Filled(4, 5.0));
    EXPECT_EQ(ch.MeasRaw.S11, raw);
    EXPECT_EQ(ch.MeasAvg.S11, avg);
    EXPECT_EQ(ch.MeasCal.S11, cal);
    EXPECT_EQ(ch.MeasWork.S11, work);
    EXPECT_EQ(ch.Stimulus.Segments.size(), 2);

    EXPECT_FALSE(ch.Enabled);
    EXPECT_EQ(ch.TriggerMode.GetMode(), VNASweepMode::Continuous);
    EXPECT_TRUE(ch.CalibrationEnabled);
    EXPECT_TRUE(ch.InterpolationEnabled);
    EXPECT_FALSE(ch.TimeGateCouplingEnabled);
    EXPECT_FALSE(ch.IsImportedS2PData);
    // A default stimulus given the channel's own segments: every other stimulus setting has to be
    // back at its default.
    VNAStimulus defaults;
    defaults.Segments = ch.Stimulus.Segments;
    EXPECT_EQ(ch.Stimulus, defaults);
    // The record stays with its measured standards, but with loaded and valid cleared it no longer
    // corrects.
    EXPECT_FALSE(ch.calibration.loaded);
    EXPECT_FALSE(ch.calibration.valid);
    EXPECT_EQ(ch.calibration.OnePortMS[1], measured);
    EXPECT_EQ(ch.AvgCurrent, 0);
    EXPECT_EQ(VNAChannelTestPeer::Cursor(ch), 0);
    EXPECT_EQ(ch.VelocityFactor, 1.0);
    EXPECT_FALSE(ch.portExtension.Enabled);
    EXPECT_EQ(ch.portExtension.Delay[0], 0.0);
    EXPECT_FALSE(ch.deembedding.Enabled());
    EXPECT_FALSE(ch.deembedding.P1Loaded());
    EXPECT_FALSE(ch.embedding.P2Loaded());
}

} // namespace
