// System verification on the emulator (ideal test set, noise off). The
// calibration kit's models are deliberately off the standards the emulator
// presents: the open's model has 0.8 ps of offset delay and the load's data
// read 0.0003. The residual one-port box R then takes the presented short,
// open and load (-1, 1, 0) to the kit's values, which gives the residual
// directivity, source match and reflection tracking the files must show. With
// an ideal test set the residual load match, read through the airline, is
// the directivity times the airline's S21 squared, and the transmission
// tracking is 1.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

#include "error_queue.h"
#include "factory_fixture.h"
#include "touchstone.h"
#include "vna_calibration.h"

namespace factorytest {
namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

const QString kSvKit = QStringLiteral("Verification Kit");
constexpr double kOpenDelayPs = 0.8;
constexpr double kLoadData = 0.0003;
// The airline: one-way delay and loss of each pass.
constexpr double kAirlineDelay = 0.55e-9;
constexpr double kAirlineMag = 0.99;

const QString kFolder = QStringLiteral("SystemVerification_    1234/");
const char* const kResults[] = {"corrected_directivity.csv", "corrected_source_match.csv",
                                "corrected_load_match.csv", "corrected_trans_tracking.csv",
                                "corrected_refl_tracking.csv"};
enum Result : int { Directivity, SourceMatch, LoadMatch, TransTracking, ReflTracking };

cplx Airline(double f)
{
    return std::polar(kAirlineMag, -2.0 * kPi * f * kAirlineDelay);
}

// The residual box at f: ed + er a / (1 - es a).
struct Residual {
    cplx ed, es, er;
};

Residual ResidualAt(double f)
{
    const cplx open = std::polar(1.0, -2.0 * kPi * f * 2.0 * kOpenDelayPs * 1e-12);
    const cplx shorted = -1.0;
    const cplx ed = kLoadData;
    const cplx a = open - ed;
    const cplx b = shorted - ed;
    const cplx es = (a + b) / (a - b);
    return {ed, es, a * (1.0 - es)};
}

double Db(double linear)
{
    return 20.0 * std::log10(linear);
}

void WriteVerificationKit()
{
    VNACalKit kit;
    kit.Description = QStringLiteral("models off the emulator's standards");
    CalKitStandardInfo s;
    s.ID = IdShort;
    s.Type = VNAStandardShort;
    s.Description = QStringLiteral("Short");
    kit.standards.append(s);
    kit.PutStandardInClass(IdShort, CalClassShort);
    s.ID = IdOpen;
    s.Type = VNAStandardOpen;
    s.Description = QStringLiteral("Open");
    s.Delay = kOpenDelayPs;
    kit.standards.append(s);
    kit.PutStandardInClass(IdOpen, CalClassOpen);
    s = CalKitStandardInfo();
    s.ID = IdLoad;
    s.Type = VNAStandardData;
    s.Description = QStringLiteral("Load data");
    s.DataFreqs = {0.0, 50e9};
    s.data.Resize(2);
    s.data.S11 = {kLoadData, kLoadData};
    kit.standards.append(s);
    kit.PutStandardInClass(IdLoad, CalClassLoad);
    s = CalKitStandardInfo();
    s.ID = IdThru;
    s.Type = VNAStandardThru;
    s.Description = QStringLiteral("Thru");
    kit.standards.append(s);
    kit.PutStandardInClass(IdThru, CalClassThru);
    SaveUserKit(kit, kSvKit);
}

// The airline files on a grid four times finer than the sweep's.
VNAStimulus FineGrid()
{
    VNAStimulus grid = GetSystemVerificationConfig();
    grid.SweepPoints = 4 * (grid.SweepPoints - 1) + 1;
    return grid;
}

QString WriteFile(const QString& path, bool onePort, const std::function<void(double, SParameters&, int)>& fill)
{
    const VNAStimulus grid = FineGrid();
    SParameters s;
    s.Resize(grid.SweepPoints);
    for (int i = 0; i < grid.SweepPoints; ++i)
        fill(grid.StartFreq + i * grid.StepSize(), s, i);
    QString error;
    EXPECT_TRUE(StoreSNPFile(path, grid, s, onePort, 0, error)) << error.toStdString();
    return QFileInfo(path).absoluteFilePath();
}

// Two columns of a result file.
struct Csv {
    QVector<double> x, y;
    int lines = 0;
};

Csv ReadCsv(const QString& path)
{
    Csv out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        ++out.lines;
        const QList<QByteArray> cells = line.split(',');
        out.x.append(cells.value(0).trimmed().toDouble());
        out.y.append(cells.value(1).trimmed().toDouble());
    }
    return out;
}

QStringList FilesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

class VerificationTest : public FactoryTest {
protected:
    std::string Errors() const override { return "ideal"; }

    void SetUp() override
    {
        FactoryTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteVerificationKit();
        m_load = WriteFile(WorkPath("airline_load.s1p"), true, [](double, SParameters& s, int i) { s.S11[i] = 0.0; });
        m_short = WriteFile(WorkPath("airline_short.s1p"), true, [](double f, SParameters& s, int i) {
            s.S11[i] = -Airline(f) * Airline(f);
        });
        m_open = WriteFile(WorkPath("airline_open.s1p"), true, [](double f, SParameters& s, int i) {
            s.S11[i] = Airline(f) * Airline(f);
        });
        m_airline = WriteFile(WorkPath("airline.s2p"), false, [](double f, SParameters& s, int i) {
            s.S21[i] = s.S12[i] = Airline(f);
        });
    }

    // The operator of a run at port 1 or 2.
    void Prepare(Operator& op, int port)
    {
        const std::string p = port == 0 ? "port1 = " : "port2 = ";
        op.kit = kSvKit;
        op.connectFor[QStringLiteral("Directivity")] = p + m_load.toStdString() + "\n";
        op.connectFor[QStringLiteral("Source Match - Step 1")] = p + m_short.toStdString() + "\n";
        op.connectFor[QStringLiteral("Source Match - Step 2")] = p + m_open.toStdString() + "\n";
        op.connectFor[QStringLiteral("Load Match")] = "between = " + m_airline.toStdString() + "\n";
        op.airlineFile = m_airline;
    }

    // A calibration file that corrects nothing (ideal test set, ideal kit).
    static void WriteIdentityCalibration(const QString& path)
    {
        VNACalibration cal;
        cal.SetCalType(VNACalTypeSOLT, 0);
        cal.SetStimulus(GetSystemVerificationConfig());
        const int n = cal.stimulus.SweepPoints;
        const cplx values[VNACalibration::TwoPortStandards] = {-1.0, 1.0, 0.0, -1.0, 1.0, 0.0,
                                                                0.0, 1.0, 1.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < 10; ++k)
            cal.MS[k] = cal.MS_HDR[k] = QVector<cplx>(n, values[k]);
        for (VNACalStdMapper& map : cal.StdMap)
            map.AddStd(1, 0.0, 1e12);
        cal.loaded = true;
        QDir().mkpath(QFileInfo(path).path());
        ApplicationSettings file(path);
        file.Clear();
        cal.Save(file);
        ASSERT_EQ(file.Sync(), QSettings::NoError);
    }

    QString m_load, m_short, m_open, m_airline;
};

// The checks of one port's five files against the residual box.
void CheckResults(const QString& prefix)
{
    const VNAStimulus stim = GetSystemVerificationConfig();
    const QVector<double> freqs = stim.GetFreqVector();
    Csv csv[5];
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(kResults[r]);
        csv[r] = ReadCsv(kFolder + prefix + kResults[r]);
        ASSERT_EQ(csv[r].lines, 800);
        for (int i = 0; i < 800; ++i)
            ASSERT_NEAR(csv[r].x[i], freqs[i], 0.5) << i;
    }
    int peaks = 0;
    for (int i = 40; i < 760; ++i) {
        SCOPED_TRACE(freqs[i]);
        const Residual e = ResidualAt(freqs[i]);
        const cplx t = Airline(freqs[i]);
        // The gates' edge effects reach about 8 GHz in from either band edge.
        if (i >= 160 && i <= 640) {
            EXPECT_NEAR(csv[Directivity].y[i], Db(std::abs(e.ed)), 0.5);
            EXPECT_NEAR(csv[LoadMatch].y[i], Db(std::abs(e.ed * t * t)), 0.5);
        }
        EXPECT_NEAR(csv[TransTracking].y[i], 0.0, 0.01);
        EXPECT_NEAR(csv[ReflTracking].y[i], Db(std::abs(e.er)), 0.5);
        // Ripple peaks where the residual match stands clear of the directivity.
        const QVector<double>& sm = csv[SourceMatch].y;
        if (std::abs(e.es) > 0.05 && sm[i] >= sm[i - 1] && sm[i] >= sm[i + 1]) {
            ++peaks;
            EXPECT_NEAR(sm[i], Db(std::abs(e.es)), 0.5);
        }
    }
    EXPECT_GT(peaks, 20);
}

TEST_F(VerificationTest, BothPortsShowTheResidualErrors)
{
#if defined(TB_TSAN)
    // The file dialog's model runs worker threads inside Qt, which the
    // sanitizer cannot see into.
    GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
    MainWindow& w = OpenShown();
    {
        Operator op;
        Prepare(op, 0);
        op.answers = {QMessageBox::Yes, QMessageBox::No}; // port 1, new calibration
        w.calPerformSystemVerification();
        EXPECT_EQ(op.measureDialogs, 1);
        EXPECT_EQ(op.fileDialogs, 1);
        EXPECT_EQ(op.Titles(), (QStringList{"Question", "Question", "User Action Required", "User Action Required",
                                            "User Action Required", "User Action Required"}));
        EXPECT_EQ(op.boxes[2].text, "Directivity\nConnect the airline + load to port 1, then press OK.");
    }
    EXPECT_TRUE(w.measRunning);
    QStringList expected{"system_verification_cal.vnacal"};
    for (const char* r : kResults)
        expected << QStringLiteral("P1_") + r;
    expected.sort();
    EXPECT_EQ(FilesIn(kFolder), expected);
    CheckResults(QStringLiteral("P1_"));

    // Port 2 with the calibration just taken: S22 measured, the same texts.
    Operator op;
    Prepare(op, 1);
    op.answers = {QMessageBox::No, QMessageBox::Yes};
    w.calPerformSystemVerification();
    EXPECT_EQ(op.measureDialogs, 0);
    EXPECT_EQ(op.boxes.value(2).text, "Directivity\nConnect the airline + load to port 1, then press OK.");
    for (const char* r : kResults)
        EXPECT_TRUE(QFile::exists(kFolder + QStringLiteral("P2_") + r)) << r;
    CheckResults(QStringLiteral("P2_"));
}

TEST_F(VerificationTest, AirlineFileProblemsKeepTheFirstThreeFiles)
{
#if defined(TB_TSAN)
    // The file dialog's model runs worker threads inside Qt, which the
    // sanitizer cannot see into.
    GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
    MainWindow& w = OpenShown();
    WriteIdentityCalibration(kFolder + QStringLiteral("system_verification_cal.vnacal"));
    const QString malformed = WorkPath("malformed.s2p");
    {
        QFile f(malformed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# GHz S MA R 50\n1.0 0.5\n");
    }
    const struct {
        const char* name;
        QString file;
        QString title;
        QString text; // empty: any
    } cases[] = {
        {"cancelled", QString(), "Warning",
         "Unable to save transmission and reflection tracking without airline s2p file."},
        {"one-port file", m_load, "Invalid file type", "s2p file required for airline."},
        {"malformed file", malformed, "Error Parsing SnP File", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* r : kResults)
            QFile::remove(kFolder + QStringLiteral("P1_") + r);
        Operator op;
        Prepare(op, 0);
        op.airlineFile = c.file;
        op.answers = {QMessageBox::Yes, QMessageBox::Yes};
        w.calPerformSystemVerification();
        ASSERT_EQ(op.boxes.size(), 7) << op.Titles().join(", ").toStdString();
        EXPECT_EQ(op.boxes[6].title, c.title);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(op.boxes[6].text, c.text);
        }
        EXPECT_EQ(FilesIn(kFolder),
                  (QStringList{"P1_corrected_directivity.csv", "P1_corrected_load_match.csv",
                               "P1_corrected_source_match.csv", "system_verification_cal.vnacal"}));
    }
}

TEST_F(VerificationTest, RefusalsWriteNothing)
{
    MainWindow& w = OpenShown();
    const QString calPath = kFolder + QStringLiteral("system_verification_cal.vnacal");
    {
        // No earlier run.
        Operator op;
        op.answers = {QMessageBox::Yes, QMessageBox::Yes};
        w.calPerformSystemVerification();
        ASSERT_EQ(op.Titles(), (QStringList{"Question", "Question", "File not found"}));
        EXPECT_EQ(op.boxes[2].text, "Previous cal file not found, aborting.");
        EXPECT_FALSE(QFileInfo::exists(kFolder));
    }
    {
        // An earlier calibration that does not build: nothing is measured.
        QDir().mkpath(kFolder);
        QFile f(calPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Calibration]\nCalType=1\n");
        f.close();
        Operator op;
        op.answers = {QMessageBox::Yes, QMessageBox::Yes};
        w.calPerformSystemVerification();
        ASSERT_EQ(op.Titles(), (QStringList{"Question", "Question", "Error"}));
        EXPECT_EQ(op.boxes[2].text, "System verification aborted.");
        EXPECT_EQ(FilesIn(kFolder), QStringList{"system_verification_cal.vnacal"});
    }
    {
        // Cancelled setup and cancelled calibration.
        Operator op;
        op.answers = {QMessageBox::Yes, QMessageBox::No};
        op.acceptSetup = false;
        w.calPerformSystemVerification();
        EXPECT_EQ(op.Titles(), (QStringList{"Question", "Question", "Error"}));
        EXPECT_EQ(op.boxes.value(2).text, "System verification aborted.");
    }
    {
        Operator op;
        op.kit = kSvKit;
        op.answers = {QMessageBox::Yes, QMessageBox::No};
        op.twoPort = nullptr;
        w.calPerformSystemVerification();
        EXPECT_EQ(op.Titles(), (QStringList{"Question", "Question", "Error"}));
        EXPECT_EQ(op.boxes.value(2).text, "Did not finish calibration.\nCannot complete system verification, aborting.");
    }
    EXPECT_EQ(FilesIn(kFolder), QStringList{"system_verification_cal.vnacal"});
    {
        // Too cold, and the operator declines.
        ASSERT_EQ(kvemu::Emulator()->set(0, "temperature", 39.9), 0);
        Operator op;
        w.calPerformSystemVerification();
        EXPECT_EQ(op.Titles(), QStringList{"Temperature Warning"});
        EXPECT_TRUE(w.measRunning);
    }
    // The demo device is refused.
    w.DisconnectDevice();
    ASSERT_TRUE(w.device.ConnectDemo());
    Operator op;
    w.PerformSystemVerification();
    EXPECT_EQ(op.Titles(), QStringList{"Device Not Connected"});
    w.DisconnectDevice();
    EXPECT_EQ(FilesIn(kFolder), QStringList{"system_verification_cal.vnacal"});
}

} // namespace
} // namespace factorytest
