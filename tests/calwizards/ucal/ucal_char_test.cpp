// The user characterization against a mechanical two-port calibration: the
// kit it saves, its name prompt and a failed write; and the point of it, a
// module that has drifted from the characterization it holds.
#include <QFile>

#include "calkit_manager.h"
#include "dialog_driver.h"
#include "ecal_measure_dlg.h"
#include "error_queue.h"
#include "modal_answerer.h"
#include "screenshot.h"
#include "solt_cal_dlg.h"
#include "ucal_char_dlg.h"
#include "ucal_fixture.h"
#include "vna_calkit_catalogue.h"
#include "vna_lib.h"

namespace {

using namespace ucaltest;
using namespace caltest;

// A drift far above the measurement's error and far below a standard.
constexpr Cplx kDrift{0.03, -0.02};
// An asymmetric two-port the corrected measurement must give back.
const char* const kDevice =
    "# Hz S RI R 50\n"
    "1e6 0.2 0.1 0.5 -0.3 0.45 -0.25 -0.1 0.3\n"
    "50e9 0.2 0.1 0.5 -0.3 0.45 -0.25 -0.1 0.3\n";
// In the order S11, S21, S12, S22, which is both the column order of the file above and the order
// of the parameter numbers 0 to 3 used in DeviceError.
const Cplx kDeviceS[4] = {{0.2, 0.1}, {0.5, -0.3}, {0.45, -0.25}, {-0.1, 0.3}};

// Adds an instrument with errors, a drifted module and a private kit folder to the coupled
// emulators, with helpers that calibrate mechanically or electronically and then judge the result
// on a known device.
class UCalCharTest : public UCalTest {
protected:
    // The base puts this into the instrument's configuration. With its ideal setting a raw sweep
    // would already be right, and a missing correction would go unnoticed.
    std::string Errors() const override { return "default"; }

    void SetUp() override
    {
        UCalTest::SetUp();
        // A failed assertion in the base only leaves the base's SetUp, so it has to be checked
        // here as well.
        if (HasFatalFailure())
            return;
        // Keeps the saved kits in the temporary directory and out of the real user folder.
        SetDefaultUserDirectory(userCalKitDirectoryKey, m_dir.filePath("kits"));
        // Takes effect because the tests call StartModule, which copies the options, only after
        // SetUp.
        options.drift = kDrift;
    }

    // A SOLT calibration with the ideal mechanical kit, measured before the
    // module first switches (it then owns the connection file).
    VNACalibration Mechanical()
    {
        VNACalibration cal;
        cal.SetStimulus(Stimulus());
        cal.SetCalType(VNACalTypeSOLT, 0);
        cal.SetCalKit(TestKit());
        SOLTCalDlg dlg(device, cal);
        for (const char* standard : {"short", "open", "load"}) {
            // One argument fills both places, so the two ports see the same standard and one
            // connection serves both measurements.
            Present(QStringLiteral("port1 = %1\nport2 = %1\n").arg(standard));
            const int id = standard[0] == 's' ? IdShort : standard[0] == 'o' ? IdOpen : IdLoad;
            const auto step = standard[0] == 's' ? &SOLTCalDlg::MeasShort
                              : standard[0] == 'o' ? &SOLTCalDlg::MeasOpen
                                                   : &SOLTCalDlg::MeasLoad;
            // The step is a pointer to a member function, called once for each port index.
            EXPECT_TRUE((dlg.*step)(0, id));
            EXPECT_TRUE((dlg.*step)(1, id));
        }
        Present(QStringLiteral("between = thru\n"));
        EXPECT_TRUE(dlg.MeasThru(IdThru));
        EXPECT_TRUE(dlg.HasFinished());
        cal.loaded = true;
        return cal;
    }

    // An electronic SOLT with the kit, installed as the operator's would be.
    VNACalibration Electronic(const VNACalKit& kit)
    {
        VNACalibration cal = MakeCal(VNACalTypeSOLT, kit);
        SOLTECalDlg dlg(device, cal, *module);
        dlg.show();
        // Returns only when the pass is over, so the calibration is filled before the dialog goes
        // out of scope.
        dlg.measPressed();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        cal.loaded = true;
        return cal;
    }

    // The known device measured through the calibration: the worst |dS|.
    double DeviceError(VNACalibration cal)
    {
        // The calibration is a copy, so building corrections leaves the caller's untouched.
        cal.BuildCorrections(cal.stimulus);
        EXPECT_TRUE(cal.valid);
        QFile file(m_dir.filePath("device.s2p"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kDevice);
        file.close();
        // Each switch of the module writes the connection file, so the device can be presented
        // only after the electronic pass. That pass has ended by now, because it produced this
        // function's argument.
        Present(QStringLiteral("between = device.s2p\n"));
        const SParameters s = cal.ApplyCorrections(Sweep(cal), false);
        double worst = 0.0;

        for (int p = 0; p < 4; ++p)
            for (const Cplx& v : s.GetSParam(VNATraceMeas(p)))
                worst = std::max(worst, std::abs(v - kDeviceS[p]));
        return worst;
    }
};

TEST_F(UCalCharTest, TheSavedKitHoldsTheCorrectedStandardsAndRecoversADriftedModule)
{
    VNACalibration mechanical = Mechanical();
    mechanical.BuildCorrections(mechanical.stimulus);
    ASSERT_TRUE(mechanical.valid);
    StartModule();
    // Read from the module's memory and therefore without the drift; it serves as the reference
    // for the saved data and as the outdated kit at the end.
    const VNACalKit factory = FactoryKit();

    const QString name = QStringLiteral("EMU-35-MF User");
    {
        ModalAnswerer answerer;
        answerer.inputs = {name};
        UCalCharDlg dlg(device, mechanical, *module);
        dlg.show();
        screenshot::SaveAndCheck(&dlg, QStringLiteral("ucal_user_characterization"));
        ASSERT_TRUE(WaitUntil([&] { return dlg.findChild<QPushButton*>()->isEnabled(); }));
        dlg.measPressed();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // The name prompt and the confirmation, and nothing else.
        ASSERT_EQ(answerer.seen.size(), 2);
        EXPECT_EQ(answerer.seen[0].initial, name) << "the proposed name";
        EXPECT_EQ(answerer.seen[1].title, "Saved");
        EXPECT_EQ(answerer.seen[1].text, "Cal kit \"" + name + "\" saved successfully.");
    }

    // Created after the save, so that the checks look at the stored kit and not at the dialog's
    // own data.
    CalKitManager manager;
    const QList<VNACalKitListInfo> list = manager.GetCalKitInfo();
    const auto listed =
        std::find_if(list.begin(), list.end(), [&](const VNACalKitListInfo& i) { return i.name == name; });
    // Stops here if the kit is not listed, since the lines below dereference the iterator.
    ASSERT_NE(listed, list.end());
    EXPECT_FALSE(listed->system);
    EXPECT_TRUE(listed->IsUCal);
    EXPECT_EQ(listed->connector, VNAConnectorOther);
    EXPECT_EQ(listed->description, "User characterization");

    const VNACalKit kit = manager.GetCalKit(name);
    EXPECT_TRUE(kit.IsUCal);
    EXPECT_FALSE(kit.IsFactoryUCal);
    // Each reflection class lists the port A standard before that of port B.
    EXPECT_EQ(kit.classes[CalClassOpen], (QList<int>{2, 5}));
    EXPECT_EQ(kit.classes[CalClassShort], (QList<int>{1, 4}));
    EXPECT_EQ(kit.classes[CalClassLoad], (QList<int>{3, 6}));
    EXPECT_EQ(kit.classes[CalClassThru], (QList<int>{7}));
    const struct {
        int id;
        const char* description;
        VNAGender gender;
        int port;
        bool reflectOnly;
    } rows[] = {
        {1, "Port A Short", VNAGenderMale, 0, true},  {2, "Port A Open", VNAGenderMale, 0, true},
        {3, "Port A Load", VNAGenderMale, 0, true},   {4, "Port B Short", VNAGenderFemale, 1, true},
        {5, "Port B Open", VNAGenderFemale, 1, true}, {6, "Port B Load", VNAGenderFemale, 1, true},
        {7, "Thru", VNAGenderMale, 0, false},
    };
    bool found = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const CalKitStandardInfo s = kit.GetStandard(row.id, found);
        ASSERT_TRUE(found);
        EXPECT_EQ(s.Description, row.description);
        EXPECT_EQ(s.Type, VNAStandardData);
        EXPECT_EQ(s.Gender, row.gender);
        EXPECT_EQ(s.UCalPort, row.port);
        EXPECT_EQ(s.DataReflectOnly, row.reflectOnly);
        EXPECT_EQ(s.FMin, kGridStart);
        EXPECT_EQ(s.FMax, kGridStop);
        // The kit is saved at the 11 points of the mechanical calibration, not on the module's
        // 601-point grid.
        EXPECT_EQ(s.DataFreqs, Stimulus().GetFreqVector());
        // What the module presents: its characterization plus the drift.
        const SParameters held = DataAt(factory.GetStandard(row.id, found), Stimulus());
        for (int p = 0; p < 4; ++p) {
            const auto param = VNATraceMeas(p);
            // A reflection standard has data in S11 only. The other three parameters must be
            // present at full length and zero.
            if (row.reflectOnly && p > 0) {
                EXPECT_LT(MaxDiff(s.data.GetSParam(param), CplxVector(s.data.S11.size())), 1e-12);
                continue;
            }
            CplxVector presented = held.GetSParam(row.reflectOnly && row.port == 1 ? VNATraceMeas(0) : param);
            for (Cplx& v : presented)
                v += kDrift;
            // The drift has a magnitude of about 0.036, some 36 times this limit, so a kit that
            // merely copied the factory data would fail.
            EXPECT_LT(MaxDiff(s.data.GetSParam(param), presented), 1e-3) << "S" << p;
        }
    }

    // The factory characterization no longer describes the module; the
    // user kit does.
    EXPECT_GT(DeviceError(Electronic(factory)), 1e-2);
    // The two limits belong together: the same device and module miss by more than 0.01 with the
    // factory kit and by less than 0.001 with the saved one, so the gain comes from the kit alone.
    EXPECT_LT(DeviceError(Electronic(kit)), 1e-3);
}

TEST_F(UCalCharTest, TheNamePromptRefusesBadNamesAndAFailedWriteIsReported)
{
    VNACalibration mechanical = Mechanical();
    mechanical.BuildCorrections(mechanical.stimulus);
    StartModule();
    UCalCharDlg dlg(device, mechanical, *module);
    // Measures without saving, so that the naming step can be repeated below on the same data.
    ASSERT_TRUE(dlg.Measure());
    const QString folder = m_dir.filePath("kits");

    struct Row {
        const char* name;
        QStringList inputs;  // a null text cancels
        QStringList boxes;   // titles of the boxes shown, in order
        QString written;     // kit file expected afterwards
    };
    // The rows share one folder, so the cancelled row, which expects no file, must run before the
    // one that writes. In the second row each refused name brings an error box and another prompt,
    // until the third input is accepted.
    const Row rows[] = {
        {"cancelled", {QString()}, {}, QString()},
        {"outside the folder, blank, then good", {"../x", "  ", "Good"}, {"Error", "Error", "Saved"}, "Good"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModalAnswerer answerer;
        answerer.inputs = row.inputs;
        dlg.BuildAndSaveCalKit();
        QStringList boxes;
        // The answerer records the name prompts too; only message boxes count here.
        for (const auto& seen : answerer.seen)
            if (seen.kind == "box")
                boxes << seen.title;
        EXPECT_EQ(boxes, row.boxes);
        // This is where "../x" would end up if it were taken as a path from the kit folder.
        EXPECT_FALSE(QFile::exists(m_dir.filePath("x.kvk")));
        // A folder that does not exist lists as empty, so the cancelled row passes whether or not
        // the folder was made.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), row.written.isEmpty() ? QStringList() : QStringList{row.written + ".kvk"});
    }

    // The kit folder below a regular file cannot be made.
    QFile blocker(m_dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetDefaultUserDirectory(userCalKitDirectoryKey, m_dir.filePath("plain/kits"));
    // Makes sure that the single error counted below comes from this save.
    SysErr::ClearErrors();
    ModalAnswerer answerer;
    answerer.inputs = {"Lost"};
    dlg.BuildAndSaveCalKit();
    // The prompt and the error box: a failed write does not ask for a name again.
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[1].title, "Error");
    EXPECT_EQ(answerer.seen[1].text, "Unable to save file.");
    ASSERT_EQ(SysErr::GetErrorCount(), 1);
    EXPECT_TRUE(SysErr::GetNextErrorAsString().startsWith("-101,"));
}

TEST_F(UCalCharTest, WithAveragingEachStateIsMeasuredThatManyTimes)
{
    VNACalibration cal = Mechanical();
    // Switched on after the mechanical pass, so only the characterization runs with averaging,
    // which it takes from the calibration's stimulus.
    cal.stimulus.AvgEnabled = true;
    cal.stimulus.AvgCount = 3;
    cal.BuildCorrections(cal.stimulus);
    ASSERT_TRUE(cal.valid);
    StartModule();
    UCalCharDlg dlg(device, cal, *module);
    // Per status label, the sweep counts it showed.
    QHash<QLabel*, QSet<QString>> counts;
    const QRegularExpression measuring(QStringLiteral("Measuring (\\d+/\\d+)"));
    // Samples the labels while Measure() runs. The set keeps a count once, however often the poll
    // sees it.
    EveryPoll poll([&] {
        for (QLabel* l : dlg.findChildren<QLabel*>()) {
            const QRegularExpressionMatch m = measuring.match(l->text());
            if (m.hasMatch())
                counts[l].insert(m.captured(1));
        }
    });
    ASSERT_TRUE(dlg.Measure());
    // Seven labels, one for each standard in a saved kit.
    ASSERT_EQ(counts.size(), 7);
    for (const QSet<QString>& seen : counts)
        EXPECT_EQ(seen, (QSet<QString>{"1/3", "2/3", "3/3"}));
}

} // namespace
