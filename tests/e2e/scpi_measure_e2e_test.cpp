// Measurement data read over TCP from the running program, a Touchstone
// two-port connected between the emulated instrument's ports: corrected and
// formatted data against the file, raw data and receivers without a
// calibration. Then the same file as imported data in a state file, loaded
// by a program without an instrument.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <complex>

#include "application_settings.h"
#include "connection_switch.h"
#include "scpi_data.h"
#include "scpi_program.h"
#include "touchstone.h"

namespace {

using scpitest::Options;
using scpitest::Program;
using e2edata::Cplx;
using e2edata::Pairs;
using e2edata::Values;

const QString kDevice = QStringLiteral(TB_E2E_SOURCE_DIR "/../data/touchstone/resonator.s2p");
// What the emulator's sampling leaves of a ratio (noise off).
constexpr double kQuantisation = 1e-4;

// kDevice as the test reads it.
class ScpiMeasure : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(LoadS2PFile(kDevice, false, m_freqs, m_file, error)) << error.toStdString();
    }

    QVector<double> m_freqs;
    SParameters m_file;
};

TEST_F(ScpiMeasure, DataOfATouchstoneDeviceWithoutACalibration)
{
    const QVector<double>& freqs = m_freqs;
    const SParameters& file = m_file;
    const int n = freqs.size();

    Program p;
    Options o;
    o.devices = QStringLiteral("10000001");
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(kvemu::WriteConnectionFile(p.ConnectionFile(), "between = " + kDevice.toStdString() + "\n"));
    // The sweep's points are the file's.
    EXPECT_EQ(p.Query("SENS:SWE:MODE hold;:SENS:FREQ:STAR 1e9;:SENS:FREQ:STOP 3e9;:SENS:SWE:POIN " +
                      QString::number(n) + ";*OPC?"),
              "1");
    e2edata::DefineFourParameters(p);
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    EXPECT_EQ(p.Query(":CALC1:MEAS:CAT?"), "1,2,3,4");

    const QVector<double> x = Values(p.Query(":CALC1:MEAS1:DATA:X?"));
    ASSERT_EQ(x.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[i], freqs[i], 1e-3);

    const CplxVector* want[] = {&file.S11, &file.S21, &file.S12, &file.S22};
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(e2edata::kParameters[m]);
        const QString sdata = p.Query(QStringLiteral(":CALC1:MEAS%1:DATA:SDATA?").arg(m + 1));
        const QVector<Cplx> s = Pairs(sdata);
        ASSERT_EQ(s.size(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_LT(std::abs(s[i] - (*want[m])[i]), kQuantisation) << "point " << i;
        // No user calibration (the instrument's own is ideal): the raw data
        // is the corrected data.
        const QVector<Cplx> raw = Pairs(p.Query(QStringLiteral(":CALC1:MEAS%1:DATA:RDATA?").arg(m + 1)));
        ASSERT_EQ(raw.size(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_LT(std::abs(raw[i] - s[i]), 1e-8) << "point " << i;

        // The log magnitude within what that error makes of it.
        const QVector<double> db = Values(p.Query(QStringLiteral(":CALC1:MEAS%1:DATA:FDATA?").arg(m + 1)));
        ASSERT_EQ(db.size(), n);
        for (int i = 0; i < n; ++i) {
            const double mag = std::abs((*want[m])[i]);
            const double tolerance = 20 * std::log10(1 + kQuantisation / mag) + 1e-9;
            EXPECT_NEAR(db[i], 20 * std::log10(mag), tolerance) << "point " << i;
        }
    }

    // Averaging off: the receivers are the sweep's. The driving port's give
    // the reflection; the far port's are the high-gain step's on the
    // high-dynamic-range path (clipped where the transmission is strong), so
    // b2fwd/a1fwd is not S21 there.
    const struct {
        const char* a;
        const char* b;
        int meas;
    } reflections[] = {{"a1fwd", "B1FWD", 1}, {"a2rev", "b2rev", 4}};
    for (const auto& r : reflections) {
        SCOPED_TRACE(r.b);
        const QVector<Cplx> a = Pairs(p.Query(QStringLiteral(":CALC1:MEAS:DATA:RCVR? ") + r.a));
        const QVector<Cplx> b = Pairs(p.Query(QStringLiteral(":CALC1:MEAS:DATA:RCVR? ") + r.b));
        const QVector<Cplx> s = Pairs(p.Query(QStringLiteral(":CALC1:MEAS%1:DATA:RDATA?").arg(r.meas)));
        ASSERT_EQ(a.size(), n);
        ASSERT_EQ(b.size(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_LT(std::abs(b[i] / a[i] - s[i]), kQuantisation) << "point " << i;
    }
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << p.Query("SYST:ERR?").toStdString();
    p.Finish();
}

// The relative rounding of a "%.10g" reply, doubled.
constexpr double kTenDigits = 1e-9;

// A state saved by a program without an instrument, its channel 1 then given
// what importing kDevice puts there: the file's grid in hold, the file's
// S-parameters as its corrected data, measurements 1 to 4 on S11, S21, S12,
// S22.
QString WriteImportedState(const QString& path, const QVector<double>& freqs, const SParameters& file)
{
    Program p;
    p.Start();
    if (::testing::Test::HasFatalFailure())
        return {};
    p.Send(QStringLiteral("SENS:SWE:MODE hold;:SENS:FREQ:STAR %1;:SENS:FREQ:STOP %2;:SENS:SWE:POIN %3")
               .arg(freqs.first(), 0, 'g', 17)
               .arg(freqs.last(), 0, 'g', 17)
               .arg(freqs.size()));
    e2edata::DefineFourParameters(p);
    p.Send("SYST:PRES:USER:SAVE \"" + path + "\"");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << p.NextError().toStdString();
    p.Finish();

    ApplicationSettings state(path);
    state.BeginWriteArray(QStringLiteral("Channels"), 8);
    state.SetArrayIndex(0);
    state.BeginGroup(QStringLiteral("Channel"));
    state.Save(QStringLiteral("IsImportedS2PData"), true);
    file.Save(state, QStringLiteral("MeasCal"));
    state.EndGroup();
    state.EndArray();
    EXPECT_EQ(state.Sync(), QSettings::NoError);
    return path;
}

TEST_F(ScpiMeasure, ImportedDataOfAStateFileWithoutAnInstrument)
{
    const QVector<double>& freqs = m_freqs;
    const SParameters& file = m_file;
    const int n = freqs.size();

    Program p;
    const QString state = WriteImportedState(QDir(p.Home()).filePath("imported.ini"), freqs, file);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    p.Send("SYST:PRES:USER:LOAD \"" + state + "\"");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << p.NextError().toStdString();
    EXPECT_EQ(p.Query(":CALC1:MEAS:CAT?"), "1,2,3,4");

    const QVector<double> x = Values(p.Query(":CALC1:MEAS2:DATA:X?"));
    ASSERT_EQ(x.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[i], freqs[i], kTenDigits * freqs[i]);

    // The state keeps single precision: the file's values as it holds them.
    const auto stored = [](const Cplx& v) { return Cplx(float(v.real()), float(v.imag())); };
    const CplxVector* params[] = {&file.S11, &file.S21, &file.S12, &file.S22};
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(m + 1);
        const QVector<Cplx> s = Pairs(p.Query(QStringLiteral(":CALC1:MEAS%1:DATA:SDATA?").arg(m + 1)));
        ASSERT_EQ(s.size(), n);
        for (int i = 0; i < n; ++i) {
            const Cplx want = stored((*params[m])[i]);
            EXPECT_NEAR(s[i].real(), want.real(), kTenDigits * std::abs(want.real())) << "point " << i;
            EXPECT_NEAR(s[i].imag(), want.imag(), kTenDigits * std::abs(want.imag())) << "point " << i;
        }
    }

    // One value per point, in dB; pairs on Smith.
    const QVector<double> db = Values(p.Query(":CALC1:MEAS2:DATA:FDATA?"));
    ASSERT_EQ(db.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(db[i], 20 * std::log10(std::abs(stored(file.S21[i]))), 1e-7) << "point " << i;
    const QVector<Cplx> smith = Pairs(p.Query(":CALC1:MEAS1:FORM smith;:CALC1:MEAS1:DATA:FDATA?"));
    ASSERT_EQ(smith.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_LT(std::abs(smith[i] - stored(file.S11[i])), 1e-8) << "point " << i;

    // Statistics of what FDATA gave.
    double sum = 0, squares = 0;
    for (double v : db)
        sum += v;
    const double mean = sum / n;
    for (double v : db)
        squares += (v - mean) * (v - mean);
    const auto highest = std::max_element(db.begin(), db.end());
    const auto lowest = std::min_element(db.begin(), db.end());
    p.Send(":CALC1:MEAS2:STAT:STAT 1");
    const struct {
        const char* word;
        double value;
    } stats[] = {{"min", *lowest}, {"max", *highest}, {"mean", mean}, {"stdev", std::sqrt(squares / n)}};
    for (const auto& s : stats) {
        SCOPED_TRACE(s.word);
        EXPECT_NEAR(p.Query(QStringLiteral(":CALC1:MEAS2:STAT:DATA? ") + s.word).toDouble(), s.value, 1e-7);
    }

    // The searches land on those extremes.
    const struct {
        const char* function;
        int index;
    } searches[] = {{"MAX", int(highest - db.begin())}, {"MIN", int(lowest - db.begin())}};
    for (const auto& search : searches) {
        SCOPED_TRACE(search.function);
        p.Send(QStringLiteral(":CALC1:MEAS2:MARK1:FUNC:EXEC ") + search.function);
        EXPECT_NEAR(p.Query(":CALC1:MEAS2:MARK1:X?").toDouble(), freqs[search.index], 1.0);
        EXPECT_NEAR(p.Query(":CALC1:MEAS2:MARK1:Y?").toDouble(), db[search.index], 1e-7);
    }
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << p.NextError().toStdString();
    p.Finish();
}

} // namespace
