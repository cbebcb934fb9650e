// The steps of the one-port and two-port mechanical calibration dialogs:
// choosing standards, bands, wrong types, sliding loads, thru and switch terms.
#include <QMessageBox>

#include <cmath>

#include "box_recorder.h"
#include "cal_dialog_fixture.h"
#include "dialog_driver.h"
#include "modal_answerer.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "vna_cal_std_picker.h"
#include "vna_sliding_load_dlg.h"

namespace {

using namespace caltest;
using Cplx = std::complex<double>;

// The error box shows this with its line break; a remote dialog queues the same text with a space
// in its place.
const char* const kSlidesFailed = "Did not measure the minimum number of slides (5).\nSliding load measurement failed.";
// These three are matched against the button texts of the sliding load prompt, so they have to
// change together with the prompt.
const QString kContinue = QStringLiteral("Measure Next Position and Continue");
const QString kFinish = QStringLiteral("Measure Next Position and Finish");
const QString kDone = QStringLiteral("Done");

// Takes its argument by value because remove() edits the string in place.
QString Plain(QString html)
{
    return html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

// The status label beside the step button with this text (the first such
// button: port 1 in a two-port dialog).
QString StatusOf(QWidget* dlg, const QString& button)
{
    // Finds the button's row in its grid layout and reads the label in column 1 of that row.
    // Buttons whose parent has no grid are passed over, and an empty string comes back when
    // nothing matches, which fails any comparison with a status.
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        if (b->text() != button)
            continue;
        auto* grid = qobject_cast<QGridLayout*>(b->parentWidget()->layout());
        if (!grid)
            continue;
        int row = 0, col = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(b), &row, &col, &rs, &cs);
        // Relies on column 1 of the button's row being filled, since itemAtPosition gives null for
        // an empty cell.
        if (auto* l = qobject_cast<QLabel*>(grid->itemAtPosition(row, 1)->widget()))
            return Plain(l->text());
    }
    return QString();
}

QStringList Repeat(const QString& text, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << text;
    return out;
}

// Checks the half-open range from "from" up to but not including "to", within 1e-3. A vector that
// is too short fails instead of being read past its end, so 0 to 11 also proves that at least 11
// points were stored.
bool AllNear(const CplxVector& v, int from, int to, Cplx value)
{
    for (int i = from; i < to; ++i)
        if (i >= v.size() || std::abs(v[i] - value) > 1e-3)
            return false;
    return true;
}

// Goes through the button, because the picker stands between the button and the step; MeasOpen is
// handed the standard's ID directly. With the preference on, closing the picker has to leave the
// step unmeasured.
TEST_F(DialogTest, ThePickerIsSkippedForOneStandardOnlyWhenThePreferenceSaysSo)
{
    struct Row {
        bool showPicker;
        bool pickerAnswer;  // Select pressed, else closed
        bool pickerSeen;
        bool measured;
    };
    const Row rows[] = {
        {true, true, true, true},
        {true, false, true, false},
        {false, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.showPicker << row.pickerAnswer);
        Preferences::Get()->ShowStdSelectorOneStd = row.showPicker;
        VNACalibration cal = MakeCal(VNACalTypeSOL, 0);
        SOLCalDlg dlg(device, cal);
        dlg.show();
        QStringList buttons;
        // Has to exist before the button is pressed: the picker is shown and answered inside the
        // press, which returns only after it is gone.
        DialogDriver<VNACalStdPicker> picker([&](VNACalStdPicker* p) {
            buttons = ButtonTexts(p);
            if (row.pickerAnswer)
                PressButton(p, "Select");
            else
                p->reject();
        }, row.pickerSeen ? 60000 : 0);
        // The kit has one open.
        ASSERT_TRUE(PressButton(&dlg, "Open"));
        picker.Stop();
        EXPECT_EQ(picker.Found(), row.pickerSeen);
        if (row.pickerSeen) {
            EXPECT_EQ(buttons, QStringList{"Select"});
        }
        // 11 is the default number of points in MakeCal.
        EXPECT_EQ(cal.OnePortMS[SOLCalDlg::StepOpen].size(), row.measured ? 11 : 0);
        EXPECT_EQ(StatusOf(&dlg, "Open"), row.measured ? "Complete" : "Not Complete");
    }
}

// Point 4 lies at 2400.6 MHz and point 5 at 3000.5 MHz, just above the 3 GHz split. The low short
// therefore fills points 0 to 4 and leaves 5 to 10 at zero, and the high short must add the rest
// without wiping what the first one stored.
TEST_F(DialogTest, AShortBelowStopIsPartialUntilASecondShortCoversTheRest)
{
    // Points lie at 1 MHz + i x 599.9 MHz: 0 to 4 below the split.
    for (VNACalType type : {VNACalTypeSOL, VNACalTypeSOLT}) {
        SCOPED_TRACE(type);
        VNACalibration cal = MakeCal(type, 0);
        std::unique_ptr<QDialog> dlg;
        // Hides the difference between the two dialogs, whose short steps take an ID alone or a
        // port and an ID. The pointer below refers to the calibration's own vector, so each check
        // reads what the latest step left there.
        std::function<bool(int)> shortStep;
        const CplxVector* vector = nullptr;
        if (type == VNACalTypeSOL) {
            auto* d = new SOLCalDlg(device, cal);
            dlg.reset(d);
            shortStep = [d](int id) { return d->MeasShort(id); };
            vector = &cal.OnePortMS[SOLCalDlg::StepShort];
        } else {
            auto* d = new SOLTCalDlg(device, cal);
            dlg.reset(d);
            shortStep = [d](int id) { return d->MeasShort(0, id); };
            vector = &cal.MS[SOLTCalDlg::StepShort];
        }
        ASSERT_TRUE(shortStep(IdShortLow));
        // The one-port dialog says so; the two-port one keeps "Complete".
        EXPECT_EQ(StatusOf(dlg.get(), "Short"), type == VNACalTypeSOL ? "Partial" : "Complete");
        EXPECT_TRUE(AllNear(*vector, 0, 5, -1.0));
        EXPECT_TRUE(AllNear(*vector, 5, 11, 0.0));
        ASSERT_TRUE(shortStep(IdShortHigh));
        EXPECT_EQ(StatusOf(dlg.get(), "Short"), "Complete");
        EXPECT_TRUE(AllNear(*vector, 0, 11, -1.0));
    }
}

// The first check holds for either spacing of the grid: on a linear one points 0 to 4 lie below
// the split, on a logarithmic one points 0 to 9 do, the last at about 2.51 GHz. The second check
// demands that the two shorts together leave no gap.
TEST_F(DialogTest, AShortBelowStopOnALogSweepStillMergesOnTheMeasuredGrid)
{
    VNACalibration cal = MakeCal(VNACalTypeSOL, 0);
    cal.stimulus.SweepType = VNASweepTypeLog;
    SOLCalDlg dlg(device, cal);
    ASSERT_TRUE(dlg.MeasShort(IdShortLow));
    EXPECT_TRUE(AllNear(cal.OnePortMS[SOLCalDlg::StepShort], 0, 5, -1.0));
    ASSERT_TRUE(dlg.MeasShort(IdShortHigh));
    EXPECT_TRUE(AllNear(cal.OnePortMS[SOLCalDlg::StepShort], 0, 11, -1.0));
}

// Some refusals come before the sweep and leave the status at "Not Complete", others come after it
// and leave "Complete". The label is therefore no proof that data was stored, which is why the
// vectors are checked as well.
TEST_F(DialogTest, RefusedStepsStoreNothing)
{
    struct Row {
        const char* name;
        VNACalType type;
        std::function<bool(QDialog*)> step;
        const char* button;   // whose status is checked
        const char* status;   // "Complete": swept before the refusal
    };
    // The port indices 2 and -1 lie just outside the valid 0 and 1, and 99 is an ID the test kit
    // does not contain.
    const Row rows[] = {
        {"one-port short given an open", VNACalTypeSOL,
         [](QDialog* d) { return static_cast<SOLCalDlg*>(d)->MeasShort(IdOpen); }, "Short", "Complete"},
        {"one-port load given a short", VNACalTypeSOL,
         [](QDialog* d) { return static_cast<SOLCalDlg*>(d)->MeasLoad(IdShort); }, "Load", "Not Complete"},
        {"one-port open not in the kit", VNACalTypeSOL,
         [](QDialog* d) { return static_cast<SOLCalDlg*>(d)->MeasOpen(99); }, "Open", "Complete"},
        {"two-port port index 2", VNACalTypeSOLT,
         [](QDialog* d) { return static_cast<SOLTCalDlg*>(d)->MeasShort(2, IdShort); }, "Short", "Not Complete"},
        {"two-port port index -1", VNACalTypeSOLT,
         [](QDialog* d) { return static_cast<SOLTCalDlg*>(d)->MeasLoad(-1, IdLoad); }, "Load", "Not Complete"},
        {"two-port short given an open", VNACalTypeSOLT,
         [](QDialog* d) { return static_cast<SOLTCalDlg*>(d)->MeasShort(0, IdOpen); }, "Short", "Not Complete"},
        {"SOLT thru given a short", VNACalTypeSOLT,
         [](QDialog* d) { return static_cast<SOLTCalDlg*>(d)->MeasThru(IdShort); }, "Thru", "Not Complete"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VNACalibration cal = MakeCal(row.type, 0);
        std::unique_ptr<QDialog> dlg;
        if (row.type == VNACalTypeSOL)
            dlg = std::make_unique<SOLCalDlg>(device, cal);
        else
            dlg = std::make_unique<SOLTCalDlg>(device, cal);
        EXPECT_FALSE(row.step(dlg.get()));
        EXPECT_EQ(StatusOf(dlg.get(), row.button), row.status);
        // Both stores are searched whatever the dialog type, so a step that writes into the other
        // type's vectors is caught too.
        for (const CplxVector& v : cal.OnePortMS)
            EXPECT_TRUE(v.isEmpty());
        for (const CplxVector& v : cal.MS)
            EXPECT_TRUE(v.isEmpty());
    }
}

// Five positions are the minimum and the tenth ends the series by itself. Continue and Finish each
// measure a position before moving on, while Done ends without measuring.
TEST_F(DialogTest, SlidingLoadNeedsFivePositions)
{
    struct Row {
        const char* name;
        QStringList script;  // an empty answer closes the prompt
        bool ok;
        int asked;
    };
    // Four times Continue and then Done gives 4 positions in 5 prompts, one too few. Finish as the
    // fifth answer measures once more and reaches 5. With an empty script each prompt is rejected,
    // which counts like Continue, so ten prompts follow.
    const Row rows[] = {
        {"four then Done", {kContinue, kContinue, kContinue, kContinue, kDone}, false, 5},
        {"five then Done", {kContinue, kContinue, kContinue, kContinue, kContinue, kDone}, true, 6},
        {"four then Finish", {kContinue, kContinue, kContinue, kContinue, kFinish}, true, 5},
        {"ten times Continue", Repeat(kContinue, 10), true, 10},
        {"closing the prompt measures and continues", {}, true, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VNACalibration cal = MakeCal(VNACalTypeSOL, 0);
        SOLCalDlg dlg(device, cal);
        // Must be alive before the step starts, since MeasLoad shows its prompts and waits for the
        // answers before it returns.
        PromptScript<VNASlidingLoadDlg> prompts(row.script);
        ModalAnswerer answerer;
        EXPECT_EQ(dlg.MeasLoad(IdSliding), row.ok);
        EXPECT_EQ(prompts.asked, row.asked);
        if (row.ok) {
            EXPECT_TRUE(answerer.seen.isEmpty());
            EXPECT_EQ(cal.OnePortMS[SOLCalDlg::StepLoad].size(), 11);
            EXPECT_EQ(StatusOf(&dlg, "Load"), "Complete");
        } else {
            ASSERT_EQ(answerer.seen.size(), 1);
            EXPECT_EQ(answerer.seen[0].title, "Error");
            EXPECT_EQ(answerer.seen[0].text, kSlidesFailed);
            EXPECT_TRUE(cal.OnePortMS[SOLCalDlg::StepLoad].isEmpty());
            EXPECT_EQ(StatusOf(&dlg, "Load"), "Not Complete");
        }
    }
}

// The load of port index 1 belongs in entry 5 of both arrays. Entry 2 must stay empty, which shows
// that the port argument was not lost on the way through the sliding load.
TEST_F(DialogTest, APortTwoSlidingLoadFillsBothVectorsOfItsStandard)
{
    VNACalibration cal = MakeCal(VNACalTypeSOLT, 0);
    SOLTCalDlg dlg(device, cal);
    // Five measured positions, the minimum, and then a sixth prompt answered with Done.
    PromptScript<VNASlidingLoadDlg> prompts(Repeat(kContinue, 5) << kDone);
    ASSERT_TRUE(dlg.MeasLoad(1, IdSliding));
    EXPECT_EQ(cal.MS[5].size(), 11);
    EXPECT_EQ(cal.MS_HDR[5].size(), 11);
    EXPECT_TRUE(cal.MS[2].isEmpty());
}

TEST_F(DialogTest, ARemoteDialogRefusesASlidingLoadWithoutAsking)
{
    VNACalibration cal = MakeCal(VNACalTypeSOL, 0);
    SOLCalDlg dlg(device, cal);
    dlg.Frame().SetRemote(true);
    // With an empty script any prompt that did appear would be rejected and counted, so a mistake
    // shows as a count above zero and not as a test that hangs.
    PromptScript<VNASlidingLoadDlg> prompts({});
    BoxRecorder boxes;
    EXPECT_FALSE(dlg.MeasLoad(IdSliding));
    EXPECT_EQ(prompts.asked, 0);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(SysErr::GetNextErrorAsString(), QString("-200,Invalid operation;") + QString(kSlidesFailed).replace('\n', ' '));
    EXPECT_TRUE(cal.OnePortMS[SOLCalDlg::StepLoad].isEmpty());
    // A fixed load is measured as usual.
    EXPECT_TRUE(dlg.MeasLoad(IdLoad));
}

// Completion depends on how much of the band the thru covers, not on the label: after the low thru
// the status reads "Complete" while HasFinished is still false. The second thru closes the gap
// above the split.
TEST_F(DialogTest, AThruBelowStopLeavesTheThruOpen)
{
    VNACalibration cal = MakeCal(VNACalTypeSOLT, 0);
    // Joins the two ports before anything is measured. The one-port standards are then swept on
    // the thru as well, but here they only have to be present.
    ASSERT_EQ(kvemu::Connect(-1, "between = thru\n"), 0);
    SOLTCalDlg dlg(device, cal);
    for (int port : {0, 1}) {
        ASSERT_TRUE(dlg.MeasShort(port, IdShort));
        ASSERT_TRUE(dlg.MeasOpen(port, IdOpen));
        ASSERT_TRUE(dlg.MeasLoad(port, IdLoad));
    }
    ASSERT_TRUE(dlg.MeasThru(IdThruLow));
    EXPECT_FALSE(dlg.HasFinished());
    EXPECT_EQ(StatusOf(&dlg, "Thru"), "Complete");
    EXPECT_TRUE(AllNear(cal.MS[7], 0, 5, 1.0));  // S21 of the thru
    EXPECT_TRUE(AllNear(cal.MS[7], 5, 11, 0.0));
    ASSERT_TRUE(dlg.MeasThru(IdThru));
    EXPECT_TRUE(dlg.HasFinished());
    // Isolation is measured last and after the dialog already counts as finished, as it is
    // optional.
    EXPECT_TRUE(dlg.MeasIso());
    EXPECT_EQ(cal.MS[10].size(), 11);
    EXPECT_EQ(cal.MS_HDR[11].size(), 11);
}

class SwitchTermTest : public DialogTest {
protected:
    // DialogTest::Config puts this after its own line with the same key, and the expected values
    // below rely on this one taking effect. The two terminations are 0.1 + 0.05i forward and -0.08
    // in reverse.
    std::string Extra() const override { return "KV7100_EMU_ERRORS=ideal;gf=0.1,0.05;gr=-0.08,0\n"; }
};

// One press of the thru button has to deliver the switch terms of both directions as well as the
// thru itself.
TEST_F(SwitchTermTest, SolrThruMeasuresTheSwitchTermsWithoutAPicker)
{
    ASSERT_EQ(kvemu::Connect(-1, "between = thru\n"), 0);
    VNACalibration cal = MakeCal(VNACalTypeSOLR, 0);
    SOLTCalDlg dlg(device, cal);
    EXPECT_EQ(dlg.windowTitle(), "SOLR Calibration - Measure Standards");
    // Rejects a picker if one appears, so that a wrongly shown picker is reported by Found() and
    // does not block the press.
    DialogDriver<VNACalStdPicker> picker([](VNACalStdPicker* p) { p->reject(); }, 0);
    ASSERT_TRUE(PressButton(&dlg, "Thru"));
    EXPECT_FALSE(picker.Found());
    for (const CplxVector* v : {&cal.SwitchTermsFwd, &cal.SwitchTermsRev, &cal.GammaFwd, &cal.GammaRev})
        EXPECT_EQ(v->size(), 11);
    // With ideal test-set boxes the terminations' reflections are what the
    // reference receivers see come back.
    EXPECT_TRUE(AllNear(cal.GammaFwd, 0, 11, Cplx(0.1, 0.05)));
    EXPECT_TRUE(AllNear(cal.GammaRev, 0, 11, Cplx(-0.08, 0.0)));
    EXPECT_EQ(cal.MS[7].size(), 11);
    EXPECT_EQ(StatusOf(&dlg, "Thru"), "Complete");
}

TEST_F(DialogTest, ZeroReceiversRefuseTheSolrThru)
{
    // The demo device writes no receivers.
    device.Disconnect();
    ASSERT_TRUE(device.ConnectDemo());
    VNACalibration cal = MakeCal(VNACalTypeSOLR, 0);
    SOLTCalDlg dlg(device, cal);
    ModalAnswerer answerer;
    // -1 is not an ID of the kit. The expected message speaks of the switch terms, so the refusal
    // comes from the receivers and not from a missing standard.
    EXPECT_FALSE(dlg.MeasThru(-1));
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].title, "Error");
    EXPECT_EQ(answerer.seen[0].text, "Switch terms could not be measured.\nThe thru was not stored.");
    // The step stores all or nothing: when the switch terms fail, the thru vectors stay empty too.
    EXPECT_TRUE(cal.SwitchTermsFwd.isEmpty());
    EXPECT_TRUE(cal.GammaRev.isEmpty());
    EXPECT_TRUE(cal.MS[6].isEmpty());
    EXPECT_EQ(StatusOf(&dlg, "Thru"), "Not Complete");
}

} // namespace
