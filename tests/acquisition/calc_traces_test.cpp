// The per-sweep trace computation, without an instrument: the channels'
// averaged or imported data are set directly.
#include "acquisition_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <thread>

#include <QThread>

#include "cal_synthetic.h"
#include "error_queue.h"
#include "mutex_locker.h"
#include "spin_event_loop.h"
#include "time_domain.h"
#include "trace_stages.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// The error queue is reached through static calls, so it outlives a single test. Clearing it on
// both sides keeps a test that expects an exact error count independent of the tests run before
// it, and leaves nothing behind for the next one.
class CalcTracesTest : public ::testing::Test {
protected:
    void SetUp() override { SysErr::ClearErrors(); }
    void TearDown() override { SysErr::ClearErrors(); }

    // The trace is created inside core, which keeps it in core.traces; the returned pointer is for
    // setting it up and reading results. A test that deletes a trace itself must also take it out
    // of that list.
    VNATrace* AddTrace(int channel, VNATraceMeas meas, VNATraceFormat format)
    {
        int index = -1;
        VNATrace* t = core.InternalCreateTrace(index);
        t->SetChannel(channel);
        t->SetMeas(meas);
        t->SetFormat(format);
        return t;
    }

    // Channel data taken as they stand (no corrections): every parameter at
    // value(f) on the grid of stim.
    void Import(int channel, const VNAStimulus& stim, const std::function<cplx(double)>& value)
    {
        VNAChannel* ch = core.channels[channel];
        ch->Stimulus = stim;
        // The flag makes CalcTraces start from MeasCal instead of correcting MeasAvg, so a test
        // knows the exact input of the later stages.
        ch->IsImportedS2PData = true;
        ch->MeasCal.Resize(stim.SweepPoints);
        for (int k = 0; k < stim.SweepPoints; ++k) {
            // Point k is computed from the start and the step, not accumulated, so tests can
            // rebuild the same frequency from k alone. With 1 to 2 GHz and 11 points, k = 7 gives
            // 1.7 GHz.
            const cplx v = value(stim.StartFreq + k * stim.StepSize());
            ch->MeasCal.S11[k] = ch->MeasCal.S21[k] = ch->MeasCal.S12[k] = ch->MeasCal.S22[k] = v;
        }
    }

    AcquisitionCore core;
};

// Cascade of a port-1 fixture f and the device d (independent of the model's
// cascade code).
SParamPoint Cascade(const SParamPoint& f, const SParamPoint& d)
{
    // The wave bouncing between the fixture's output and the device's input forms a geometric
    // series, whose sum is 1 / (1 - f.S22 * d.S11). All four results contain it. The braces below
    // fill SParamPoint in the order S11, S21, S12, S22, so the transmission terms come second and
    // third.
    const cplx den = 1.0 - f.S22 * d.S11;
    return {f.S11 + f.S12 * f.S21 * d.S11 / den, f.S21 * d.S21 / den, d.S12 * f.S12 / den,
            d.S22 + d.S21 * d.S12 * f.S22 / den};
}

// All four parameters differ, S21 and S12 included, so a mix-up of ports or directions along the
// way changes the result. Phases are in radians per GHz: S21 at 2 GHz has magnitude 0.6 and phase
// -2.4.
SParamPoint Device(double f)
{
    const double g = f / 1e9;
    return {std::polar(0.3, 0.7 * g), std::polar(0.6, -1.2 * g), std::polar(0.55, -1.1 * g),
            std::polar(0.25, 0.4 + 0.3 * g)};
}

// Transmission is the same both ways, but the two reflections differ, so removing the fixture the
// wrong way round would not give back the device.
SParamPoint Fixture(double f)
{
    const double g = f / 1e9;
    return {cplx(0.05, 0.02), std::polar(0.9, -0.5 * g), std::polar(0.9, -0.5 * g), cplx(-0.03, 0.04)};
}

// Builds the raw data from the device outwards and expects CalcTraces to undo the layers from the
// outside in: error boxes, then line delays, then the fixture at port 1. The layers do not commute
// in general, so a changed order shows up as a wrong device.
TEST_F(CalcTracesTest, CalibrationPortExtensionAndDeembeddingRecoverTheDevice)
{
    const VNAStimulus stim = synth::Linear(1e9, 3e9, 21);
    const double delay1 = 0.3e-9, delay2 = 0.45e-9;
    const synth::Boxes boxes;
    // Analyzer, box, matched line, fixture, device, matched line, box.
    const synth::Device seen = [&](double f) {
        SParamPoint s = Cascade(Fixture(f), Device(f));
        const double w = 2.0 * kPi * f;
        // A reflection runs along its port's line twice, a transmission once along each line. At 1
        // GHz the 0.3 ns line turns the phase by 0.6 pi one way, so S11 turns by 1.2 pi.
        s.S11 *= std::polar(1.0, -2.0 * w * delay1);
        s.S22 *= std::polar(1.0, -2.0 * w * delay2);
        s.S21 *= std::polar(1.0, -w * (delay1 + delay2));
        s.S12 *= std::polar(1.0, -w * (delay1 + delay2));
        return s;
    };

    VNAChannel* ch = core.channels[0];
    ch->Stimulus = stim;
    // The calibration is recorded on the same grid as the measurement, so no resampling error
    // enters the 1e-9 tolerance used below. The corrections have to be built before CalcTraces can
    // apply them.
    ch->calibration = synth::TwoPortRecord(VNACalTypeSOLT, boxes, stim);
    ch->calibration.BuildCorrections(stim);
    // Raw data goes into MeasAvg, not into MeasCal as in Import, because here the correction
    // itself is under test.
    ch->MeasAvg = synth::RawOf(boxes, stim, seen);
    ch->portExtension.Enabled = true;
    ch->portExtension.Delay[0] = delay1;
    ch->portExtension.Delay[1] = delay2;
    const QVector<double> freqs = stim.GetFreqVector();
    SParameters fixture;
    fixture.Resize(freqs.size());
    for (int k = 0; k < freqs.size(); ++k) {
        const SParamPoint p = Fixture(freqs[k]);
        fixture.S11[k] = p.S11;
        fixture.S21[k] = p.S21;
        fixture.S12[k] = p.S12;
        fixture.S22[k] = p.S22;
    }
    ch->deembedding.LoadP1(QStringLiteral("fixture"), freqs, fixture);
    ch->deembedding.SetEnabled(true);

    // The pointer to member picks the parameter of SParamPoint that belongs to the trace's
    // measurement, so one loop can check all four.
    struct Row {
        VNATraceMeas meas;
        cplx SParamPoint::*part;
    };
    const Row rows[] = {{VNATraceMeasS11, &SParamPoint::S11},
                        {VNATraceMeasS21, &SParamPoint::S21},
                        {VNATraceMeasS12, &SParamPoint::S12},
                        {VNATraceMeasS22, &SParamPoint::S22}};
    // A trace holds one real value per point, so each complex parameter is observed through two
    // traces, one for the real and one for the imaginary part.
    QVector<QPair<VNATrace*, VNATrace*>> traces;
    for (const Row& row : rows) {
        VNATrace* re = AddTrace(0, row.meas, VNATraceFormatReal);
        traces.append(qMakePair(re, AddTrace(0, row.meas, VNATraceFormatImag)));
    }
    core.CalcTraces(0);

    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(VNATraceMeasToStr(rows[r].meas));
        const VNATrace* re = traces[r].first;
        const VNATrace* im = traces[r].second;
        // The sizes are asserted, not just expected, because the loop below indexes both arrays up
        // to the number of frequencies.
        ASSERT_EQ(re->y.size(), freqs.size());
        ASSERT_EQ(im->y.size(), freqs.size());
        for (int k = 0; k < freqs.size(); ++k) {
            const cplx expected = Device(freqs[k]).*rows[r].part;
            EXPECT_DOUBLE_EQ(re->x[k], freqs[k]);
            EXPECT_NEAR(re->y[k], expected.real(), 1e-9) << "point " << k;
            EXPECT_NEAR(im->y[k], expected.imag(), 1e-9) << "point " << k;
        }
    }
}

TEST(TraceStagesTest, LimitTest)
{
    // Points at 1..5 with y = x - 1.
    struct Row {
        const char* name;
        bool testOn;
        VNALimitRange range;
        bool pass;
    };
    const Row rows[] = {
        {"max crossed at the stop point", true, {VNALimitTypeMax, 2, 4, 2.5, 2.5}, false},
        {"max just short of the failing point", true, {VNALimitTypeMax, 2, 3.999, 2.5, 2.5}, true},
        {"max crossed at the start point", true, {VNALimitTypeMax, 4, 5, 2.5, 9}, false},
        {"min equal to the data passes", true, {VNALimitTypeMin, 1, 5, 0, 4}, true},
        {"min above the data inside", true, {VNALimitTypeMin, 1, 5, 0.1, 4.1}, false},
        {"start equal to stop never fails", true, {VNALimitTypeMax, 3, 3, -100, -100}, true},
        {"type off tests nothing", true, {VNALimitTypeOff, 1, 5, -100, -100}, true},
        {"test off", false, {VNALimitTypeMax, 1, 5, -100, -100}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VNATrace t;
        t.x = {1, 2, 3, 4, 5};
        t.y = {0, 1, 2, 3, 4};
        t.LimitTest = row.testOn;
        t.LimitRanges = {row.range};
        // Starting from the opposite verdict proves that RunLimitTest writes the result in every
        // row, also when the test is off or no range applies.
        t.LimitPass = !row.pass;
        RunLimitTest(t);
        EXPECT_EQ(t.LimitPass, row.pass);
    }
}

TEST(TraceStagesTest, LimitLineIsInterpolatedInSinglePrecisionLikeItsDrawing)
{
    // f = 1/3 rounds in single precision; the line at that point is then not
    // the double-precision third of the way.
    VNATrace t;
    t.x = {0, 1, 3};
    const float f = 1.0f / 3.0f;
    // The line runs from 0 at x = 0 to 3 at x = 3. In single precision 1/3 is about 0.33333334, so
    // at x = 1 the line lies near 1.00000003 instead of 1. A test that worked in double precision
    // would reject this y.
    const double line = static_cast<double>(1.0f - f) * 0.0 + static_cast<double>(f) * 3.0;
    t.y = {-1, line, -1};
    t.LimitTest = true;
    t.LimitRanges = {{VNALimitTypeMax, 0, 3, 0, 3}};
    RunLimitTest(t);
    EXPECT_TRUE(t.LimitPass);
    // The next double above the line already fails, so the comparison is strict and the data are
    // not rounded to single precision before it.
    t.y[1] = std::nextafter(line, 10.0);
    RunLimitTest(t);
    EXPECT_FALSE(t.LimitPass);
}

TEST(TraceStagesTest, RippleTest)
{
    // Points at 1..5; the last point (10) never enters a run.
    const VNARippleMeas previous{-7, 7, false};
    struct Row {
        const char* name;
        bool testOn;
        QVector<VNARippleLimitRange> ranges;
        int results; // entries in the result list
        bool pass;
        VNARippleMeas first; // the first row's result afterwards
    };
    // Ripple is the largest minus the smallest y of a run. Over 1 to 5 the run holds 0, 1, 3, 1,
    // giving 3, which passes a limit of 3 and fails 2.9. Over 2 to 3 it holds 1 and 3, and 2
    // exceeds 1.5. A range without points keeps the old extremes but sets pass to true, while an
    // off type or an off test leaves the whole entry alone.
    const Row rows[] = {
        {"whole trace within the ripple", true, {{VNARippleLimitTypeAbsolute, 1, 5, 3}}, 1, true, {0, 3, true}},
        {"whole trace beyond the ripple", true, {{VNARippleLimitTypeMargin, 1, 5, 2.9}}, 1, false, {0, 3, false}},
        {"run ended by leaving the range", true, {{VNARippleLimitTypeAbsolute, 2, 3, 1.5}}, 1, false,
         {1, 3, false}},
        {"no point in range", true, {{VNARippleLimitTypeAbsolute, 6, 7, 0}}, 1, true, {-7, 7, true}},
        {"type off", true, {{VNARippleLimitTypeOff, 1, 5, 0}}, 1, true, previous},
        {"test off keeps the results", false, {{VNARippleLimitTypeAbsolute, 1, 5, 0}}, 1, true, previous},
        {"a row without a result is not tested", true,
         {{VNARippleLimitTypeAbsolute, 6, 7, 0}, {VNARippleLimitTypeAbsolute, 1, 5, 0}}, 1, true, {-7, 7, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VNATrace t;
        t.x = {1, 2, 3, 4, 5};
        t.y = {0, 1, 3, 1, 10};
        t.RippleLimitTest = row.testOn;
        t.RippleLimitRanges = row.ranges;
        // The list of results may be shorter than the list of ranges. In the last row the second
        // range would fail with its limit of 0, but it has no entry and so does not affect
        // RipplePass.
        t.RippleMeas = QVector<VNARippleMeas>(row.results, previous);
        t.RipplePass = !row.pass;
        RunRippleTest(t);
        EXPECT_EQ(t.RipplePass, row.pass);
        EXPECT_EQ(t.RippleMeas[0].min, row.first.min);
        EXPECT_EQ(t.RippleMeas[0].max, row.first.max);
        EXPECT_EQ(t.RippleMeas[0].pass, row.first.pass);
    }
}

// For the constant value 0.5 the results can be worked out by hand: SWR is (1 + 0.5) / (1 - 0.5) =
// 3, and group delay is 0 because the phase never changes. The Smith formats put the real part in
// x and the imaginary part in y. The indices 11 and -1 match no format and must leave both arrays
// empty.
TEST_F(CalcTracesTest, EveryFormatIndex)
{
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 5);
    Import(0, stim, [](double) { return cplx(0.5, 0.0); });
    struct Row {
        int format;
        double y0; // NaN: no output at all
        double x0; // NaN: the frequency
    };
    const double none = std::nan("");
    const Row rows[] = {
        {VNATraceFormatLinMag, 0.5, none},      {VNATraceFormatLogMag, 20 * std::log10(0.5), none},
        {VNATraceFormatPhaseRad, 0, none},      {VNATraceFormatPhaseDeg, 0, none},
        {VNATraceFormatUnwrappedPhase, 0, none}, {VNATraceFormatSWR, 3, none},
        {VNATraceFormatSmithRX, 0, 0.5},        {VNATraceFormatSmithGB, 0, 0.5},
        {VNATraceFormatReal, 0.5, none},        {VNATraceFormatImag, 0, none},
        {VNATraceFormatGroupDelay, 0, none},    {11, none, none},
        {-1, none, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        VNATrace* t = AddTrace(0, VNATraceMeasS21, VNATraceFormatLogMag);
        t->Format = static_cast<VNATraceFormat>(row.format);
        // Later stages cope with an empty y.
        t->LimitTest = t->RippleLimitTest = t->StatsEnabled = true;
        // Any value these formats give lies above -100, so a pass for an unknown format shows that
        // no point was tested.
        t->LimitRanges = {{VNALimitTypeMax, 0, 1e10, -100, -100}};
        t->Markers[0].Enabled = true;
        core.CalcTraces(0);
        if (std::isnan(row.y0)) {
            EXPECT_TRUE(t->x.isEmpty());
            EXPECT_TRUE(t->y.isEmpty());
            EXPECT_TRUE(t->LimitPass);
        } else {
            ASSERT_EQ(t->y.size(), stim.SweepPoints);
            EXPECT_NEAR(t->y[0], row.y0, 1e-12);
            EXPECT_DOUBLE_EQ(t->x[0], std::isnan(row.x0) ? stim.StartFreq : row.x0);
        }
        // The slot is cleared before the trace is deleted; otherwise core would keep a pointer to
        // freed memory and use it in the next round's CalcTraces.
        core.traces.last() = nullptr;
        delete t;
    }
}

// In Smith format x holds the real part, not the frequency, so the marker's F has to come from the
// stimulus grid. The imaginary part is 0.05 at every point, which means y alone could not single
// out point 7 either.
TEST_F(CalcTracesTest, SmithMarkerFollowingTheMaximumKeepsAGridFrequency)
{
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 11);
    // The largest reflection at 1.7 GHz (point 7).
    Import(0, stim, [](double f) { return cplx(0.9 - std::abs(f - 1.7e9) / 1e10, 0.05); });
    for (VNATraceFormat format : {VNATraceFormatSmithRX, VNATraceFormatLogMag}) {
        SCOPED_TRACE(format);
        VNATrace* t = AddTrace(0, VNATraceMeasS11, format);
        t->Markers[0].Enabled = true;
        t->Markers[0].Tracking = VNAMarkerTrackingFunctionMax;
        core.CalcTraces(0);
        EXPECT_EQ(t->Markers[0].Index, 7);
        EXPECT_DOUBLE_EQ(t->Markers[0].F, 1.7e9);
    }
}

TEST_F(CalcTracesTest, DelayAndOffsetsFollowTheLinearGrid)
{
    const VNAStimulus stim = synth::Linear(1e9, 3e9, 9);
    Import(0, stim, [](double f) { return std::polar(0.5, f / 1e10); });
    const double delay = 0.37e-9, phase = 30.0, mag = 6.0, slope = 1.5;
    // Offset and slope are in dB and dB per GHz, the phase offset in degrees. At 1 GHz they add up
    // to 6 + 1.5 = 7.5 dB, a factor of about 2.37, and the phase is 2 pi * 0.37 plus pi / 6, about
    // 2.85 rad.
    const auto factor = [&](double f) {
        return std::polar(std::sqrt(std::pow(10.0, mag / 10.0)) * std::sqrt(std::pow(10.0, f / 1e9 * slope / 10.0)),
                          2.0 * kPi * f * delay + phase * kPi / 180.0);
    };
    for (bool transform : {false, true}) {
        SCOPED_TRACE(transform ? "transform on" : "transform off");
        // The plain pair goes through the same pipeline without delay or offsets. Dividing the
        // work this way lets the test check the factor with the transform on without computing a
        // transform of its own.
        VNATrace* plainRe = AddTrace(0, VNATraceMeasS21, VNATraceFormatReal);
        VNATrace* plainIm = AddTrace(0, VNATraceMeasS21, VNATraceFormatImag);
        VNATrace* re = AddTrace(0, VNATraceMeasS21, VNATraceFormatReal);
        VNATrace* im = AddTrace(0, VNATraceMeasS21, VNATraceFormatImag);
        for (VNATrace* t : {plainRe, plainIm, re, im})
            t->TransformEnabled = transform;
        for (VNATrace* t : {re, im}) {
            t->ElecDelay = delay;
            t->OffsetPhase = phase;
            t->OffsetMag = mag;
            t->OffsetMagSlope = slope;
        }
        core.CalcTraces(0);
        ASSERT_EQ(re->y.size(), plainRe->y.size());
        ASSERT_GE(re->y.size(), 3);
        for (int k : {0, 4, re->y.size() - 1}) {
            SCOPED_TRACE(k);
            const cplx plain(plainRe->y[k], plainIm->y[k]);
            // The factor is taken at the stimulus frequency of point k even with the transform on,
            // when the trace's values are no longer a function of frequency.
            const cplx expected = plain * factor(stim.StartFreq + k * stim.StepSize());
            EXPECT_NEAR(re->y[k], expected.real(), 1e-12);
            EXPECT_NEAR(im->y[k], expected.imag(), 1e-12);
        }
        // The second pass starts with an empty list, so core holds no pointers to the deleted
        // traces and computes just the four new ones.
        qDeleteAll(core.traces);
        core.traces.clear();
    }
}

TEST_F(CalcTracesTest, ImportedDataOtherChannelsAndEmptyChannels)
{
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 3);
    Import(0, stim, [](double) { return cplx(0.25, 0.0); });
    // Averaged data that corrections would pass through: must not be used.
    core.channels[0]->MeasAvg.Resize(3);
    VNATrace* mine = AddTrace(0, VNATraceMeasS11, VNATraceFormatLinMag);
    VNATrace* other = AddTrace(1, VNATraceMeasS11, VNATraceFormatLinMag);
    // A marker value that no computation here would produce: it must survive CalcTraces(0), which
    // may touch only traces of channel 0.
    other->y = {42.0};
    core.CalcTraces(0);
    ASSERT_EQ(mine->y.size(), 3);
    EXPECT_DOUBLE_EQ(mine->y[1], 0.25);
    EXPECT_EQ(other->y, QVector<double>{42.0});

    core.CalcTraces(2);
    EXPECT_TRUE(core.channels[2]->MeasWork.S11.isEmpty());
    // These two calls have no expectation of their own; they pass by returning without an access
    // outside the channel list.
    core.CalcTraces(-1);
    core.CalcTraces(8);
}

// The calibration has 6 points, 200 MHz apart, and the channel 11 points, 100 MHz apart. The two
// displays use different grids: a standard is resampled to the channel's points, an error term
// stays on the calibration's.
TEST_F(CalcTracesTest, CalibrationSetViewerShowsStandardsAndErrorTerms)
{
    const VNAStimulus calStim = synth::Linear(1e9, 2e9, 6);
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 11);
    const synth::Boxes boxes;
    VNAChannel* ch = core.channels[0];
    ch->Stimulus = stim;
    ch->calibration = synth::OnePortRecord(boxes, calStim, 0);
    ch->calibration.BuildCorrections(calStim);
    ch->MeasAvg.Resize(stim.SweepPoints);
    VNATrace* standard = AddTrace(0, VNATraceMeasS11, VNATraceFormatReal);
    standard->CalSetViewerEnabled = true;
    standard->CalSetDisplay = CalSetViewerStandards;
    standard->CalSetStd = CalSetStdS11Short;
    VNATrace* term = AddTrace(0, VNATraceMeasS11, VNATraceFormatReal);
    term->CalSetViewerEnabled = true;
    term->CalSetDisplay = CalSetViewerErrorTerms;
    term->CalSetErr = CalSetErrFwdDirectivity;
    core.CalcTraces(0);
    // The short, resampled onto the channel's eleven points.
    ASSERT_EQ(standard->y.size(), stim.SweepPoints);
    // Point 5 is 1.5 GHz, between the calibration's points at 1.4 and 1.6 GHz, so this value is
    // interpolated. The expected value is the ideal short, -1, seen through the port 1 box, which
    // does not depend on frequency.
    EXPECT_NEAR(standard->y[5], boxes.Port1(-1.0).real(), 1e-12);
    // The directivity on the calibration's own points.
    ASSERT_EQ(term->y.size(), calStim.SweepPoints);
    EXPECT_NEAR(term->y[2], boxes.e00.real(), 1e-12);
}

// Records what CalcTraces emits, and whether traceMutex was free then.
class CalcReceiver : public QObject {
    Q_OBJECT
public:
    // The connections are of Qt's automatic type. A signal emitted in the receiver's own thread
    // runs the slot inside the emit; one emitted in another thread waits until the receiver's
    // event loop runs. The tests below rely on both cases.
    explicit CalcReceiver(AcquisitionCore& core) : m_core(core)
    {
        connect(&core, &AcquisitionCore::updateControlsSignal, this, &CalcReceiver::Controls);
        connect(&core, &AcquisitionCore::updateTransformAutoScaleSignal, this, &CalcReceiver::AutoScale);
        connect(&core, &AcquisitionCore::statusBarMessageSignal, this, &CalcReceiver::Message);
    }
    int controls = 0;
    int autoScale = 0;
    int lockedWhenSignalled = 0;
    QStringList messages;
    QThread* messageThread = nullptr;

private:
    // With a direct call the slot runs while CalcTraces is still on the stack, so a mutex held
    // across the emit makes tryLock fail. Trying instead of locking turns that into a count rather
    // than a hang.
    void Unlocked()
    {
        if (m_core.traceMutex.tryLock())
            m_core.traceMutex.unlock();
        else
            ++lockedWhenSignalled;
    }
    void Controls()
    {
        Unlocked();
        ++controls;
    }
    void AutoScale()
    {
        Unlocked();
        ++autoScale;
    }
    void Message(const QString& text)
    {
        messages << text;
        messageThread = QThread::currentThread();
    }

    AcquisitionCore& m_core;
};

// Outputs of an earlier conversion, longer, shorter or shared with a
// reader, are written over: each format gives what it gives into empty
// arrays, and the reader keeps its copy.
TEST(TraceStagesTest, FormatConversionWritesOverEarlierOutputs)
{
    const QVector<double> x = {1e9, 1.1e9, 1.2e9, 1.3e9, 1.4e9};
    // The points include an exact zero, where the logarithm has no finite value, and phases in
    // several quadrants, so that the special cases of the formats are compared as well.
    const QVector<cplx> s = {{0.5, 0.1}, {-0.2, 0.4}, {0.0, 0.0}, {0.3, -0.9}, {-0.6, -0.1}};
    const QVector<double> junk = {7, 7, 7, 7, 7, 7, 7};
    for (int format = VNATraceFormatLinMag; format <= VNATraceFormatGroupDelay; ++format) {
        SCOPED_TRACE(format);
        QVector<double> wantX, wantY;
        ConvertTraceFormat(format, x, s, 1e8, wantX, wantY);
        ASSERT_EQ(wantY.size(), s.size());
        // The input has 5 points, so 7 makes the old output too long and 3 too short.
        for (const int before : {7, 3}) {
            QVector<double> outX = junk.mid(0, before);
            QVector<double> outY = junk.mid(0, before);
            ConvertTraceFormat(format, x, s, 1e8, outX, outY);
            EXPECT_EQ(outX, wantX) << before;
            EXPECT_EQ(outY, wantY) << before;
        }
        QVector<double> outX = junk;
        QVector<double> outY = junk;
        // QVector copies share one buffer until one of them is modified. The conversion has to
        // detach outY before writing, which leaves the reader with its sevens.
        const QVector<double> reader = outY;
        ConvertTraceFormat(format, x, s, 1e8, outX, outY);
        EXPECT_EQ(outY, wantY);
        EXPECT_EQ(reader, junk);
    }
}

// The memory trace is converted again whenever what it shows may have
// changed, and only kept while the memory, the format, its grid and the
// arrays it went into are the ones of the last update.
TEST_F(CalcTracesTest, MemoryTraceFollowsEveryChange)
{
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 21);
    Import(0, stim, [](double f) { return std::polar(0.5, f * 1e-9); });
    VNATrace* t = AddTrace(0, VNATraceMeasS21, VNATraceFormatLogMag);
    const auto memory = [](double scale) {
        SParameters m;
        m.Resize(21);
        for (int k = 0; k < 21; ++k)
            m.S11[k] = m.S21[k] = std::polar(scale * (0.2 + 0.01 * k), -0.3 * k);
        return m;
    };
    t->Mem = memory(1.0);
    t->MemStart = stim.StartFreq;
    t->MemStop = stim.StopFreq;
    t->HasMem = true;
    t->ShowMemTrace = true;
    // The steps build on each other: every change is made to the state left by the one before, so
    // their order matters. The trace must show the right thing after each, whether core converted
    // again or kept its result.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"first", [] {}},
        {"nothing changed", [] {}},
        {"a value changed in place", [&] { t->Mem.S21[3] *= 2.0; }},
        {"stored anew", [&] { t->Mem = memory(3.0); }},
        {"other format", [&] { t->Format = VNATraceFormatPhaseDeg; }},
        {"other parameter", [&] { t->Meas = VNATraceMeasS11; }},
        {"grid moved", [&] { t->MemStop = 2.2e9; t->MathInterpolate = true; }},
        {"group delay on the new grid", [&] { t->Format = VNATraceFormatGroupDelay; }},
        {"shown values written elsewhere", [&] { t->memY[0] = 99.0; }},
        {"hidden", [&] { t->ShowMemTrace = false; }},
        {"shown again", [&] { t->ShowMemTrace = true; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        core.CalcTraces(0);
        // The expected arrays are converted from scratch in each step and stay empty while the
        // memory trace is hidden, so hiding it must also clear memX and memY.
        QVector<double> wantX, wantY;
        if (t->ShowMemTrace) {
            const CplxVector& m = t->Mem.GetSParam(t->Meas);
            // The axis belongs to the memory, not the channel: 21 points make 20 intervals between
            // MemStart and MemStop.
            const double mstep = (t->MemStop - t->MemStart) / (m.size() - 1);
            QVector<double> axis(m.size());
            for (int k = 0; k < m.size(); ++k)
                axis[k] = t->MemStart + k * mstep;
            ConvertTraceFormat(t->Format, axis, m, mstep, wantX, wantY);
        }
        EXPECT_EQ(t->memX, wantX);
        EXPECT_EQ(t->memY, wantY);
    }
    EXPECT_TRUE(t->HasMem);
}

TEST_F(CalcTracesTest, StaleMemoryIsResetOnceAndReportedAfterUnlocking)
{
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 401);
    Import(0, stim, [](double) { return cplx(0.5, 0.0); });
    VNATrace* t = AddTrace(0, VNATraceMeasS21, VNATraceFormatLogMag);
    t->HasMem = true;
    t->MathOp = VNATraceMathOpDivide;
    t->MathInterpolate = false;
    // The memory covers the same span with 201 points instead of 401. With interpolation off that
    // mismatch is enough to make it unusable for the division.
    t->Mem.Resize(201);
    t->MemStart = 1e9;
    t->MemStop = 2e9;
    CalcReceiver receiver(core);
    core.CalcTraces(0);
    EXPECT_FALSE(t->HasMem);
    EXPECT_EQ(t->MathOp, VNATraceMathOpOff);
    EXPECT_EQ(receiver.controls, 1);
    EXPECT_EQ(receiver.lockedWhenSignalled, 0);
    ASSERT_EQ(SysErr::GetErrorCount(), 1);
    // Reading the error also removes it from the queue, so the count of 0 further down means that
    // the second calculation reported nothing new.
    EXPECT_EQ(SysErr::GetNextErrorAsString().toStdString(),
              "-200,Invalid operation;Settings changed, trace memory no longer matches. Trace math has been reset.");

    // HasMem is now false, so there is nothing left to reset and no further signal.
    core.CalcTraces(0);
    EXPECT_EQ(receiver.controls, 1);
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

TEST_F(CalcTracesTest, TransformWindowFollowsTheStimulusEvenWithTheTransformOff)
{
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 101);
    Import(0, stim, [](double) { return cplx(0.5, 0.0); });
    VNATrace* first = AddTrace(0, VNATraceMeasS11, VNATraceFormatLogMag);
    VNATrace* active = AddTrace(0, VNATraceMeasS21, VNATraceFormatLogMag);
    core.activeTraceIndex = 1;
    const QPair<double, double> full = GetTimeDomainFullScale(stim, first->Transform);
    // Makes sure the default window differs from the full scale; otherwise the checks for a move
    // below would prove nothing.
    ASSERT_NE(full.second, first->Transform.Stop);
    CalcReceiver receiver(core);

    first->Transform.AutoScale = true;
    active->Transform.AutoScale = false;
    core.CalcTraces(0);
    EXPECT_EQ(first->Transform.Start, full.first);
    EXPECT_EQ(first->Transform.Stop, full.second);
    EXPECT_EQ(receiver.autoScale, 0) << "only the active trace's move is signalled";

    // The window is already right for the first trace, so the one signal expected here can come
    // only from the active trace.
    active->Transform.AutoScale = true;
    core.CalcTraces(0);
    EXPECT_EQ(active->Transform.Stop, full.second);
    EXPECT_EQ(receiver.autoScale, 1);
    EXPECT_EQ(receiver.lockedWhenSignalled, 0);
    core.CalcTraces(0);
    EXPECT_EQ(receiver.autoScale, 1) << "nothing moved";
}

TEST_F(CalcTracesTest, FailingEquationIsFlaggedAndItsMessageReachesTheGuiThreadQueued)
{
    const VNAStimulus stim = synth::Linear(1e9, 2e9, 5);
    Import(0, stim, [](double) { return cplx(0.5, 0.0); });
    VNATrace* t = AddTrace(0, VNATraceMeasS21, VNATraceFormatLinMag);
    t->EquationEnabled = true;
    t->EquationValid = true;
    // The equation names a trace that does not exist, as the core holds a single one, so its
    // evaluation has to fail.
    t->EquationString = QStringLiteral("TR9");
    CalcReceiver receiver(core);
    // Running the calculation in another thread makes the message a queued one. The join comes
    // before any check, so the trace is read only after the worker has finished with it.
    std::thread worker([this] { core.CalcTraces(0); });
    worker.join();
    EXPECT_FALSE(t->EquationValid);
    EXPECT_EQ(t->y.size(), stim.SweepPoints) << "the pipeline goes on";
    EXPECT_TRUE(receiver.messages.isEmpty()) << "queued, not delivered in the worker";
    // The message is delivered only once this thread processes events, which Until does while it
    // waits for the condition. The slot then runs here and not in the worker, as the recorded
    // thread confirms.
    ASSERT_TRUE(spin::Until([&] { return !receiver.messages.isEmpty(); }));
    ASSERT_EQ(receiver.messages.size(), 1);
    EXPECT_TRUE(receiver.messages[0].startsWith(QStringLiteral("Eqn Error: "))) << receiver.messages[0].toStdString();
    EXPECT_EQ(receiver.messageThread, QThread::currentThread());
}

} // namespace

#include "calc_traces_test.moc"
