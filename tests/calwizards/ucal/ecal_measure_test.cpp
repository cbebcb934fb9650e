// The electronic calibration's measure dialogs on the coupled emulators:
// what a pass stores, where it stops, the temperature gate, and a Cancel
// or a second press during a pass.
#include <QElapsedTimer>

#include "box_recorder.h"
#include "dialog_driver.h"
#include "ecal_measure_dlg.h"
#include "modal_answerer.h"
#include "screenshot.h"
#include "ucal_fixture.h"

namespace {

using namespace ucaltest;

// Standard IDs of the module's factory kit.
enum FactoryId : int { IdShortA = 1, IdOpenA, IdLoadA, IdShortB, IdOpenB, IdLoadB, IdThru };

// The kit comes in by value, so the caller's kit stays whole. The standard goes from the list and
// its ID from the classes together, so that a pass finds the standard absent, not an ID that leads
// nowhere.
VNACalKit Without(VNACalKit kit, int id)
{
    for (int i = 0; i < kit.standards.size(); ++i)
        if (kit.standards[i].ID == id)
            kit.standards.removeAt(i);
    for (QList<int>& ids : kit.classes)
        ids.removeAll(id);
    return kit;
}

// A switch ends with one read-back of the module's state, so the number of these queries is the
// number of switches made.
int SwitchReads(const QStringList& commands)
{
    return int(commands.count(QStringLiteral("S?\n")));
}

class ECalMeasureTest : public UCalTest {};

TEST_F(ECalMeasureTest, AFactorySoltPassStoresWhatTheModulePresentsAndAccepts)
{
    StartModule();
    const VNACalKit kit = FactoryKit();
    VNACalibration cal = MakeCal(VNACalTypeSOLT, kit);
    // Drops the commands that connecting and reading the factory kit sent, so that the counts
    // below cover the dialog alone.
    Commands();
    SOLTECalDlg dlg(device, cal, *module);
    dlg.show();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Frame().Busy() && dlg.findChild<QPushButton*>()->isEnabled(); }));
    screenshot::SaveAndCheck(&dlg, QStringLiteral("ecal_solt_measure"));
    QElapsedTimer clock;
    clock.start();
    dlg.measPressed();
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.HasFinished());
    // Taken once and kept, because Commands() clears the transcript as it reads it.
    const QStringList sent = Commands();
    // Short, open and load each set both module ports in one switch and the thru is the fourth, so
    // seven standards need only four.
    EXPECT_EQ(SwitchReads(sent), 4);
    EXPECT_TRUE(sent.contains("S4\n"));

    // Ideal test set: each stored standard is the module's characterization.
    bool found = false;
    // MS 0 to 2 hold the port A reflections, 3 to 5 those of port B and 6 to 9 the four parameters
    // of the thru. Port B's reflection standards also keep their data under S11, hence S11 in rows
    // 3 to 5.
    const struct {
        int ms;
        int id;
        VNATraceMeas param;
    } rows[] = {
        {0, IdShortA, VNATraceMeasS11}, {1, IdOpenA, VNATraceMeasS11}, {2, IdLoadA, VNATraceMeasS11}, {3, IdShortB, VNATraceMeasS11}, {4, IdOpenB, VNATraceMeasS11},
        {5, IdLoadB, VNATraceMeasS11}, {6, IdThru, VNATraceMeasS11}, {7, IdThru, VNATraceMeasS21}, {8, IdThru, VNATraceMeasS12}, {9, IdThru, VNATraceMeasS22},
    };
    for (const auto& row : rows) {
        // The sweep steps by 600 MHz and the characterization by 10 MHz, so each of the 11 points
        // falls on a grid point and interpolation adds no error of its own.
        const SParameters data = DataAt(kit.GetStandard(row.id, found), cal.stimulus);
        EXPECT_LT(MaxDiff(cal.MS[row.ms], data.GetSParam(row.param)), 1e-4) << "MS" << row.ms;
    }
    EXPECT_EQ(cal.StdMap[3].entries.value(0).Std, IdShortB);
}

TEST_F(ECalMeasureTest, APassStopsAtAMissingOrAmbiguousStandard)
{
    StartModule();
    const VNACalKit factory = FactoryKit();
    VNACalKit twoShorts = factory;
    bool found = false;
    CalKitStandardInfo extra = factory.GetStandard(IdShortA, found);
    // The factory kit uses IDs 1 to 7. The copy keeps the module port of the original, so the
    // short class now has two matches for port A.
    extra.ID = 8;
    twoShorts.standards.append(extra);
    twoShorts.PutStandardInClass(extra.ID, CalClassShort);

    // One faulty kit and how far its pass gets before the message box.
    struct Row {
        const char* name;
        VNACalType type;
        VNACalKit kit;
        QString message;
        int switches;        // module switches read back
        bool thruSwitched;
        QList<int> stored;   // two-port maps holding a standard
    };
    // The rows fix the order of lookup and switch. Without the port B load the module has already
    // switched a third time, yet map 2 stays empty although port A has its load: neither port is
    // stored unless both are found. The thru is looked up before its switch, so S4 is not sent and
    // the count stays at 3.
    const Row rows[] = {
        {"no port B load", VNACalTypeSOLT, Without(factory, IdLoadB),
         "Unable to find port B standard for this class.\nCannot continue calibration.", 3, false, {0, 1, 3, 4}},
        {"no thru", VNACalTypeSOLT, Without(factory, IdThru),
         "No thru standard found in cal kit.\nCannot continue calibration.", 3, false, {0, 1, 2, 3, 4, 5}},
        {"two port A shorts", VNACalTypeSOL, twoShorts,
         "More than 1 standard that matches the class and target port.\nCannot continue calibration", 1, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VNACalibration cal = MakeCal(row.type, row.kit);
        Commands();
        // Has to exist before the pass starts, since the error box is modal and opens inside
        // measPressed.
        ModalAnswerer answerer;
        {
            // The inner scope destroys the dialog before the transcript and the maps are read.
            std::unique_ptr<ECalMeasureDlg> dlg;
            if (row.type == VNACalTypeSOLT)
                dlg = std::make_unique<SOLTECalDlg>(device, cal, *module);
            else
                dlg = std::make_unique<SOLECalDlg>(device, cal, *module);
            dlg->show();
            dlg->measPressed();
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_FALSE(dlg->HasFinished());
        }
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Error");
        EXPECT_EQ(answerer.seen[0].text, row.message);
        const QStringList sent = Commands();
        EXPECT_EQ(SwitchReads(sent), row.switches);
        EXPECT_EQ(sent.contains("S4\n"), row.thruSwitched);
        // Checks the maps that must stay empty as well as the filled ones, so a standard stored
        // after the stop would show.
        for (int map = 0; map < VNACalibration::TwoPortMaps; ++map)
            EXPECT_EQ(cal.StdMap[map].entries.size(), row.stored.contains(map) ? 1 : 0) << "map " << map;
        // A SOL pass stores in the one-port maps, so its empty list above proves little; this
        // shows that the ambiguous short was not stored.
        EXPECT_TRUE(cal.OnePortStdMap[0].entries.isEmpty());
    }
}

TEST_F(ECalMeasureTest, AOnePortPassUsesTheChosenModulePortsStandards)
{
    // Module port B wired to instrument port 1.
    options.wiring[0] = ucalemu::PortB;
    // The wiring must be set before StartModule, which builds the emulator from these options.
    options.wiring[1] = -1;
    StartModule();
    const VNACalKit kit = FactoryKit();
    // Instrument port index 0 and module port index 1, which is port B.
    VNACalibration cal = MakeCal(VNACalTypeSOL, kit, 0, 1);
    SOLECalDlg dlg(device, cal, *module);
    dlg.show();
    dlg.measPressed();
    screenshot::SaveAndCheck(&dlg, QStringLiteral("ecal_sol_measured"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    bool found = false;
    const int ids[] = {IdShortB, IdOpenB, IdLoadB};
    for (int step = 0; step < SOLECalDlg::StepCount; ++step) {
        EXPECT_EQ(cal.OnePortStdMap[step].entries.value(0).Std, ids[step]);
        EXPECT_LT(MaxDiff(cal.OnePortMS[step], DataAt(kit.GetStandard(ids[step], found), cal.stimulus).S11), 1e-4);
    }
}

TEST_F(ECalMeasureTest, MeasureWaitsForTheModuleToReportItsTemperatureInRange)
{
    StartModule();
    // Set before the dialog exists, so that it cannot catch an in-range reading first.
    Control("in-range 0");
    VNACalibration cal = MakeCal(VNACalTypeSOLT, FactoryKit());
    SOLTECalDlg dlg(device, cal, *module);
    auto* measure = dlg.findChild<QPushButton*>();
    ASSERT_EQ(measure->text(), "Measure");
    EXPECT_FALSE(measure->isEnabled());
    // Updates keep coming while the background loop sweeps.
    Commands();
    // Reads the emulator's own transcript, which is not cleared by looking. Four fresh commands
    // show that the dialog has kept asking, so the button is still off after updates and not
    // merely before the first one.
    ASSERT_TRUE(WaitUntil([&] { return emulator->Commands().size() >= 4; }));
    EXPECT_FALSE(measure->isEnabled());
    Control("in-range 1");
    EXPECT_TRUE(WaitUntil([&] { return measure->isEnabled(); }));
    const QStringList texts = [&] {
        QStringList t;
        for (QLabel* l : dlg.findChildren<QLabel*>())
            t << l->text();
        return t;
    }();
    EXPECT_TRUE(texts.contains("In Range"));
    EXPECT_TRUE(texts.contains("24.5 °C"));
}

TEST_F(ECalMeasureTest, ACancelConfirmedDuringAPassEndsItAndASecondPressStartsNothing)
{
    StartModule();
    VNACalibration cal = MakeCal(VNACalTypeSOLT, FactoryKit());
    SOLTECalDlg dlg(device, cal, *module);
    dlg.show();
    auto* measure = dlg.findChild<QPushButton*>();
    ASSERT_TRUE(WaitUntil([&] { return measure->isEnabled(); }));
    Commands();

    ModalAnswerer answerer;
    answerer.answers = {QMessageBox::Yes};
    bool done = false;
    bool enabledByUpdate = true;
    // The background loop can make the frame busy too, but then Measure is enabled. Busy with
    // Measure off therefore means that the pass itself is measuring.
    EveryPoll poll([&] {
        if (done || !dlg.Frame().Busy() || measure->isEnabled())
            return;
        // Set first, because the calls below can open a message box with its own event loop, in
        // which this poll could fire again.
        done = true;
        // Within a measurement: an in-range update keeps Measure off, and a
        // second press returns at once.
        dlg.performTempUpdate();
        enabledByUpdate = measure->isEnabled();
        dlg.measPressed();
        PressButton(&dlg, "Cancel");
    });
    dlg.measPressed();
    ASSERT_TRUE(done);
    EXPECT_FALSE(enabledByUpdate);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    // Only the question: no "Not Complete", no further step.
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].title, "Question");
    // The one switch is the pass's first; neither the second press nor the cancelled pass made
    // another.
    EXPECT_EQ(SwitchReads(Commands()), 1);
    EXPECT_TRUE(cal.StdMap[0].entries.isEmpty());
}

} // namespace
