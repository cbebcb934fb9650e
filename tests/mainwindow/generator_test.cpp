// The output generator dialog on the emulated instrument: each operator
// change sends the tone once (a step of the emulator's step log), the
// stored state round-trips, and the Utilities entry runs it with the
// measurement stopped.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

#include "application_settings.h"
#include "dialog_driver.h"
#include "entry_widgets.h"
#include "menu_places.h"
#include "output_generator_controls.h"
#include "screenshot.h"
#include "window_fixture.h"
#include "widget_actions.h"

namespace {

// The dialog owns these widgets, so the pointers are good for as long as it lives.
struct GeneratorFields {
    KVComboBox* port = nullptr;
    KVFrequencyLineEdit* frequency = nullptr;
    KVFrequencyLineEdit* step = nullptr;
    KVIntLineEdit* atten = nullptr;
};

// Finds the fields by their row in the dialog's form: port, frequency, step, attenuation.
// Reordering the rows makes a cast give null wherever the widget type differs, which the check
// reports; swapping frequency and step would go unnoticed here, as both have the same type.
GeneratorFields FieldsOf(OutputGeneratorControlsDialog* d)
{
    auto* form = d->findChild<QFormLayout*>();
    auto field = [&](int row) { return form->itemAt(row, QFormLayout::FieldRole)->widget(); };
    GeneratorFields f{qobject_cast<KVComboBox*>(field(0)), qobject_cast<KVFrequencyLineEdit*>(field(1)),
                      qobject_cast<KVFrequencyLineEdit*>(field(2)), qobject_cast<KVIntLineEdit*>(field(3))};
    EXPECT_TRUE(f.port && f.frequency && f.step && f.atten);
    return f;
}

void Type(QLineEdit* edit, const QString& text)
{
    // setText doesn't emit editingFinished, so the signal is sent by hand, as if the operator had
    // pressed Enter or left the field.
    edit->setText(text);
    emit edit->editingFinished();
}

struct Tone {
    // Counted from 0, as in the step log: port 2 of the dialog is 1 here.
    int port;
    double hz;
    double atten; // NaN: not checked (the upper band's level is modelled)
};

// The tests wrap an action in StepsOf, which collects the steps logged by emulator 0 while it
// runs, and pass them to ExpectOneTone. The measurement has to be stopped first, or its sweep
// would add steps of its own.
class GeneratorTest : public InstrumentWindowTest {
protected:
    static std::vector<kvemu_step> StepsOf(const std::function<void()>& f) { return kvemu::StepsDuring(0, f); }

    static void ExpectOneTone(const std::vector<kvemu_step>& steps, const Tone& tone, const char* what)
    {
        // Fails both when nothing was sent and when the tone was sent twice, and guards the access
        // to the first step. A failure ends this helper but not the caller's loop, so the
        // remaining rows still run.
        ASSERT_EQ(steps.size(), 1u) << what;
        EXPECT_EQ(steps[0].port, tone.port) << what;
        EXPECT_NEAR(steps[0].rf, tone.hz, 1.0) << what;
        if (!std::isnan(tone.atten)) {
            EXPECT_NEAR(steps[0].attenuation, tone.atten, 0.5) << what;
        }
        EXPECT_EQ(steps[0].problems, 0) << what;
    }
};

TEST_F(GeneratorTest, EachOperatorChangeSendsTheToneOnce)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    w.MeasStop();
    OutputGeneratorControlsDialog& d = *w.outputGeneratorDialog;
    const GeneratorFields f = FieldsOf(&d);
    EXPECT_EQ(d.windowTitle(), "Output Generator Controls");
    EXPECT_FALSE(d.isModal());
    EXPECT_EQ(f.frequency->GetFrequency().GetHz(), 1e9);
    EXPECT_EQ(f.step->GetFrequency().GetHz(), 1e6);
    EXPECT_EQ(f.atten->GetInt(), 0);

    const double unchecked = std::nan("");
    // The rows build on each other, as a change sends the whole state and not just the edited
    // field. The 10 dB typed in the third row is still expected at 40 MHz two rows later.
    // Out-of-range entries go to the nearest limit: 50 GHz becomes 40 GHz, 1 MHz becomes 40 MHz
    // and 45 dB becomes 30.
    const struct {
        const char* what;
        std::function<void()> act;
        Tone tone;
    } rows[] = {
        {"port 2", [&] { ChooseItem(f.port, 1); }, {1, 1e9, 0}},
        {"2.4 GHz", [&] { Type(f.frequency, "2.4 GHz"); }, {1, 2.4e9, 0}},
        {"10 dB", [&] { Type(f.atten, "10"); }, {1, 2.4e9, 10}},
        {"50 GHz is clamped", [&] { Type(f.frequency, "50 GHz"); }, {1, 40e9, unchecked}},
        {"lower band edge", [&] { Type(f.frequency, "1 MHz"); }, {1, 40e6, 10}},
        {"atten above 30", [&] { Type(f.atten, "45"); }, {1, 40e6, 30}},
        {"port 1", [&] { ChooseItem(f.port, 0); }, {0, 40e6, 30}},
    };
    for (const auto& row : rows)
        ExpectOneTone(StepsOf(row.act), row.tone, row.what);

    // The step field sends nothing; it sets how far Up and Down move.
    Type(f.frequency, "1 GHz");
    EXPECT_TRUE(StepsOf([&] { Type(f.step, "10 MHz"); }).empty());
    // From 1 GHz, one step of 10 MHz gives 1.01 GHz, and Down returns to 1 GHz. Port and
    // attenuation are still those of the last row.
    ExpectOneTone(StepsOf([&] { QTest::keyClick(f.frequency, Qt::Key_Up); }), {0, 1.01e9, 30}, "Up");
    ExpectOneTone(StepsOf([&] { QTest::keyClick(f.frequency, Qt::Key_Down); }), {0, 1.0e9, 30}, "Down");
}

TEST_F(GeneratorTest, StateRoundTripsAndLoadDrivesTheGenerator)
{
    MainWindow& w = Open();
    w.MeasStop();
    QTemporaryDir dir;
    const QString path = dir.filePath("state.ini");

    // A dialog built alone sends nothing.
    std::unique_ptr<OutputGeneratorControlsDialog> source;
    // Built inside the measured function so that steps sent by the constructor would be counted.
    EXPECT_TRUE(StepsOf([&] { source = std::make_unique<OutputGeneratorControlsDialog>(w.device, nullptr); }).empty());
    const GeneratorFields s = FieldsOf(source.get());
    ChooseItem(s.port, 1);
    Type(s.frequency, "2.5 GHz");
    Type(s.step, "5 MHz");
    Type(s.atten, "7");
    {
        // The settings object goes out of scope before the file is opened again for reading.
        ApplicationSettings settings(path);
        source->Save(settings);
    }
    {
        ApplicationSettings settings(path);
        settings.BeginGroup("OutputGeneratorControls");
        // The file holds the port as the number shown, 2, while the combo box index and the step
        // log use 1. Frequencies are stored in Hz.
        EXPECT_EQ(settings.Load("Port").toInt(), 2);
        EXPECT_EQ(settings.Load("Frequency").toDouble(), 2.5e9);
        EXPECT_EQ(settings.Load("StepFrequency").toDouble(), 5e6);
        EXPECT_EQ(settings.Load("Atten").toInt(), 7);
    }

    OutputGeneratorControlsDialog target(w.device, nullptr);
    const GeneratorFields t = FieldsOf(&target);
    // Chosen to differ from the 5 MHz in the file, so the Up key after loading can tell the two
    // apart: 2.51 GHz with this increment, 2.505 GHz with the loaded one.
    Type(t.step, "10 MHz"); // the operator's increment
    {
        ApplicationSettings settings(path);
        // Several fields change at once, yet the load must send a single tone with the final
        // values.
        ExpectOneTone(StepsOf([&] { target.Load(settings); }), {1, 2.5e9, 7}, "load");
    }
    EXPECT_EQ(t.port->currentText(), "2");
    EXPECT_EQ(t.step->GetFrequency().GetHz(), 5e6);
    // The loaded step did not replace the operator's increment.
    ExpectOneTone(StepsOf([&] { QTest::keyClick(t.frequency, Qt::Key_Up); }), {1, 2.51e9, 7}, "Up after load");

    // Without the group: the values stay and are sent again. Values from a
    // file are clamped or ignored like typed ones.
    const struct {
        const char* what;
        const char* ini;
        Tone tone;
    } rows[] = {
        {"no group", "[Other]\nKey=1\n", {1, 2.51e9, 7}},
        {"out of range",
         "[OutputGeneratorControls]\nPort=5\nFrequency=90e9\nStepFrequency=2e6\nAtten=99\n",
         {1, 40e9, std::nan("")}},
        {"not numbers read as 0", "[OutputGeneratorControls]\nPort=x\nFrequency=abc\nAtten=y\n", {1, 40e6, 0}},
    };
    for (const auto& row : rows) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.ini);
        // Closing writes out the buffered text before the settings object opens the same file.
        file.close();
        ApplicationSettings settings(path);
        ExpectOneTone(StepsOf([&] { target.Load(settings); }), row.tone, row.what);
    }
}

TEST_F(GeneratorTest, DemoDeviceSendsNothing)
{
    MainWindow& w = Open();
    // The window's own instrument must be idle, or its sweep would move the command counter read
    // below.
    w.MeasStop();
    VNADevice demo;
    ASSERT_TRUE(demo.ConnectDemo());
    OutputGeneratorControlsDialog d(demo, nullptr);
    // Taken after the dialog is built, so the comparison covers the direct configChanged call and
    // the typed attenuation.
    const double commands = kvemu::Get(0, "commands");
    d.configChanged();
    Type(FieldsOf(&d).atten, "5");
    EXPECT_EQ(kvemu::Get(0, "commands"), commands);
}

TEST_F(GeneratorTest, UtilitiesEntryStopsRunsAndRestarts)
{
    MainWindow& w = Open();
    // The restart checked at the end means something only if the measurement was running to begin
    // with.
    ASSERT_TRUE(w.measRunning);
    QMenu* utilities = MenuPlaces::AddMenu(w.mainMenuBar, {"Utilities"});
    // Sent by hand because the menu is never opened on screen; the entry's enabled state is
    // checked after it.
    emit utilities->aboutToShow();
    ASSERT_TRUE(w.outputGeneratorAction->isEnabled());

    // Both start at values that fail the checks below, so they have to be set from inside the
    // dialog.
    bool runningInside = true;
    long stepsInside = -1;
    const long before = kvemu::StepCount(0);
    // Created before the trigger, as the entry runs the dialog and the driver has to act on it
    // meanwhile. Closing it at the end lets the entry finish and the measurement start again.
    DialogDriver<OutputGeneratorControlsDialog> driver([&](OutputGeneratorControlsDialog* d) {
        runningInside = w.measRunning;
        stepsInside = kvemu::StepCount(0);
        screenshot::SaveAndCheck(d, "output_generator_dialog");
        d->close();
    });
    w.outputGeneratorAction->trigger();
    ASSERT_TRUE(driver.Found());
    EXPECT_FALSE(runningInside);
    // Opening alone sends the shown tone: the last step before the dialog ran.
    ASSERT_GT(stepsInside, before);
    // The sweep was still running when the first count was taken, so the log may hold sweep steps
    // too. That is why the last step is examined and not the number of steps.
    const kvemu_step last = kvemu::Step(0, stepsInside - 1);
    EXPECT_EQ(last.port, 0);
    EXPECT_NEAR(last.rf, 1e9, 1.0);
    EXPECT_TRUE(w.measRunning);
}

// Uses the plain window fixture, where no instrument is connected, unlike the tests above.
TEST_F(WindowTest, OutputGeneratorEntryIsDisabledWithoutInstrument)
{
    MainWindow& w = Open();
    ASSERT_FALSE(w.device.Connected());
    emit MenuPlaces::AddMenu(w.mainMenuBar, {"Utilities"})->aboutToShow();
    EXPECT_FALSE(w.outputGeneratorAction->isEnabled());
}

} // namespace
