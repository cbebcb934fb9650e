// The trace computation with every stage on: a channel's traces computed
// side by side give the exact bits of each trace computed alone. (Digests of
// fixed bits would depend on the FFT plans and the CPU's code paths.)
#include "acquisition_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

#include "cal_synthetic.h"
#include "error_queue.h"
#include "preferences.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_port_extension.h"

namespace {

using cplx = std::complex<double>;

// FNV-1a over the bytes of everything a trace shows after an update.
class Digest {
public:
    void Add(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            m_h ^= b[i];
            m_h *= 1099511628211ull;
        }
    }
    void Add(double v) { Add(&v, sizeof v); }
    void Add(int v) { Add(&v, sizeof v); }
    void Add(bool v) { Add(int(v)); }
    void Add(const QVector<double>& v)
    {
        Add(v.size());
        Add(v.constData(), sizeof(double) * std::size_t(v.size()));
    }
    std::uint64_t Value() const { return m_h; }

private:
    std::uint64_t m_h = 14695981039346656037ull;
};

std::uint64_t DigestOf(const VNATrace& t)
{
    Digest d;
    d.Add(t.x);
    d.Add(t.y);
    d.Add(t.memX);
    d.Add(t.memY);
    for (const VNAMarker& m : t.Markers) {
        d.Add(m.Enabled);
        d.Add(m.Index);
        d.Add(m.F);
        d.Add(m.X);
        d.Add(m.Y);
    }
    d.Add(t.Stats.valid);
    d.Add(t.Stats.min);
    d.Add(t.Stats.max);
    d.Add(t.Stats.mean);
    d.Add(t.Stats.stdDev);
    d.Add(t.LimitPass);
    d.Add(t.RipplePass);
    for (const VNARippleMeas& r : t.RippleMeas) {
        d.Add(r.pass);
        d.Add(r.min);
        d.Add(r.max);
    }
    d.Add(t.BWFound);
    d.Add(t.BWPeakX);
    d.Add(t.BWPeakY);
    d.Add(t.BWLowerX);
    d.Add(t.BWUpperX);
    d.Add(t.EquationValid);
    d.Add(t.Transform.Start);
    d.Add(t.Transform.Stop);
    return d.Value();
}

constexpr int kTraces = 8;

// The settings of trace k: every stage on, with the formats, transforms
// and offsets varied between the traces.
void Configure(VNATrace& t, int k)
{
    static const VNATraceFormat formats[kTraces] = {
        VNATraceFormatLogMag, VNATraceFormatPhaseDeg, VNATraceFormatUnwrappedPhase, VNATraceFormatGroupDelay,
        VNATraceFormatSmithRX, VNATraceFormatLinMag, VNATraceFormatSWR, VNATraceFormatReal};
    t.SetMeas(gTraceMeasList[k % gTraceMeasList.size()]);
    t.SetFormat(formats[k]);
    t.EquationEnabled = k % 2 == 0;
    t.EquationString = QStringLiteral("S21/S11");
    t.Gate.Enabled = true;
    t.Gate.Start = -1e-9;
    t.Gate.Stop = 3e-9 + k * 0.5e-9;
    t.Gate.Type = k == 5 ? VNAGateTypeNotch : VNAGateTypeBandpass;
    t.TransformEnabled = k < 3;
    t.Transform.Type = VNATransformType(k % 3);
    t.ElecDelay = k == 1 || k == 6 ? 0.2e-9 : 0.0;
    t.OffsetPhase = k == 6 ? 12.0 : 0.0;
    t.OffsetMag = k == 7 ? -1.5 : 0.0;
    t.OffsetMagSlope = k == 7 ? 0.3 : 0.0;
    if (k == 3)
        t.SetHold(VNATraceHoldMax);
    t.SetSmoothing(true);
    t.SmoothPercent = 2.0;
    t.LimitTest = true;
    t.LimitRanges = {{VNALimitTypeMax, 1e9, 3e9, 0, 1}, {VNALimitTypeMin, 3e9, 6e9, -80, -60}};
    t.RippleLimitTest = true;
    t.RippleLimitRanges = {{VNARippleLimitTypeAbsolute, 2e9, 5e9, 1.0}};
    t.RippleMeas.resize(1);
    t.StatsEnabled = true;
    t.BWSearchEnabled = true;
    t.BWSearchTracking = true;
    for (int m = 0; m < kNumMarkers; ++m) {
        t.Markers[size_t(m)].Enabled = true;
        t.Markers[size_t(m)].F = 1e9 + (m + 0.5) * 5e9 / kNumMarkers;
    }
    t.Markers[0].Tracking = VNAMarkerTrackingFunctionMax;
}

// Channel ch: SOLT correction of a line measured through error boxes, port
// extension with losses, de-embedding of both ports with fixtures on a
// coarser grid.
void SetUpChannel(AcquisitionCore& core, int channel, int points)
{
    const VNAStimulus stim = synth::Linear(1e9, 6e9, points);
    const synth::Boxes boxes;
    VNAChannel* ch = core.channels[channel];
    ch->Stimulus = stim;
    ch->calibration = synth::TwoPortRecord(VNACalTypeSOLT, boxes, stim);
    ch->calibration.BuildCorrections(stim);
    ch->MeasAvg = synth::RawOf(boxes, stim, synth::Line(2e-9));
    ch->portExtension.Enabled = true;
    ch->portExtension.Delay[0] = 0.1e-9;
    ch->portExtension.Delay[1] = 0.12e-9;
    ch->portExtension.IncludePoint1[0] = true;
    ch->portExtension.LossPoint1[0] = 0.4;

    const VNAStimulus grid = synth::Linear(0.5e9, 7e9, 301);
    const QVector<double> freqs = grid.GetFreqVector();
    SParameters fixture;
    fixture.Resize(grid.SweepPoints);
    for (int k = 0; k < freqs.size(); ++k) {
        const cplx thru = std::polar(0.98, -2.0 * M_PI * freqs[k] * 50e-12);
        fixture.S11[k] = {0.01, 0.002};
        fixture.S22[k] = {-0.02, 0.01};
        fixture.S21[k] = fixture.S12[k] = thru;
    }
    ch->deembedding.LoadP1(QStringLiteral("fixture1"), freqs, fixture);
    ch->deembedding.LoadP2(QStringLiteral("fixture2"), freqs, fixture);
    ch->deembedding.SetEnabled(true);
}

// Three updates of the channel: the first without memory, then the memory
// (the corrected data of the first) divided out and shown.
void RunUpdates(AcquisitionCore& core, int channel)
{
    core.CalcTraces(channel);
    const VNAChannel* ch = core.channels[channel];
    for (VNATrace* t : core.traces) {
        if (!t || t->Channel != channel)
            continue;
        t->Mem = ch->MeasWork;
        t->MemStart = ch->Stimulus.StartFreq;
        t->MemStop = ch->Stimulus.StopFreq;
        t->HasMem = true;
        t->MathOp = VNATraceMathOpDivide;
        t->ShowMemTrace = true;
    }
    core.CalcTraces(channel);
    core.CalcTraces(channel);
}

// got holds the bits of want.
void ExpectSameBits(const SParameters& got, const SParameters& want)
{
    for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}) {
        const CplxVector& g = got.GetSParam(m);
        const CplxVector& w = want.GetSParam(m);
        ASSERT_EQ(g.size(), w.size()) << "S-parameter " << m;
        EXPECT_EQ(std::memcmp(g.constData(), w.constData(), sizeof(cplx) * std::size_t(w.size())), 0)
            << "S-parameter " << m;
    }
}

class CalcTracesReferenceTest : public ::testing::Test {
protected:
    void SetUp() override { SysErr::ClearErrors(); }
    void TearDown() override
    {
        SysErr::ClearErrors();
        Preferences::Get()->UseFactoryCal = true;
    }
};

// A channel's traces computed together match each computed alone.
TEST_F(CalcTracesReferenceTest, TracesTogetherMatchTracesAlone)
{
    // Transform plans are measured once per length and kept for the process:
    // settle them first, so that both sides run on the same plans.
    {
        AcquisitionCore warmUp;
        SetUpChannel(warmUp, 0, 1601);
        for (int k = 0; k < kTraces; ++k) {
            int index = -1;
            Configure(*warmUp.InternalCreateTrace(index), k);
        }
        RunUpdates(warmUp, 0);
    }
    AcquisitionCore together;
    SetUpChannel(together, 0, 1601);
    for (int k = 0; k < kTraces; ++k) {
        int index = -1;
        Configure(*together.InternalCreateTrace(index), k);
    }
    RunUpdates(together, 0);

    for (int k = 0; k < kTraces; ++k) {
        AcquisitionCore alone;
        SetUpChannel(alone, 0, 1601);
        int index = -1;
        Configure(*alone.InternalCreateTrace(index), k);
        RunUpdates(alone, 0);
        EXPECT_EQ(DigestOf(*alone.traces[0]), DigestOf(*together.traces[k])) << "trace " << k;
    }
}

// A long sweep's channel data, prepared in parts side by side, match the
// stages run over the whole sweep one after another.
TEST_F(CalcTracesReferenceTest, ChannelPartsMatchTheWholeSweep)
{
    constexpr int kPoints = 3 * 4096 + 77; // the last part is short
    AcquisitionCore core;
    SetUpChannel(core, 0, kPoints);
    VNAChannel* ch = core.channels[0];
    ch->portExtension.LossDC = 0.2;
    ch->embedding = ch->deembedding;
    VNADeembed deembedding = ch->deembedding;
    VNADeembed embedding = ch->embedding;
    int index = -1;
    Configure(*core.InternalCreateTrace(index), 0);
    // Later updates write into the arrays kept from the first, which the
    // memories share.
    RunUpdates(core, 0);

    SParameters expected = ch->ApplyCorrections(ch->MeasAvg);
    ASSERT_EQ(expected.Size(), kPoints);
    ExpectSameBits(ch->MeasCal, expected);
    ApplyPortExtension(expected, ch->Stimulus, ch->portExtension);
    deembedding.Deembed(ch->Stimulus, expected);
    embedding.Embed(ch->Stimulus, expected);
    ExpectSameBits(ch->MeasWork, expected);
    EXPECT_TRUE(core.traces[0]->HasMem);
}

// The correction in parts gives the bits of the channel's whole-sweep
// correction, with every calibration type, the factory's, none, a sweep the
// terms do not fit and imported data; an update writes over the arrays of
// the last one, but never over those a trace memory, an export or the
// averaged sweep still holds.
TEST_F(CalcTracesReferenceTest, CorrectionInPartsMatchesTheWholeSweep)
{
    constexpr int kPoints = 3 * 4096 + 77; // the last part is short
    const VNAStimulus stim = synth::Linear(1e9, 6e9, kPoints);
    const synth::Boxes boxes;
    // Sweep k of a device whose transmission falls from 0 to -50 dB, so that
    // SOLT blends the HDR result in over part of the sweep.
    const auto sweep = [&](int k, int points) {
        const synth::Device falling = [&](double f) {
            const double db = -50.0 * (f - stim.StartFreq) / (stim.StopFreq - stim.StartFreq);
            const cplx t = std::polar(std::pow(10.0, db / 20.0), -2.0 * M_PI * f * (1 + k) * 1e-9);
            return SParamPoint{{0.1, -0.05}, t, t, {-0.08, 0.02 * k}};
        };
        SParametersRaw raw = synth::RawOf(boxes, synth::Linear(1e9, 6e9, points), falling);
        for (CplxVector* v : {&raw.S11HDR, &raw.S21HDR, &raw.S12HDR, &raw.S22HDR})
            for (cplx& x : *v)
                x *= cplx(0.999, 0.003);
        return raw;
    };
    enum Source { User, Factory, None, SwitchedOn, Imported };
    const struct {
        const char* what;
        VNACalType type;
        Source source;
        bool extend;
        int rawPoints;
    } rows[] = {
        {"SOLT, extended", VNACalTypeSOLT, User, true, kPoints},
        {"SOLT alone", VNACalTypeSOLT, User, false, kPoints},
        {"SOL at port 2, extended", VNACalTypeSOL, User, true, kPoints},
        {"SOLR alone", VNACalTypeSOLR, User, false, kPoints},
        {"factory SOLT, extended", VNACalTypeSOLT, Factory, true, kPoints},
        {"no correction, extended", VNACalTypeSOLT, None, true, kPoints},
        {"correction switched on", VNACalTypeSOLT, SwitchedOn, false, kPoints},
        {"sweep shorter than the terms", VNACalTypeSOLT, User, true, kPoints - 1},
        {"imported, extended", VNACalTypeSOLT, Imported, true, kPoints},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AcquisitionCore core;
        VNAChannel* ch = core.channels[0];
        ch->Stimulus = stim;
        VNACalibration cal = row.type == VNACalTypeSOL ? synth::OnePortRecord(boxes, stim, 1)
                                                       : synth::TwoPortRecord(row.type, boxes, stim);
        cal.BuildCorrections(stim);
        ASSERT_TRUE(cal.valid);
        (row.source == Factory ? ch->factoryCalibration : ch->calibration) = cal;
        ch->CalibrationEnabled = row.source == User;
        Preferences::Get()->UseFactoryCal = row.source == Factory;
        ch->portExtension.Enabled = row.extend;
        ch->portExtension.Delay[0] = 0.1e-9;
        ch->portExtension.Delay[1] = 0.12e-9;
        int index = -1;
        core.InternalCreateTrace(index)->SetMeas(VNATraceMeasS21);

        SParameters memory;   // as a trace memory takes MeasCal
        SParameters exported; // as an export takes MeasWork
        SParameters firstCal;
        SParameters firstWork;
        for (int k = 0; k < 2; ++k) {
            // Switched on, the correction meets the arrays of the averaged
            // sweep, which MeasCal shared while it was off.
            const bool switching = row.source == SwitchedOn;
            const SParametersRaw raw = sweep(switching ? 0 : k, row.rawPoints);
            if (switching)
                ch->CalibrationEnabled = k == 1;
            SParameters wantCal;
            if (row.source == Imported) {
                // Taken as it stands; the sweep in MeasAvg plays no part.
                ch->IsImportedS2PData = true;
                ch->MeasCal = raw.ToSParam();
                ch->MeasAvg = sweep(1 - k, row.rawPoints);
                wantCal = raw.ToSParam();
            } else {
                if (!switching || k == 0)
                    ch->MeasAvg = raw;
                wantCal = ch->ApplyCorrections(raw);
            }
            core.CalcTraces(0);
            if (row.source != Imported)
                ExpectSameBits(ch->MeasAvg.ToSParam(), raw.ToSParam());
            ExpectSameBits(ch->MeasCal, wantCal);
            SParameters wantWork = wantCal;
            if (row.extend)
                ApplyPortExtension(wantWork, stim, ch->portExtension);
            ExpectSameBits(ch->MeasWork, wantWork);
            if (k == 0) {
                memory = ch->MeasCal;
                exported = ch->MeasWork;
                firstCal = wantCal;
                firstWork = wantWork;
            }
        }
        ExpectSameBits(memory, firstCal);
        ExpectSameBits(exported, firstWork);
    }
}

// Equations read the memories of other traces in table order: before a
// stale memory is reset they see it, after it they fail on the empty one;
// the last failure's message is the one shown, and a failed division leaves
// the quotients before the zero and the measured parameter after it. A long
// sweep evaluates equations in parts side by side, a short one whole: the
// same values come out of both.
TEST_F(CalcTracesReferenceTest, EquationsReadMemoriesInTableOrder)
{
    for (const int points : {1601, 2 * 4096 + 77}) {
        SCOPED_TRACE(points);
        SysErr::ClearErrors();
        AcquisitionCore core;
        VNAChannel* ch = core.channels[0];
        ch->Stimulus = synth::Linear(1e9, 6e9, points);
        ch->IsImportedS2PData = true;
        ch->MeasCal.Resize(points);
        CplxVector memA(points);
        CplxVector memC(points);
        const int zero = points * 3 / 5; // in the second part of the long sweep
        for (int k = 0; k < points; ++k) {
            ch->MeasCal.S11[k] = std::polar(0.5 + 0.3 * std::sin(k * 0.01), k * 0.003);
            ch->MeasCal.S21[k] = std::polar(0.9, -k * 0.002);
            ch->MeasCal.S12[k] = std::polar(0.8, k * 0.0015);
            ch->MeasCal.S22[k] = {0.1, -0.001 * k};
            memA[k] = std::polar(1.1, k * 0.001);
            memC[k] = k == zero ? cplx() : std::polar(0.7 + 1e-5 * k, -k * 0.004);
        }
        const VNATraceMeas meas[4] = {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22};
        const char* equations[4] = {"TR3_MEM*2", "TR1_MEM+S21", "1/TR3_MEM", "TR3_MEM"};
        for (int k = 0; k < 4; ++k) {
            int index = -1;
            VNATrace* t = core.InternalCreateTrace(index);
            t->SetMeas(meas[k]);
            t->SetFormat(VNATraceFormatSmithRX); // x and y: the real and imaginary parts
            t->EquationEnabled = true;
            t->EquationString = QLatin1String(equations[k]);
        }
        VNATrace& a = *core.traces[0];
        VNATrace& c = *core.traces[2];
        for (VNATrace* t : {&a, &c}) {
            t->Mem.Resize(points);
            t->Mem.GetSParam(t->Meas) = t == &a ? memA : memC;
            t->MemStart = ch->Stimulus.StartFreq;
            t->MemStop = ch->Stimulus.StopFreq;
            t->HasMem = true;
        }
        c.MemStart = 2e9; // stale: reset after its own equation, before the next one
        QStringList shown;
        QObject::connect(&core, &AcquisitionCore::statusBarMessageSignal, [&](const QString& m) { shown << m; });
        core.CalcTraces(0);

        CplxVector want[4] = {CplxVector(points), CplxVector(points), ch->MeasCal.S12, ch->MeasCal.S22};
        for (int k = 0; k < points; ++k) {
            want[0][k] = memC[k] * cplx(2.0, 0.0);
            want[1][k] = memA[k] + ch->MeasCal.S21[k];
            if (k < zero)
                want[2][k] = cplx(1.0, 0.0) / memC[k];
        }
        const bool valid[4] = {true, true, false, false};
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(equations[k]);
            const VNATrace& t = *core.traces[k];
            EXPECT_EQ(t.EquationValid, valid[k]);
            ASSERT_EQ(t.x.size(), points);
            ASSERT_EQ(t.y.size(), points);
            int differ = 0;
            for (int i = 0; i < points; ++i)
                differ += std::memcmp(&t.x[i], &reinterpret_cast<const double(&)[2]>(want[k][i])[0], sizeof(double))
                          != 0
                          || std::memcmp(&t.y[i], &reinterpret_cast<const double(&)[2]>(want[k][i])[1], sizeof(double))
                                 != 0;
            EXPECT_EQ(differ, 0);
        }
        EXPECT_TRUE(a.HasMem);
        EXPECT_FALSE(c.HasMem);
        EXPECT_EQ(SysErr::GetErrorCount(), 1);
        EXPECT_EQ(shown, QStringList{QStringLiteral("Eqn Error: Trace size mismatch")});
    }
}

// Within one update a marker coupled from an earlier trace is placed on a
// later trace before that trace takes its new values: on the values it
// showed until then, even though its own stages have already run.
TEST_F(CalcTracesReferenceTest, CoupledMarkerLandsOnTheValuesShownUntilThen)
{
    constexpr int kPoints = 11;
    AcquisitionCore core;
    VNAChannel* ch = core.channels[0];
    ch->Stimulus = synth::Linear(1e9, 2e9, kPoints);
    ch->IsImportedS2PData = true;
    ch->MeasCal.Resize(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        const double g = (k - 4) / 2.0;
        ch->MeasCal.S11[k] = ch->MeasCal.S21[k] = cplx(0.1 + 0.8 * std::exp(-g * g), 0.0);
    }
    core.markerCoupling = MarkerCouplingMethodChannel;
    ASSERT_EQ(core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0), 0);
    ASSERT_EQ(core.CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0), 1);
    core.traces[0]->Markers[0].Enabled = true;
    core.traces[0]->Markers[0].Tracking = VNAMarkerTrackingFunctionMax;
    VNAMarker& coupled = core.traces[1]->Markers[0];
    coupled.Enabled = true;
    coupled.Fixed = true; // kept as placed: the trace's own update leaves it
    core.traces[1]->SetSmoothing(true);
    core.traces[1]->SmoothPercent = 30.0;
    core.CalcTraces(0);
    const QVector<double> shown = core.traces[1]->y;

    for (int k = 0; k < kPoints; ++k)
        ch->MeasCal.S21[k] *= 2.0;
    core.CalcTraces(0);
    ASSERT_EQ(core.traces[0]->Markers[0].Index, 4);
    EXPECT_EQ(coupled.Index, 4);
    EXPECT_EQ(coupled.Y, shown[4]);
    EXPECT_NE(core.traces[1]->y[4], shown[4]);
}

} // namespace
