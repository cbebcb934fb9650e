// Kit characterization on the emulator (a SOL calibration with the test kit,
// then the kit under test presented standard by standard), adapter
// characterization from two calibration files, and the kit-model dialog.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "error_queue.h"
#include "factory_fixture.h"
#include "screenshot.h"
#include "touchstone.h"
#include "vna_calibration.h"

namespace factorytest {
namespace {

// Drives the window's characterization commands from start to finish and judges them by the boxes
// the operator records and the files left in the fixture's temporary working directory. For the
// kit tests, known reflection functions are written as one-port files, connected at the prompts,
// and compared with the kit that gets stored. The adapter tests build two calibration files around
// a known adapter and compare the recovered S-parameters with it. The operator has to exist, with
// its answers and connections filled in, before the command is called, because it replies from a
// timer while the command runs.
constexpr double kPi = 3.14159265358979323846;

// A one-port of the characterization band, 4 points per sweep point so the
// emulator's linear interpolation adds nothing that matters.
QString WriteOnePort(const QString& path, const std::function<std::complex<double>(double)>& gamma)
{
    VNAStimulus grid = GetCalKitCharacterizationConfig();
    // Splits each sweep interval in four and keeps both ends, so every fourth file point falls on
    // a sweep point: 101 points would become 401. This has to precede the Resize and StepSize
    // calls below, which depend on the new count.
    grid.SweepPoints = 4 * (grid.SweepPoints - 1) + 1;
    SParameters s;
    s.Resize(grid.SweepPoints);
    for (int i = 0; i < grid.SweepPoints; ++i)
        s.S11[i] = gamma(grid.StartFreq + i * grid.StepSize());
    QString error;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // A failed write is reported here and the test goes on.
    EXPECT_TRUE(StoreSNPFile(path, grid, s, true, 0, error)) << error.toStdString();
    return QFileInfo(path).absoluteFilePath();
}

// Smooth standards: a short and an open behind a few picoseconds, a
// mismatched load.
std::complex<double> SmoothShort(double f)
{
    // The second factor 2 is the way there and back: 8 ps one way is 16 ps in all, so at 40 GHz
    // the phase has turned 0.64 of a circle, or 230.4 degrees.
    return -0.98 * std::polar(1.0, -2.0 * kPi * f * 2 * 8e-12);
}
std::complex<double> SmoothOpen(double f)
{
    return 0.99 * std::polar(1.0, -2.0 * kPi * f * 2 * 11e-12);
}
std::complex<double> SmoothLoad(double f)
{
    // The imaginary part climbs from 0.02 at zero frequency to 0.03 at 40 GHz, where the magnitude
    // is 0.05.
    return {0.04, 0.02 + 0.01 * f / 40e9};
}
// A ripple of 1 GHz period: 20 points of the 50 MHz grid.
double Ripple(double f)
{
    return 0.03 * std::sin(2.0 * kPi * f / 1e9);
}

class KitTest : public FactoryTest {
protected:
    // The standards the operator connects at the three prompts.
    void PresentKit(Operator& op, const QString& s, const QString& o, const QString& l)
    {
        // Each key is compared with the start of the prompt's text, and the operator connects the
        // file before it clicks the box away. The standard is therefore in place when the
        // measurement starts, provided this ran before the command.
        op.connectFor[QStringLiteral("Meas Short")] = "port1 = " + s.toStdString() + "\n";
        op.connectFor[QStringLiteral("Meas Open")] = "port1 = " + o.toStdString() + "\n";
        op.connectFor[QStringLiteral("Meas Load")] = "port1 = " + l.toStdString() + "\n";
    }

    static VNACalKit ReadKit(const QString& path)
    {
        VNACalKit kit;
        ApplicationSettings file(path);
        EXPECT_TRUE(kit.Load(file)) << path.toStdString();
        return kit;
    }
};

TEST_F(KitTest, FemaleKitOfSmoothStandards)
{
    MainWindow& w = OpenShown();
    Operator op;
    op.inputs = {QStringLiteral("123")};
    PresentKit(op, WriteOnePort(WorkPath("s.s1p"), SmoothShort), WriteOnePort(WorkPath("o.s1p"), SmoothOpen),
               WriteOnePort(WorkPath("l.s1p"), SmoothLoad));
    w.calDatabaseCalKit();
    // Fatal on a mismatch, because the checks below index the boxes up to 3.
    ASSERT_EQ(op.Titles(), (QStringList{"User Action Required", "User Action Required", "User Action Required",
                                        "Complete"}));
    EXPECT_EQ(op.boxes[0].text, "Meas Short\nConnect the short to port 1, then press enter");
    EXPECT_EQ(op.boxes[3].text, "Characterization complete. Results stored at _results/KT40F SN 123/");
    EXPECT_TRUE(w.measRunning);
    EXPECT_TRUE(QFile::exists(QStringLiteral("CalKitCharacterization.vnacal")));

    const QString folder = QStringLiteral("_results/KT40F SN 123/");
    const VNACalKit kit = ReadKit(folder + QStringLiteral("KT40F SN 123.kvk"));
    EXPECT_EQ(kit.Description, "Kelvane (f) Databased Calibration Kit");
    EXPECT_EQ(kit.Connector, VNAConnector2_92mm);
    ASSERT_EQ(kit.standards.size(), 5);
    const struct {
        int id;
        VNAStandard type;
        const char* description;
        CalClass cls;
        const char* file;
    } expected[] = {
        {1, VNAStandardData, "Female Short", CalClassShort, "SNP/Female Short.s1p"},
        {2, VNAStandardData, "Female Open", CalClassOpen, "SNP/Female Open.s1p"},
        {3, VNAStandardData, "Female Load", CalClassLoad, "SNP/Female Load.s1p"},
        {4, VNAStandardThru, "Defined Thru", CalClassThru, ""},
        {5, VNAStandardThru, "Flush Thru", CalClassThru, ""},
    };
    const VNAStimulus stim = GetCalKitCharacterizationConfig();
    for (int k = 0; k < 5; ++k) {
        const CalKitStandardInfo& s = kit.standards[k];
        const auto& e = expected[k];
        SCOPED_TRACE(e.description);
        EXPECT_EQ(s.ID, e.id);
        EXPECT_EQ(s.Type, e.type);
        EXPECT_EQ(s.Gender, VNAGenderFemale);
        EXPECT_EQ(s.Description, e.description);
        EXPECT_TRUE(kit.classes[e.cls].contains(e.id));
        if (e.type == VNAStandardData) {
            EXPECT_EQ(s.DataFileName, folder + e.file);
            EXPECT_TRUE(QFile::exists(folder + e.file));
            EXPECT_TRUE(s.DataReflectOnly);
            // The written files have four times as many intervals, so this also shows that the kit
            // holds data on the sweep's own grid and not a copy of the presented file.
            EXPECT_EQ(s.DataFreqs, stim.GetFreqVector());
            EXPECT_EQ(s.data.S11.size(), stim.SweepPoints);
        }
    }
    EXPECT_DOUBLE_EQ(kit.standards[3].Delay, 64.845);
    EXPECT_DOUBLE_EQ(kit.standards[3].Loss, 2.7);
    EXPECT_EQ(kit.standards[4].Delay, 0.0);
    EXPECT_EQ(kit.classes[CalClassThru], (QList<int>{4, 5}));

    // The files hold the standards presented, away from the smoothing's ends.
    const std::function<std::complex<double>(double)> truth[] = {SmoothShort, SmoothOpen, SmoothLoad};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(expected[k].description);
        QVector<double> freqs;
        SParameters data;
        QString error;
        ASSERT_TRUE(LoadS2PFile(folder + expected[k].file, false, freqs, data, error)) << error.toStdString();
        ASSERT_EQ(data.S11.size(), stim.SweepPoints);
        double worst = 0;
        // A 71-point average reaches 35 points to either side, so leaving out 40 at each end keeps
        // shortened windows out of the comparison.
        for (int i = 40; i < stim.SweepPoints - 40; ++i)
            worst = std::max(worst, std::abs(data.S11[i] - truth[k](freqs[i])));
        EXPECT_LT(worst, 1e-3);
    }
}

// How far |S11| strays from the base over the middle of the band.
double RippleLeft(const SParameters& data, double base)
{
    double worst = 0;
    // With 160 points or fewer the loop never runs and the result is 0, which would satisfy an
    // upper limit without testing anything. The lower limit set for the load would then fail.
    for (int i = 80; i < data.S11.size() - 80; ++i)
        worst = std::max(worst, std::abs(std::abs(data.S11[i]) - base));
    return worst;
}

TEST_F(KitTest, MaleKitSmoothsTheShortsRippleAwayButNotTheLoads)
{
    MainWindow& w = OpenShown();
    Operator op;
    op.inputs = {QStringLiteral("77")};
    op.kitModel = QString::fromLatin1(CalKitMaleModelStr);
    // The ripple is on the magnitude only: the short swings between 0.87 and 0.93, the load
    // between 0.07 and 0.13. Neither changes sign, so RippleLeft can compare plain magnitudes with
    // 0.9 and 0.1.
    PresentKit(op, WriteOnePort(WorkPath("s.s1p"), [](double f) { return -(0.9 + Ripple(f)); }),
               WriteOnePort(WorkPath("o.s1p"), SmoothOpen),
               WriteOnePort(WorkPath("l.s1p"), [](double f) { return 0.1 + Ripple(f); }));
    w.calDatabaseCalKit();
    // value(3) gives an empty string when fewer boxes appeared, so an early abort fails here with
    // the list of titles instead of reading past the end.
    ASSERT_EQ(op.Titles().value(3), "Complete") << op.Titles().join(", ").toStdString();

    const QString folder = QStringLiteral("_results/KT40M SN 77/");
    const VNACalKit kit = ReadKit(folder + QStringLiteral("KT40M SN 77.kvk"));
    EXPECT_EQ(kit.Description, "Kelvane (m) Databased Calibration Kit");
    ASSERT_EQ(kit.standards.size(), 5);
    EXPECT_EQ(kit.standards[0].DataFileName, folder + "SNP/Male Short.s1p");
    for (const CalKitStandardInfo& s : kit.standards)
        EXPECT_EQ(s.Gender, VNAGenderMale);
    EXPECT_DOUBLE_EQ(kit.standards[3].Delay, 82.157);

    QVector<double> freqs;
    SParameters shorted, load;
    QString error;
    ASSERT_TRUE(LoadS2PFile(folder + "SNP/Male Short.s1p", false, freqs, shorted, error));
    freqs.clear();
    ASSERT_TRUE(LoadS2PFile(folder + "SNP/Male Load.s1p", false, freqs, load, error));
    // 71 points average a 20-point ripple to a tenth; 9 points keep 70 %.
    EXPECT_LT(RippleLeft(shorted, 0.9), 0.006);
    EXPECT_GT(RippleLeft(load, 0.1), 0.015);
}

TEST_F(KitTest, BlankSerialPassesAndAKitFileThatCannotBeWrittenAborts)
{
    MainWindow& w = OpenShown();
    Operator op;
    op.inputs = {QStringLiteral("  ")};
    PresentKit(op, WriteOnePort(WorkPath("s.s1p"), SmoothShort), WriteOnePort(WorkPath("o.s1p"), SmoothOpen),
               WriteOnePort(WorkPath("l.s1p"), SmoothLoad));
    // A folder where the kit file should go.
    const QString folder = QStringLiteral("_results/KT40F SN   /");
    // mkpath creates a directory under the kit file's exact name, so the settings file cannot be
    // written there. The three blanks are the one after SN plus the two of the serial.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("KT40F SN   .kvk")));
    w.calDatabaseCalKit();
    ASSERT_EQ(op.Titles().value(3), "Error") << op.Titles().join(", ").toStdString();
    EXPECT_EQ(op.boxes[3].text, "Cannot complete cal kit characterization, aborting.");
    EXPECT_EQ(op.boxes.size(), 4);
    // The standards' data files are written before the kit file and stay behind after the abort.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("SNP/Female Load.s1p")));
}

TEST_F(KitTest, AbortsBeforeMeasuring)
{
    MainWindow& w = OpenShown();
    // A null serial makes the operator cancel the input box, while an empty one is accepted as
    // typed text. Both have to end in the same message. An empty model cancels the kit-model
    // dialog.
    const struct {
        const char* name;
        QString serial;
        QString model;
        bool setup;
        bool measure;
        const char* text;
    } cases[] = {
        {"serial cancelled", QString(), "KT40F", true, true, "Invalid or cancelled serial number. Aborting"},
        {"serial empty", QStringLiteral(""), "KT40F", true, true, "Invalid or cancelled serial number. Aborting"},
        {"serial with a slash", QStringLiteral("../x"), "KT40F", true, true,
         "Invalid or cancelled serial number. Aborting"},
        {"serial with a backslash", QStringLiteral("a\\b"), "KT40F", true, true,
         "Invalid or cancelled serial number. Aborting"},
        {"model cancelled", QStringLiteral("1"), "", true, true, "Cancelled, aborting cal kit characterization."},
        {"setup cancelled", QStringLiteral("1"), "KT40F", false, true,
         "Cannot complete cal kit characterization, aborting."},
        {"calibration cancelled", QStringLiteral("1"), "KT40F", true, false,
         "Did not finish calibration.\nCannot complete cal kit characterization, aborting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new operator for each case, so recorded boxes and unused answers do not carry over.
        Operator op;
        op.inputs = {c.serial};
        op.kitModel = c.model;
        op.acceptSetup = c.setup;
        // With no action set, the operator rejects the one-port dialog.
        if (!c.measure)
            op.onePort = nullptr;
        w.calDatabaseCalKit();
        // Exactly one box: no prompt to connect a standard came up before the abort.
        ASSERT_EQ(op.Titles(), QStringList{"Error"});
        EXPECT_EQ(op.boxes[0].text, c.text);
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("_results")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x")));
        EXPECT_TRUE(w.measRunning);
    }
}

TEST_F(KitTest, ColdAnswerNoOrTheDemoDeviceRunNothing)
{
    MainWindow& w = OpenShown();
    ASSERT_EQ(kvemu::Emulator()->set(0, "temperature", 39.5), 0);
    {
        Operator op;
        op.inputs = {QStringLiteral("1")};
        // No answers are queued, so the operator says No to the temperature question.
        w.calDatabaseCalKit();
        EXPECT_EQ(op.Titles(), QStringList{"Temperature Warning"});
        EXPECT_EQ(op.boxes[0].text, "VNA temperature not in range, would you like to proceed?");
        // The serial is still queued, so the input box never opened.
        EXPECT_EQ(op.inputs.size(), 1);
    }
    w.DisconnectDevice();
    ASSERT_TRUE(w.device.ConnectDemo());
    Operator op;
    op.inputs = {QStringLiteral("1")};
    w.CharacterizeCalKit();
    EXPECT_EQ(op.Titles(), QStringList{"Device Not Connected"});
    EXPECT_EQ(op.inputs.size(), 1);
    w.DisconnectDevice();
}

// --- Adapter characterization ---------------------------------------------------------

struct Terms {
    // The error box in front of a standard: a true reflection g is read as d + r * g / (1 - m *
    // g).
    std::complex<double> d, m, r;
};

// A one-port calibration file whose standards were measured through the box
// of each point (ideal standards: the empty kit lacks the mapped ID).
void WriteOnePortCal(const QString& path, const VNAStimulus& stim, const std::function<Terms(int)>& box)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOL, 0);
    cal.SetStimulus(stim);
    // Short, open, load, the order in which k indexes the calibration's measurements.
    const std::complex<double> ideal[3] = {-1.0, 1.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        cal.OnePortMS[k].resize(stim.SweepPoints);
        for (int i = 0; i < stim.SweepPoints; ++i) {
            const Terms t = box(i);
            // With d = 0.05, m = 0.12 and r = 0.85, phases left aside, the short reads 0.05 - 0.85
            // / 1.12 = -0.709, the open 0.05 + 0.85 / 0.88 = 1.016, and the load d itself.
            cal.OnePortMS[k][i] = t.d + t.r * ideal[k] / (1.0 - t.m * ideal[k]);
        }
        cal.OnePortStdMap[k].AddStd(1, 0.0, 1e12);
    }
    cal.loaded = true;
    ApplicationSettings file(path);
    // The mismatch test writes the same path several times, so keys of an earlier calibration are
    // dropped first.
    file.Clear();
    cal.Save(file);
    ASSERT_EQ(file.Sync(), QSettings::NoError);
}

class AdapterTest : public FactoryTest {
protected:
    static VNAStimulus Stim(int points)
    {
        VNAStimulus s;
        s.StartFreq = 1e9;
        s.StopFreq = 20e9;
        s.SweepPoints = points;
        return s;
    }
    static Terms BoxA(int i, int n)
    {
        // Runs from 0 to (n - 1) / n and never reaches 1. The checks on the result must use the
        // same formula to hit the same points.
        const double t = double(i) / n;
        return {std::polar(0.05, 1.0 + 3.0 * t), std::polar(0.12, -0.5 - 4.0 * t), std::polar(0.85, 0.2 * t)};
    }
    // Not symmetric, reciprocal.
    static std::complex<double> X11(double t) { return std::polar(0.08, 2.0 * t); }
    // Enters BoxB only as its square, so the files do not carry its sign. The phase starts at 0
    // and reaches just -0.39 rad at 41 points.
    static std::complex<double> X21(double t) { return std::polar(0.96, -0.4 * t); }
    static std::complex<double> X22(double t) { return std::polar(0.2, -1.0 - t); }
    // BoxA with the adapter attached, its port 1 towards the box and port 2 as the new measuring
    // plane. The first term is what BoxA reads with port 2 matched, the second the reflection
    // looking back into port 2, the third the tracking through both. Phases left aside, at t = 0
    // den is 1 - 0.12 * 0.08 = 0.9904, giving 0.119, 0.312 and 0.799.
    static Terms BoxB(int i, int n)
    {
        const Terms a = BoxA(i, n);
        const double t = double(i) / n;
        const std::complex<double> den = 1.0 - a.m * X11(t);
        return {a.d + a.r * X11(t) / den, X22(t) + X21(t) * X21(t) * a.m / den,
                a.r * X21(t) * X21(t) / (den * den)};
    }
};

TEST_F(AdapterTest, RecoversANonSymmetricAdapter)
{
    MainWindow& w = Open();
    // A compile-time constant, so the lambdas below can use it without a capture. The count taken
    // from a case in the next test needs one.
    const int n = 41;
    WriteOnePortCal(QStringLiteral("AdapterCharA.vnacal"), Stim(n), [](int i) { return BoxA(i, n); });
    WriteOnePortCal(QStringLiteral("AdapterCharB.vnacal"), Stim(n), [](int i) { return BoxB(i, n); });
    w.adapterCharacterization();
    QVector<double> freqs;
    SParameters s;
    QString error;
    ASSERT_TRUE(LoadS2PFile(QStringLiteral("adapter_char.s2p"), false, freqs, s, error)) << error.toStdString();
    ASSERT_EQ(s.Size(), n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        EXPECT_LT(std::abs(s.S11[i] - X11(t)), 1e-6) << i;
        EXPECT_LT(std::abs(s.S21[i] - X21(t)), 1e-6) << i;
        // Compared exactly, since a reciprocal adapter has one transmission value for both
        // directions.
        EXPECT_EQ(s.S12[i], s.S21[i]);
        EXPECT_LT(std::abs(s.S22[i] - X22(t)), 1e-6) << i;
    }
}

TEST_F(AdapterTest, MissingOrMismatchedCalibrationsWriteNothing)
{
    MainWindow& w = Open();
    const int n = 41;
    const struct {
        const char* name;
        int pointsB; // 0: no file B
    } cases[] = {{"no B", 0}, {"B with fewer points", 21}, {"B with more points", 81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so that the first case really has no B. Removing a
        // file that is not there just returns false.
        QFile::remove(QStringLiteral("AdapterCharB.vnacal"));
        WriteOnePortCal(QStringLiteral("AdapterCharA.vnacal"), Stim(n), [](int i) { return BoxA(i, n); });
        if (c.pointsB > 0)
            WriteOnePortCal(QStringLiteral("AdapterCharB.vnacal"), Stim(c.pointsB),
                            [&](int i) { return BoxB(i, c.pointsB); });
        w.adapterCharacterization();
        EXPECT_FALSE(QFile::exists(QStringLiteral("adapter_char.s2p")));
    }
    // Without A nothing either.
    QFile::remove(QStringLiteral("AdapterCharA.vnacal"));
    WriteOnePortCal(QStringLiteral("AdapterCharB.vnacal"), Stim(n), [](int i) { return BoxB(i, n); });
    w.adapterCharacterization();
    EXPECT_FALSE(QFile::exists(QStringLiteral("adapter_char.s2p")));
}

TEST(CalKitSelectDialog, OffersBothModelsAndShowsWhole)
{
    CalKitSelectDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Calibration Kit Selection");
    auto* combo = dialog.findChild<KVComboBox*>();
    // Fatal, because the pointer is used right below.
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "KT40F - Female");
    EXPECT_EQ(combo->itemText(1), "KT40M - Male");
    // Without any choice made, the name is that of the first entry.
    EXPECT_EQ(dialog.CalKitName(), "KT40F");
    combo->setCurrentIndex(1);
    EXPECT_EQ(dialog.CalKitName(), "KT40M");
    EXPECT_EQ(ButtonTexts(&dialog).size(), 2);
    screenshot::SaveAndCheck(&dialog, QStringLiteral("calkit_select_dialog"));
}

} // namespace
} // namespace factorytest
