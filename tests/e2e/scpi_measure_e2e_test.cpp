// Measurement data read over TCP from the running program, a Touchstone
// two-port connected between the emulated instrument's ports: corrected and
// formatted data against the file, raw data and receivers without a
// calibration.
#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>

#include <cmath>
#include <complex>

#include "connection_switch.h"
#include "scpi_program.h"
#include "touchstone.h"

namespace {

using scpitest::Options;
using scpitest::Program;
using Cplx = std::complex<double>;

const QString kDevice = QStringLiteral(TB_E2E_SOURCE_DIR "/../data/touchstone/resonator.s2p");
// What the emulator's sampling leaves of a ratio (noise off).
constexpr double kQuantisation = 1e-4;

QVector<Cplx> Pairs(const QString& reply)
{
    QVector<Cplx> out;
    const QStringList items = reply.split(QLatin1Char(','));
    for (int i = 0; i + 1 < items.size(); i += 2)
        out.append(Cplx(items[i].toDouble(), items[i + 1].toDouble()));
    return out;
}

QVector<double> Values(const QString& reply)
{
    QVector<double> out;
    for (const QString& item : reply.split(QLatin1Char(',')))
        out.append(item.toDouble());
    return out;
}

TEST(ScpiMeasure, DataOfATouchstoneDeviceWithoutACalibration)
{
    QVector<double> freqs;
    SParameters file;
    QString error;
    ASSERT_TRUE(LoadS2PFile(kDevice, false, freqs, file, error)) << error.toStdString();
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
    p.Send(":CALC1:MEAS:DEL:ALL");
    const char* params[] = {"s11", "s21", "s12", "s22"};
    for (int m = 0; m < 4; ++m)
        p.Send(QStringLiteral(":CALC1:MEAS%1:DEF;:CALC1:MEAS%1:PAR %2").arg(m + 1).arg(params[m]));
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    EXPECT_EQ(p.Query(":CALC1:MEAS:CAT?"), "1,2,3,4");

    const QVector<double> x = Values(p.Query(":CALC1:MEAS1:DATA:X?"));
    ASSERT_EQ(x.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[i], freqs[i], 1e-3);

    const CplxVector* want[] = {&file.S11, &file.S21, &file.S12, &file.S22};
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(params[m]);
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

} // namespace
