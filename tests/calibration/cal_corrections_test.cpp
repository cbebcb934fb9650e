// Building and applying corrections through the record: validity and
// interpolation, the model dispatch, failed builds, the cross-check
// fixtures end to end, and records or sweeps of odd shapes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include <QStringList>
#include <QTemporaryDir>

#include "application_settings.h"
#include "cal_oracle.h"
#include "cal_oracle_dut.h"
#include "cal_synthetic.h"
#include "vna_calibration.h"

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;
using synth::Boxes;

// Collects debug lines while it lives.
class DebugCapture {
public:
    DebugCapture()
    {
        Lines().clear();
        previous = qInstallMessageHandler(&DebugCapture::Handle);
    }
    ~DebugCapture() { qInstallMessageHandler(previous); }

    // Lines holding both texts.
    static int Count(const QString& a, const QString& b)
    {
        int n = 0;
        for (const QString& l : Lines())
            n += l.contains(a) && l.contains(b);
        return n;
    }

private:
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtDebugMsg)
            Lines() << message;
    }
    QtMessageHandler previous = nullptr;
};

const SParamPoint kDevice{{0.2, 0.1}, {0.5, -0.3}, {0.45, -0.35}, {-0.1, 0.25}};

SParamPoint Device(double)
{
    return kDevice;
}

VNACalibration Record(int type, const VNAStimulus& s)
{
    const Boxes b;
    if (type == VNACalTypeSOL)
        return synth::OnePortRecord(b, s, 0);
    // A flush thru: the SOLT kit's default thru, and for SOLR a thru whose
    // measured values interpolate exactly.
    VNACalibration cal = synth::TwoPortRecord(type == VNACalTypeSOLR ? VNACalTypeSOLR : VNACalTypeSOLT, b, s);
    cal.CalType = static_cast<VNACalType>(type);
    return cal;
}

// The device's raw sweep on target as the record's type sees it.
SParametersRaw RawFor(int type, const VNAStimulus& target)
{
    const Boxes b;
    SParametersRaw raw = synth::RawOf(b, target, Device);
    if (type == VNACalTypeSOL) {
        for (cplx& v : raw.S11)
            v = b.Port1(kDevice.S11);
    }
    return raw;
}

bool IsRaw(const SParameters& s, const SParametersRaw& raw)
{
    return s.S11 == raw.S11 && s.S21 == raw.S21 && s.S12 == raw.S12 && s.S22 == raw.S22;
}

bool IsDevice(int type, const SParameters& s, int n)
{
    if (s.S11.size() != n || s.S21.size() != n || s.S12.size() != n || s.S22.size() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (type == VNACalTypeSOL) {
            if (std::abs(s.S11[i] - kDevice.S11) > 1e-12 || s.S21[i] != 0.0 || s.S12[i] != 0.0 || s.S22[i] != 0.0)
                return false;
        } else if (std::abs(s.S11[i] - kDevice.S11) > 1e-12 || std::abs(s.S21[i] - kDevice.S21) > 1e-12 ||
                   std::abs(s.S12[i] - kDevice.S12) > 1e-12 || std::abs(s.S22[i] - kDevice.S22) > 1e-12) {
            return false;
        }
    }
    return true;
}

void ExpectNoTerms(const VNACalibration& cal, const char* what)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(cal.OnePortErrTerms[k].isEmpty()) << what;
    }
    for (int k = 0; k < 12; ++k) {
        EXPECT_TRUE(cal.ErrTerms[k].isEmpty()) << what;
        EXPECT_TRUE(cal.ErrTermsHDR[k].isEmpty()) << what;
    }
}

TEST(BuildCorrections, ValidityAndApplyPerStimulusAndType)
{
    const VNAStimulus calStim = synth::Linear(1e9, 3e9, 11);
    VNAStimulus otherIfbw = calStim;
    otherIfbw.IFBW = 1e3;
    VNAStimulus averaging = calStim;
    averaging.AvgEnabled = true;
    VNAStimulus segments = calStim;
    segments.Segments = {{1e9, 3e9, 11}};
    const struct {
        const char* what;
        VNAStimulus target;
        bool valid;
        bool interpolating;
    } rows[] = {
        {"identical", calStim, true, false},
        {"only the segment list differs", segments, true, false},
        {"narrower band", synth::Linear(1.5e9, 2.5e9, 11), true, true},
        {"other IF bandwidth", otherIfbw, true, true},
        {"averaging on", averaging, true, true},
        {"more points", synth::Linear(1e9, 3e9, 21), true, true},
        {"start 10 Hz below", synth::Linear(1e9 - 10, 3e9, 11), false, false},
        {"stop above", synth::Linear(1e9, 3e9 + 1e6, 11), false, false},
    };
    DebugCapture capture;
    int builds = 0;
    for (int type : {int(VNACalTypeSOL), int(VNACalTypeSOLT), int(VNACalTypeSOLR), 3}) {
        for (const auto& row : rows) {
            const std::string what = std::string(row.what) + " type " + std::to_string(type);
            VNACalibration cal = Record(type, calStim);
            cal.BuildCorrections(row.target);
            ++builds;
            EXPECT_EQ(DebugCapture::Count("BuildCorrections", "ms"), builds) << what;
            EXPECT_EQ(cal.valid, row.valid) << what;
            EXPECT_EQ(cal.interpolating, row.interpolating) << what;

            const SParametersRaw raw = RawFor(type, row.target);
            const int n = row.target.SweepPoints;
            const bool model = type != 3;
            for (bool allow : {false, true}) {
                const SParameters s = cal.ApplyCorrections(raw, allow);
                const bool corrects = model && row.valid && (!row.interpolating || allow);
                EXPECT_EQ(cal.CorrectedPoints(raw, allow), corrects ? n : -1) << what << " allow " << allow;
                if (corrects) {
                    EXPECT_TRUE(IsDevice(type, s, n)) << what << " allow " << allow;
                } else {
                    EXPECT_TRUE(IsRaw(s, raw)) << what << " allow " << allow;
                }
            }
        }
    }
}

// A record that is not loaded keeps its flags and terms; apply does not look
// at the loaded flag.
TEST(BuildCorrections, NotLoadedKeepsItsFlags)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 11);
    DebugCapture capture;
    for (int type : {int(VNACalTypeSOL), int(VNACalTypeSOLT), int(VNACalTypeSOLR)}) {
        VNACalibration cal = Record(type, s);
        cal.BuildCorrections(s);
        ASSERT_TRUE(cal.valid);
        const VNACalibration built = cal;
        cal.loaded = false;
        cal.BuildCorrections(synth::Linear(1e9, 5e9, 3));
        EXPECT_TRUE(cal.valid) << type;
        EXPECT_FALSE(cal.interpolating) << type;
        EXPECT_EQ(cal.ErrTerms[4], built.ErrTerms[4]) << type;
        EXPECT_EQ(cal.OnePortErrTerms[0], built.OnePortErrTerms[0]) << type;
        EXPECT_TRUE(IsDevice(type, cal.ApplyCorrections(RawFor(type, s), false), 11)) << type;

        VNACalibration fresh = Record(type, s);
        fresh.loaded = false;
        fresh.BuildCorrections(s);
        EXPECT_FALSE(fresh.valid);
        const SParametersRaw raw = RawFor(type, s);
        EXPECT_TRUE(IsRaw(fresh.ApplyCorrections(raw, true), raw)) << type;
    }
    EXPECT_EQ(DebugCapture::Count("BuildCorrections", "ms"), 9);
}

// A builder that cannot build (one measured standard incomplete) leaves no
// terms and the record not valid, whatever an earlier build left; a
// complete record builds again.
TEST(BuildCorrections, IncompleteStandardsLeaveTheRecordNotValid)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 11);
    const struct {
        const char* what;
        int type;
        void (*spoil)(VNACalibration&);
    } cases[] = {
        {"SOL open short by one", VNACalTypeSOL, [](VNACalibration& c) { c.OnePortMS[1].resize(10); }},
        {"SOL load empty", VNACalTypeSOL, [](VNACalibration& c) { c.OnePortMS[2].clear(); }},
        {"SOLT HDR thru S21 short by one", VNACalTypeSOLT, [](VNACalibration& c) { c.MS_HDR[7].resize(10); }},
        {"SOLT port 2 open long by one", VNACalTypeSOLT, [](VNACalibration& c) { c.MS[4].resize(12); }},
        {"SOLR thru S12 empty", VNACalTypeSOLR, [](VNACalibration& c) { c.MS[8].clear(); }},
        {"SOLR HDR thru S22 short by one", VNACalTypeSOLR, [](VNACalibration& c) { c.MS_HDR[9].resize(10); }},
    };
    for (const auto& c : cases) {
        for (const VNAStimulus& target : {s, synth::Linear(1.5e9, 2.5e9, 7)}) {
            VNACalibration cal = Record(c.type, s);
            cal.BuildCorrections(target);
            ASSERT_TRUE(cal.valid) << c.what;
            const VNACalibration complete = cal;
            c.spoil(cal);
            cal.BuildCorrections(target);
            EXPECT_FALSE(cal.valid) << c.what;
            EXPECT_FALSE(cal.interpolating) << c.what;
            ExpectNoTerms(cal, c.what);
            const SParametersRaw raw = RawFor(c.type, target);
            EXPECT_TRUE(IsRaw(cal.ApplyCorrections(raw, true), raw)) << c.what;

            VNACalibration mended = complete;
            mended.BuildCorrections(target);
            EXPECT_TRUE(mended.valid) << c.what;
            EXPECT_TRUE(IsDevice(c.type, mended.ApplyCorrections(raw, true), target.SweepPoints)) << c.what;
        }
    }
}

// CalType 3 is valid but has no model.
TEST(BuildCorrections, TypeWithoutModelBuildsNothing)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 11);
    VNACalibration cal = Record(VNACalTypeSOLT, s);
    cal.CalType = static_cast<VNACalType>(3);
    cal.BuildCorrections(s);
    EXPECT_TRUE(cal.valid);
    ExpectNoTerms(cal, "type 3");
}

// ---------------------------------------------------------------- fixtures

struct Fixture {
    const char* name;
    bool onePort;
};

const Fixture kFixtures[] = {
    {"sol_box", true},           {"sol_model", true},         {"sol_data", true},
    {"solt_flush_iso", false},   {"solt_switch_terms", false}, {"solt_offset_thru", false},
    {"solt_interpolating", false}, {"solr_root_right", false}, {"solr_root_wrong", false},
};

oracle::Case Load(const char* name)
{
    oracle::Case c;
    QString error;
    EXPECT_TRUE(oracle::LoadCase(name, c, error)) << qPrintable(error);
    return c;
}

// The expected terms of a fixture as one list of vectors: SOL E0-E2,
// two-port E0-E11 then H0-H11.
QVector<CVector> ExpectedTerms(const oracle::Table& terms, bool onePort)
{
    QVector<CVector> out;
    for (int k = 0; k < (onePort ? 3 : 12); ++k)
        out << terms.Cplx(QString("E%1").arg(k));
    for (int k = 0; !onePort && k < 12; ++k)
        out << terms.Cplx(QString("H%1").arg(k));
    return out;
}

QVector<CVector> BuiltTerms(const VNACalibration& cal, bool onePort)
{
    QVector<CVector> out;
    for (int k = 0; k < (onePort ? 3 : 12); ++k)
        out << (onePort ? cal.OnePortErrTerms[k] : cal.ErrTerms[k]);
    for (int k = 0; !onePort && k < 12; ++k)
        out << cal.ErrTermsHDR[k];
    return out;
}

// Every other point of v from index 1 on, count values.
CVector EveryOther(const CVector& v, int count)
{
    CVector out;
    for (int i = 0; i < count; ++i)
        out << v[1 + 2 * i];
    return out;
}

TEST(BuildCorrections, FixturesOnTheirOwnStimulus)
{
    for (const Fixture& f : kFixtures) {
        const oracle::Case c = Load(f.name);
        const oracle::Target& t = c.targets[0];
        VNACalibration cal = c.cal;
        cal.BuildCorrections(t.stimulus);
        ASSERT_TRUE(cal.valid) << f.name;
        EXPECT_FALSE(cal.interpolating) << f.name;
        const QVector<CVector> want = ExpectedTerms(t.terms, f.onePort);
        const QVector<CVector> got = BuiltTerms(cal, f.onePort);
        for (int k = 0; k < want.size(); ++k) {
            EXPECT_LT(oracle::MaxRelError(got[k], want[k], 1e-3), 1e-12) << f.name << " term " << k;
        }
        const SParameters s = cal.ApplyCorrections(oracle::DutRaw(t.dut, f.onePort, cal.CalPort), false);
        EXPECT_LT(oracle::DutError(s, t.dut, f.onePort, cal.CalPort), 1e-12) << f.name;
    }
}

// An interpolating target whose points are every other calibration point
// (without the first and last): the terms of those points, and the device
// back when interpolation is allowed.
TEST(BuildCorrections, FixturesOnAnInterpolatingTarget)
{
    for (const Fixture& f : kFixtures) {
        const oracle::Case c = Load(f.name);
        const oracle::Target& t = c.targets[0];
        const VNAStimulus& s = c.cal.stimulus;
        const int count = (s.SweepPoints - 3) / 2 + 1;
        const double step = s.StepSize();
        const VNAStimulus target =
            oracle::Stimulus(s.StartFreq + step, s.StartFreq + step + 2 * step * (count - 1), count);
        VNACalibration cal = c.cal;
        cal.BuildCorrections(target);
        ASSERT_TRUE(cal.valid) << f.name;
        ASSERT_TRUE(cal.interpolating) << f.name;
        const QVector<CVector> want = ExpectedTerms(t.terms, f.onePort);
        const QVector<CVector> got = BuiltTerms(cal, f.onePort);
        for (int k = 0; k < want.size(); ++k) {
            EXPECT_LT(oracle::MaxRelError(got[k], EveryOther(want[k], count), 1e-3), 1e-12)
                << f.name << " term " << k;
        }

        const SParametersRaw full = oracle::DutRaw(t.dut, f.onePort, cal.CalPort);
        SParametersRaw raw;
        raw.Resize(count);
        raw.S11 = EveryOther(full.S11, count);
        raw.S21 = EveryOther(full.S21, count);
        raw.S12 = EveryOther(full.S12, count);
        raw.S22 = EveryOther(full.S22, count);
        raw.S11HDR = EveryOther(full.S11HDR, count);
        raw.S21HDR = EveryOther(full.S21HDR, count);
        raw.S12HDR = EveryOther(full.S12HDR, count);
        raw.S22HDR = EveryOther(full.S22HDR, count);
        EXPECT_TRUE(IsRaw(cal.ApplyCorrections(raw, false), raw)) << f.name;
        const SParameters s2 = cal.ApplyCorrections(raw, true);
        const QString col = f.onePort ? "true" : "true_S21";
        EXPECT_LT(oracle::MaxRelError(f.onePort ? (cal.CalPort == 0 ? s2.S11 : s2.S22) : s2.S21,
                                      EveryOther(t.dut.Cplx(col), count), 1e-3),
                  1e-12)
            << f.name;
        if (!f.onePort) {
            EXPECT_LT(oracle::MaxRelError(s2.S11, EveryOther(t.dut.Cplx("true_S11"), count), 1e-3), 1e-12);
            EXPECT_LT(oracle::MaxRelError(s2.S12, EveryOther(t.dut.Cplx("true_S12"), count), 1e-3), 1e-12);
            EXPECT_LT(oracle::MaxRelError(s2.S22, EveryOther(t.dut.Cplx("true_S22"), count), 1e-3), 1e-12);
        }
    }

    // The split-band targets of the wide SOLT fixture.
    const oracle::Case c = Load("solt_interpolating");
    for (int k = 1; k < c.targets.size(); ++k) {
        VNACalibration cal = c.cal;
        cal.BuildCorrections(c.targets[k].stimulus);
        ASSERT_TRUE(cal.valid);
        ASSERT_TRUE(cal.interpolating);
        const QVector<CVector> want = ExpectedTerms(c.targets[k].terms, false);
        const QVector<CVector> got = BuiltTerms(cal, false);
        for (int j = 0; j < want.size(); ++j) {
            EXPECT_LT(oracle::MaxRelError(got[j], want[j], 1e-3), 1e-9) << "target " << k << " term " << j;
        }
    }
}

// Through a calibration file: the standards come back in single precision.
TEST(BuildCorrections, FixturesAfterACalibrationFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Fixture& f : kFixtures) {
        const oracle::Case c = Load(f.name);
        const QString path = dir.filePath(QString(f.name) + ".vnacal");
        {
            ApplicationSettings settings(path);
            c.cal.Save(settings);
        }
        VNACalibration back;
        bool ok = false;
        QString error;
        {
            ApplicationSettings settings(path);
            back.Load(settings, ok, error);
        }
        ASSERT_TRUE(ok) << f.name << " " << qPrintable(error);
        const oracle::Target& t = c.targets[0];
        back.BuildCorrections(t.stimulus);
        ASSERT_TRUE(back.valid) << f.name;
        const SParameters s = back.ApplyCorrections(oracle::DutRaw(t.dut, f.onePort, back.CalPort), false);
        EXPECT_LT(oracle::DutError(s, t.dut, f.onePort, back.CalPort), 1e-6) << f.name;
    }
}

// ---------------------------------------------------------------- in parts

// Every model's correction in parts of uneven lengths, written over arrays
// that hold other values, gives the bits of the whole sweep. SOLT's
// transmission falls far enough for the HDR result to be blended in.
TEST(ApplyCorrectionsInParts, PartsGiveTheWholeSweep)
{
    const int n = 300;
    const VNAStimulus s = synth::Linear(1e9, 3e9, n);
    const Boxes b;
    const synth::Device falling = [](double f) {
        const double db = -50.0 * (f - 1e9) / 2e9;
        const cplx t = std::polar(std::pow(10.0, db / 20.0), -2.0 * M_PI * f * 1e-9);
        return SParamPoint{{0.1, -0.05}, t, t, {-0.08, 0.02}};
    };
    SParametersRaw raw = synth::RawOf(b, s, falling);
    for (CVector* v : {&raw.S11HDR, &raw.S21HDR, &raw.S12HDR, &raw.S22HDR})
        for (cplx& x : *v)
            x *= cplx(0.999, 0.003);
    const int cuts[] = {0, 5, 64, 129, 130, 257, n};
    const struct {
        const char* what;
        VNACalibration cal;
    } records[] = {
        {"SOL port 1", synth::OnePortRecord(b, s, 0)},
        {"SOL port 2", synth::OnePortRecord(b, s, 1)},
        {"SOLT", Record(VNACalTypeSOLT, s)},
        {"SOLR", Record(VNACalTypeSOLR, s)},
    };
    for (const auto& r : records) {
        VNACalibration cal = r.cal;
        cal.BuildCorrections(s);
        ASSERT_EQ(cal.CorrectedPoints(raw, false), n) << r.what;
        const SParameters whole = cal.ApplyCorrections(raw, false);
        SParameters parts;
        for (CVector* v : {&parts.S11, &parts.S21, &parts.S12, &parts.S22})
            *v = CVector(n, cplx(5.0, -5.0));
        for (int k = int(std::size(cuts)) - 2; k >= 0; --k)
            cal.ApplyCorrections(raw, parts, cuts[k], cuts[k + 1]);
        for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}) {
            ASSERT_EQ(whole.GetSParam(m).size(), n) << r.what;
            EXPECT_EQ(std::memcmp(parts.GetSParam(m).constData(), whole.GetSParam(m).constData(), sizeof(cplx) * n), 0)
                << r.what << " S-parameter " << m;
        }
    }

    // The HDR twins do change SOLT's result where the transmission is low.
    VNACalibration solt = Record(VNACalTypeSOLT, s);
    solt.BuildCorrections(s);
    SParametersRaw plain = raw;
    plain.S21HDR = plain.S21;
    plain.S12HDR = plain.S12;
    EXPECT_NE(solt.ApplyCorrections(plain, false).S21.last(), solt.ApplyCorrections(raw, false).S21.last());
}

// ---------------------------------------------------------------- odd shapes

// Records with vectors of unexpected lengths, read back from a file, built
// for targets of any point count and applied to sweeps whose vectors
// disagree: never a read out of bounds (the asan preset checks), always a
// failed build, raw data or a whole corrected sweep.
TEST(BuildCorrections, OddRecordsAndSweepsStayInBounds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const VNAStimulus s = synth::Linear(1e9, 3e9, 11);
    const struct {
        const char* what;
        void (*spoil)(VNACalibration&);
    } records[] = {
        {"as measured", [](VNACalibration&) {}},
        {"HDR isolation and switch terms of other lengths",
         [](VNACalibration& c) {
             c.MS_HDR[10] = CVector(3, 0.1);
             c.MS_HDR[11] = CVector(40, 0.1);
             c.MS[10] = CVector(4, 0.01);
             c.SwitchTermsFwd.resize(5);
             c.SwitchTermsRev.resize(30);
             c.GammaFwd.clear();
             c.GammaRev.resize(12);
         }},
        {"HDR reflect longer", [](VNACalibration& c) { c.MS_HDR[2].resize(20); }},
        {"one-port standard shorter", [](VNACalibration& c) { c.OnePortMS[0].resize(2); }},
    };
    VNAStimulus none = s;
    none.SweepPoints = 0;
    VNAStimulus negative = synth::Linear(1.2e9, 2.8e9, 5);
    negative.SweepPoints = -3;
    const VNAStimulus targets[] = {s, synth::Linear(1.2e9, 2.8e9, 7), synth::Linear(2e9, 2e9, 1), none, negative};

    int file = 0;
    for (int type : {int(VNACalTypeSOL), int(VNACalTypeSOLT), int(VNACalTypeSOLR)}) {
        for (int port : {0, 1}) {
            for (const auto& r : records) {
                VNACalibration made = Record(type, s);
                made.CalPort = type == VNACalTypeSOL ? port : 0;
                r.spoil(made);
                const QString path = dir.filePath(QString("odd%1.vnacal").arg(file++));
                {
                    ApplicationSettings settings(path);
                    made.Save(settings);
                }
                VNACalibration cal;
                bool ok = false;
                QString error;
                {
                    ApplicationSettings settings(path);
                    cal.Load(settings, ok, error);
                }
                ASSERT_TRUE(ok) << qPrintable(error);
                for (const VNAStimulus& target : targets) {
                    cal.BuildCorrections(target);
                    const int n = std::max(0, target.SweepPoints);
                    for (int len : {0, 1, n, n + 3}) {
                        SParametersRaw good = RawFor(type, synth::Linear(1.2e9, 2.8e9, std::max(len, 1)));
                        good.Resize(len);
                        SParametersRaw longS22 = good;
                        longS22.S22.resize(len + 2);
                        SParametersRaw shortS21 = good;
                        shortS21.S21.resize(std::max(0, len - 1));
                        SParametersRaw shortHdr = good;
                        shortHdr.S12HDR.clear();
                        for (const SParametersRaw* raw : {&good, &longS22, &shortS21, &shortHdr}) {
                            const SParameters out = cal.ApplyCorrections(*raw, true);
                            const bool whole = out.S11.size() == n && out.S21.size() == n &&
                                               out.S12.size() == n && out.S22.size() == n;
                            EXPECT_TRUE(IsRaw(out, *raw) || (cal.valid && whole)) << r.what;
                            // SOL reads only S11 and its port, SOLR no HDR data.
                            const bool read = type == VNACalTypeSOLT || (type == VNACalTypeSOLR && raw != &shortHdr);
                            if (raw != &good && read) {
                                EXPECT_TRUE(IsRaw(out, *raw)) << r.what << " type " << type;
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
