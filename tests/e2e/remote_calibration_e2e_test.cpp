// A remote calibration of the real program over TCP on the emulator: the
// client chooses a kit from the user folder, measures each standard while
// the test swaps what is connected (a sliding load is refused: nobody can
// move the slide), saves, and the program keeps its hands off the
// instrument in between. Through a test set with errors, each method's
// calibration returns a known device.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QVector>

#include <complex>

#include "connection_switch.h"
#include "ideal_kit.h"
#include "scpi_data.h"
#include "scpi_program.h"

namespace {

using scpitest::Options;
using scpitest::Program;

const QString kEmptyQueue = QStringLiteral("0,No Error;");
using e2ekit::kKit;
using e2ekit::kSlidingLoadId;
using e2edata::Cplx;

class RemoteCalibrationE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        e2ekit::InstallIdealKit(m_program);
        ASSERT_FALSE(HasFatalFailure());
        Options o;
        o.devices = QStringLiteral("10000001");
        if (!Errors().isEmpty())
            o.extra.insert(QStringLiteral("KV7100_EMU_ERRORS"), Errors());
        m_program.Start(o);
    }

    // The test set's error terms; empty: ideal.
    virtual QString Errors() const { return {}; }

    // What the ports see from now on; the emulator re-reads the file.
    void Attach(const QString& description)
    {
        ASSERT_TRUE(kvemu::WriteConnectionFile(m_program.ConnectionFile(), description.toStdString()));
    }

    Program m_program;
};

TEST_F(RemoteCalibrationE2E, OnePortOnEachPortFromMethodToSave)
{
    Program& p = m_program;
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(p.Query(":SENS:CORR:CKIT:CAT?").split(',').last(), kKit);
    p.Send(":SENS:CORR:COLL:CKIT:SEL " + kKit);
    EXPECT_EQ(p.Query(":SENS:CORR:COLL:CKIT:SEL?"), kKit);
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");

    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        const QString key = QStringLiteral("port%1 = ").arg(port);
        const QString n = QString::number(port);
        p.Send(":SENS:CORR:COLL:METH sol," + n);
        EXPECT_EQ(p.Query("SYST:ERR?"), kEmptyQueue);

        // Meanwhile nothing sweeps beside the dialog, and *OPC? does not wait.
        p.Send(":SENS:CORR:CSET:DEAC");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-6,Invalid operation;Instrument in use by a dialog.");
        p.Send(":SENS:FREQ:STAR 1e9");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-6,Invalid operation;Instrument in use by a dialog.");
        EXPECT_EQ(p.Query("*OPC?"), "1");

        Attach(key + "short\n");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:SHOR? " + n + ",1"), "1");
        Attach(key + "open\n");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:OPEN? " + n + ",2"), "1");
        p.Send(":SENS:CORR:COLL:SAVE \"early.vnacal\"");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-200,Invalid operation;Calibration not complete. Cannot save.");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:THRU? 4"), "0");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-200,Invalid operation;Attempting to measure THRU on SOL calibration.");
        Attach(key + "load\n");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:LOAD? " + n + "," + QString::number(kSlidingLoadId)), "0");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-200,Invalid operation;Did not measure the minimum number of slides (5). "
                                        "Sliding load measurement failed.");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:LOAD? " + n + ",3"), "1");

        const QString file = QDir(p.Home()).filePath(QStringLiteral("port%1.cal.vnacal").arg(port));
        p.Send(":SENS:CORR:COLL:SAVE \"" + file + "\"");
        EXPECT_EQ(p.Query("SYST:ERR?"), kEmptyQueue);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(p.Query(":SENS:CORR:CSET:NAME?;:SENS:CORR:CSET:TYPE?"), "port" + n + ";sol");
        EXPECT_FALSE(QFile::exists(QDir(p.Home()).filePath("early.vnacal")));
        // Sweeping again: a single sweep completes.
        EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    }
    p.Finish();
}

// Constant S-parameters over every sweep: a one-port from one value, a
// two-port from four (S11, S21, S12, S22).
QString WriteNetwork(const QString& path, const QVector<Cplx>& s)
{
    QString row;
    for (const Cplx& v : s)
        row += QStringLiteral(" %1 %2").arg(v.real(), 0, 'g', 17).arg(v.imag(), 0, 'g', 17);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(("# Hz S RI R 50\n1e6" + row + "\n50e9" + row + "\n").toUtf8());
    return path;
}

// A test set whose boxes and switch terms all differ from ideal, so every
// correction matters; ETER? gives back its directivity.
const Cplx kDirectivity(0.1, 0.05);

// One standard connected, and the acquires that measure it.
struct Step {
    QString connection;
    QStringList acquires;
};

// The short, open and load at every port of a method, then the thru (none
// when thru is empty).
QVector<Step> CalibrationSteps(const QVector<int>& ports, const QString& thru)
{
    QVector<Step> steps;
    const struct {
        const char* kind;
        const char* standard;
        int id;
    } reflects[] = {{"SHOR", "short", 1}, {"OPEN", "open", 2}, {"LOAD", "load", 3}};
    for (const auto& r : reflects) {
        Step step;
        for (int port : ports) {
            step.connection += QStringLiteral("port%1 = %2\n").arg(port).arg(r.standard);
            step.acquires << QStringLiteral(":SENS:CORR:COLL:ACQ:%1? %2,%3").arg(r.kind).arg(port).arg(r.id);
        }
        steps << step;
    }
    if (!thru.isEmpty())
        steps << Step{"between = " + thru + "\n", {QStringLiteral(":SENS:CORR:COLL:ACQ:THRU? 4")}};
    return steps;
}

class RemoteCalibrationThroughErrors : public RemoteCalibrationE2E {
protected:
    QString Errors() const override
    {
        return QStringLiteral("ideal;e00=%1,%2;e11=0.08,-0.02;e10=0.9,0.1;e33=-0.06,0.04;e22=-0.05,0.06;"
                              "e23=0.85,-0.1;gf=0.1,0.05;gr=-0.08,0")
            .arg(kDirectivity.real())
            .arg(kDirectivity.imag());
    }
};

TEST_F(RemoteCalibrationThroughErrors, EachMethodReturnsAKnownDevice)
{
    Program& p = m_program;
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kPoints = 51;
    // Single sweeps only, so a sweep sees what was attached before it;
    // measurement n reads parameter n.
    EXPECT_EQ(p.Query(QStringLiteral("SENS:SWE:MODE hold;:SENS:SWE:POIN %1;*OPC?").arg(kPoints)), "1");
    e2edata::DefineFourParameters(p);
    p.Send(":SENS:CORR:COLL:CKIT:SEL " + kKit);
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << p.NextError().toStdString();

    const QDir home(p.Home());
    const Cplx line21(0.6, -0.5), lineMatch(0.02, 0.01);
    const QString lossyLine = WriteNetwork(home.filePath("line.s2p"), {lineMatch, line21, line21, lineMatch});
    // Not reciprocal, so crossed transmission terms show.
    const QVector<Cplx> dut2 = {{0.2, 0.1}, {0.5, -0.3}, {0.45, -0.35}, {-0.1, 0.25}};
    const QString twoPort = WriteNetwork(home.filePath("dut.s2p"), dut2);
    const Cplx dut1(0.3, -0.2);
    const QString onePort = WriteNetwork(home.filePath("dut.s1p"), {dut1});

    const struct {
        QString method;
        QString name;
        QVector<int> ports;
        QString thru; // empty: no thru step
    } flows[] = {
        {"sol,1", "sol1", {1}, {}},
        {"sol,2", "sol2", {2}, {}},
        {"solt", "solt", {1, 2}, "thru"},
        {"solr", "solr", {1, 2}, lossyLine},
    };
    for (const auto& flow : flows) {
        SCOPED_TRACE(flow.method.toStdString());
        const QString type = flow.method.section(',', 0, 0);
        p.Send(":SENS:CORR:COLL:METH " + flow.method);
        EXPECT_EQ(p.NextError(), kEmptyQueue);

        const QVector<Step> steps = CalibrationSteps(flow.ports, flow.thru);
        for (int i = 0; i < steps.size(); ++i) {
            if (i == steps.size() - 1) {
                p.Send(":SENS:CORR:COLL:SAVE \"" + home.filePath("early.vnacal") + "\"");
                EXPECT_EQ(p.NextError(), "-200,Invalid operation;Calibration not complete. Cannot save.");
            }
            Attach(steps[i].connection);
            for (const QString& acquire : steps[i].acquires)
                EXPECT_EQ(p.Query(acquire), "1") << acquire.toStdString();
        }
        EXPECT_FALSE(QFile::exists(home.filePath("early.vnacal")));

        const QString file = home.filePath(flow.name + ".vnacal");
        p.Send(":SENS:CORR:COLL:SAVE \"" + file + "\"");
        EXPECT_EQ(p.NextError(), kEmptyQueue);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(p.Query(":SENS:CORR:CSET:NAME?;:SENS:CORR:CSET:TYPE?"), flow.name + ";" + type);

        // The device under test through the new calibration.
        const bool twoPortFlow = flow.ports.size() == 2;
        Attach(twoPortFlow ? "between = " + twoPort + "\n"
                           : QStringLiteral("port%1 = %2\n").arg(flow.ports[0]).arg(onePort));
        EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
        for (int m = 0; m < 4; ++m) {
            // A one-port calibration corrects only its port's reflection.
            const int reflectionOf = m == 0 ? 1 : m == 3 ? 2 : 0;
            if (!twoPortFlow && reflectionOf != flow.ports[0])
                continue;
            SCOPED_TRACE(e2edata::kParameters[m]);
            const Cplx want = twoPortFlow ? dut2[m] : dut1;
            const QVector<Cplx> s = e2edata::Pairs(p.Query(QStringLiteral(":CALC1:MEAS%1:DATA:SDATA?").arg(m + 1)));
            ASSERT_EQ(s.size(), kPoints);
            for (int i = 0; i < kPoints; ++i)
                EXPECT_LT(std::abs(s[i] - want), 1e-3) << "point " << i;
        }

        if (twoPortFlow) {
            // Twelve terms of the channel's points; the directivity the test set's.
            for (const char* term :
                 {"edf", "esf", "elf", "erf", "etf", "exf", "edr", "esr", "elr", "err", "etr", "exr"}) {
                SCOPED_TRACE(term);
                const QVector<Cplx> values = e2edata::Pairs(p.Query(QStringLiteral(":SENS:CORR:CSET:ETER? ") + term));
                EXPECT_EQ(values.size(), kPoints);
                if (QLatin1String(term) != QLatin1String("edf"))
                    continue;
                for (int i = 0; i < values.size(); ++i)
                    EXPECT_LT(std::abs(values[i] - kDirectivity), 1e-3) << "point " << i;
            }
        }
        EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << p.NextError().toStdString();
    }
    p.Finish();
}

} // namespace
