// The preset and the quick setups on the emulated instrument: what they
// leave, what they keep, what reaches the instrument, and the questions.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <string>

#include "menu_places.h"
#include "multi_plot_splitter_area.h"
#include "modal_answerer.h"
#include "mutex_locker.h"
#include "output_generator_controls.h"
#include "pass_counter.h"
#include "screenshot.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "window_fixture.h"

namespace {

// Reaches the entry through the menu path and its key. Gives null when no entry has that key, so
// callers have to check before triggering it.
QAction* QuickSetupEntry(MainWindow& w, const char* key)
{
    QMenu* quick = MenuPlaces::AddMenu(w.mainMenuBar, {"File", "Quick Setup"});
    for (QAction* a : quick->actions()) {
        if (MenuPlaces::KeyOf(a) == QLatin1String(key))
            return a;
    }
    return nullptr;
}

// A trace that a view must contain. Its place in the list of shapes is the slot expected in
// w.traces, while position is where the channel mapper must list it: {S12, 2} as third shape means
// that position 2 of channel 1 leads to slot 2.
struct TraceShape {
    VNATraceMeas meas;
    int position; // measurement number - 1 on channel 1
};

class PresetTest : public InstrumentWindowTest {
protected:
    // The command log is added for LoggedCommands(), with which the preset test counts what was
    // sent to the instrument.
    std::string Config() const override { return WindowTest::Config() + kWholeCommandLog; }

    void TearDown() override
    {
        // A global that a preset leaves alone, so the 75 ohms set in one test would otherwise
        // carry over into the next.
        gSystemZ0 = 50.0;
        InstrumentWindowTest::TearDown();
    }

    // Everything a preset resets, away from its default.
    static void Disturb(MainWindow& w)
    {
        // The plot argument -1 puts the traces of a call in a new plot. Two calls on top of the
        // starting plot make the three visible plots that the declined presets below expect to
        // find unchanged.
        w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS12}, VNATraceFormatPhaseDeg, -1);
        w.addTraces(0, {VNATraceMeasS22}, VNATraceFormatSmithRX, -1);
        // Channel settings are changed with the measurement stopped, here and for the sweep points
        // below. Index 3 is channel 4; it is enabled before it is made the active one.
        WhileStopped(w, [&w] { w.channels[3]->Enabled = true; });
        w.channelSelected(3);
        w.setReference(VNAReferenceExternal);
        w.setSpurReject(true);
        w.triggerPanel->SetTriggerScopeAllChannels(true);
        w.traceScaleCoupling = VNATraceScaleCouplingAll;
        w.markerCoupling = MarkerCouplingMethodOff;
        w.rfOutputEnabled = false;
        WhileStopped(w, [&w] { w.channels[0]->Stimulus.SweepPoints = 11; });
    }

    // Exactly these traces on channel 1 in plot 0, in slot order.
    static void ExpectView(MainWindow& w, const std::vector<TraceShape>& shapes, const char* what)
    {
        EXPECT_EQ(w.GetVisiblePlots(), 1) << what;
        EXPECT_NE(w.plots[0], nullptr) << what;
        EXPECT_EQ(w.channelWidget->splitterArea->Plots().size(), 1) << what;
        // Asserted, as the loop indexes w.traces by shape. A failed ASSERT leaves this helper and
        // not the calling test, which is why the messages carry the name of the case.
        ASSERT_EQ(w.traces.size(), int(shapes.size())) << what;
        for (int i = 0; i < int(shapes.size()); ++i) {
            ASSERT_NE(w.traces[i], nullptr) << what;
            EXPECT_EQ(w.traces[i]->Meas, shapes[size_t(i)].meas) << what << " " << i;
            EXPECT_EQ(w.traces[i]->Format, VNATraceFormatLogMag) << what;
            EXPECT_EQ(w.traces[i]->Channel, 0) << what;
            EXPECT_EQ(w.traces[i]->Plot, 0) << what;
            EXPECT_EQ(w.traceChannelMapper.GetPos(0, shapes[size_t(i)].position), i) << what;
        }
        // The loop finds the expected entries; the total shows that no mapping of a removed trace
        // was left behind.
        EXPECT_EQ(w.traceChannelMapper.GetSCPITracesOnChannel(0).size(), int(shapes.size())) << what;
        EXPECT_EQ(w.activeTraceIndex, 0) << what;
        EXPECT_EQ(w.activeChannelIndex, 0) << what;
        EXPECT_EQ(w.activeChannel, w.channels[0]) << what;
        for (int ch = 0; ch < w.channels.size(); ++ch)
            EXPECT_EQ(w.channels[ch]->Enabled, ch == 0) << what << " channel " << ch;
        // Compared with a freshly constructed stimulus, so the default number is not repeated
        // here. Disturb() had set 11.
        EXPECT_EQ(w.channels[0]->Stimulus.SweepPoints, VNAStimulus().SweepPoints) << what;
    }

    static void ExpectInstrumentDefaults(MainWindow& w)
    {
        EXPECT_EQ(w.reference, VNAReferenceInternal);
        // The setting is checked in the program and in the emulated instrument, where 0 is
        // internal and 1 external. A preset that changed just the program's own field would fail
        // here.
        EXPECT_EQ(kvemu::Get(0, "reference"), 0);
        EXPECT_FALSE(w.spurReject);
        EXPECT_FALSE(w.triggerPanel->GetTriggerScopeAllChannels());
        EXPECT_EQ(w.traceScaleCoupling, VNATraceScaleCouplingOff);
        EXPECT_EQ(w.markerCoupling, MarkerCouplingMethodChannel);
        EXPECT_EQ(w.rfOutputEnabled, Preferences::Get()->OnPresetPowerOn);
    }
};

TEST_F(PresetTest, PresetLeavesTheDefaultViewAndKeepsImpedanceFanAndGenerator)
{
    MainWindow& w = Open();
    Disturb(w);
    // Disturb() switched the RF output off, so finding it on after the preset shows that the value
    // comes from this preference and was not simply left as it was.
    Preferences::Get()->OnPresetPowerOn = true;
    gSystemZ0 = 75.0;
    // Of the two numbers, 66.0 is the one that must come back as fanOverrideSpeed below.
    w.core().SetFanOverride(true, AcquisitionCore::FanControlSpeed, 33.0, 66.0);
    ApplicationSettings before(QDir(testenv::TempHome()).filePath("generator-before.ini"));
    // The generator's settings are compared through what it saves, once before and once after the
    // preset, in two separate files so that the second save cannot overwrite the first.
    w.outputGeneratorDialog->Save(before);

    w.Preset(false);
    ExpectView(w, {{VNATraceMeasS11, 0}}, "preset");
    ExpectInstrumentDefaults(w);
    EXPECT_TRUE(w.rfOutputEnabled);
    EXPECT_TRUE(w.measRunning);
    EXPECT_EQ(gSystemZ0, 75.0);
    EXPECT_TRUE(w.fanOverrideEnabled);
    EXPECT_EQ(w.fanOverrideType, AcquisitionCore::FanControlSpeed);
    EXPECT_EQ(w.fanOverrideSpeed, 66.0);
    ApplicationSettings after(QDir(testenv::TempHome()).filePath("generator-after.ini"));
    w.outputGeneratorDialog->Save(after);
    for (const char* key : {"Port", "Frequency", "StepFrequency", "Atten"}) {
        const QString k = QString("OutputGeneratorControls/") + key;
        EXPECT_EQ(after.Load(k), before.Load(k)) << key;
    }

    // Internal already: sent again all the same.
    const int sent = LoggedCommands("reference");
    w.Preset(false);
    // The commands are counted because the state cannot show a repeat: the reference reads 0 with
    // or without a second command.
    EXPECT_EQ(LoggedCommands("reference"), sent + 1);
    EXPECT_EQ(kvemu::Get(0, "reference"), 0);
    // And external switches the instrument back.
    w.setReference(VNAReferenceExternal);
    // Seeing 1 here also proves that the emulator follows the command, so the zeros above are not
    // just its starting value.
    EXPECT_EQ(kvemu::Get(0, "reference"), 1);
}

TEST_F(PresetTest, ButtonAsksOnlyWhenConfirmIsOnAndNoChangesNothing)
{
    MainWindow& w = Open();
    ASSERT_NE(w.presetButton, nullptr);
    EXPECT_EQ(w.presetButton->objectName(), "PresetTab");
    Disturb(w);
    const int traces = w.traces.size();

    Preferences::Get()->ConfirmPreset = true;
    {
        // Created before the click, so that a pass begun by the click would be counted.
        PassCounter counter(w);
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::No};
        w.presetButton->click();
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Confirmation");
        EXPECT_EQ(answerer.seen[0].text,
                  "Are you sure you want to preset the instrument? The current measurement setup will be lost.");
        EXPECT_EQ(counter.NewPasses(0), 0); // never stopped
    }
    EXPECT_EQ(w.traces.size(), traces);
    EXPECT_EQ(w.GetVisiblePlots(), 3);
    EXPECT_EQ(w.reference, VNAReferenceExternal);
    EXPECT_TRUE(w.spurReject);

    {
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::Yes};
        w.presetButton->click();
        EXPECT_EQ(answerer.seen.size(), 1);
    }
    ExpectView(w, {{VNATraceMeasS11, 0}}, "confirmed");

    // The confirmed preset has just restored the default view. Without disturbing it again, the
    // last check would pass even if the button did nothing.
    Disturb(w);
    Preferences::Get()->ConfirmPreset = false;
    ModalAnswerer answerer;
    w.presetButton->click();
    EXPECT_TRUE(answerer.seen.isEmpty());
    ExpectView(w, {{VNATraceMeasS11, 0}}, "unconfirmed");
}

TEST_F(PresetTest, DisconnectPresetsAndLeavesTheMeasurementStopped)
{
    MainWindow& w = Open();
    Disturb(w);
    w.DisconnectDevice();
    ExpectView(w, {{VNATraceMeasS11, 0}}, "disconnect");
    // Unlike Preset(), after which the measurement runs again.
    EXPECT_FALSE(w.measRunning);
}

TEST_F(PresetTest, QuickSetupsBuildTheirViewAndRestart)
{
    const struct {
        const char* entry;
        std::vector<TraceShape> shapes;
    } rows[] = {
        {"S11", {{VNATraceMeasS11, 0}}},
        {"S21", {{VNATraceMeasS21, 0}}},
        {"Full 2 port", {{VNATraceMeasS11, 0}, {VNATraceMeasS21, 1}, {VNATraceMeasS12, 2}, {VNATraceMeasS22, 3}}},
    };
    MainWindow& w = Open();
    for (const auto& row : rows) {
        // Repeated for each row because the previous one ended in a clean view, and the declined
        // case needs changed settings that could be lost.
        Disturb(w);
        QAction* entry = QuickSetupEntry(w, row.entry);
        ASSERT_NE(entry, nullptr) << row.entry;
        // Declined: nothing changes, nothing stops.
        {
            PassCounter counter(w);
            // No answer is queued, and the checks below rely on the question then counting as
            // declined.
            ModalAnswerer answerer;
            entry->trigger();
            ASSERT_EQ(answerer.seen.size(), 1) << row.entry;
            EXPECT_EQ(answerer.seen[0].title, "Question");
            EXPECT_EQ(answerer.seen[0].text, w.newConfigWarning);
            EXPECT_EQ(counter.NewPasses(0), 0) << row.entry;
            EXPECT_EQ(w.GetVisiblePlots(), 3) << row.entry;
            EXPECT_EQ(w.reference, VNAReferenceExternal) << row.entry;
        }
        {
            // A second counter starts from here, so the one new pass it reports belongs to the
            // accepted setup.
            PassCounter counter(w);
            ModalAnswerer answerer;
            answerer.answers = {QMessageBox::Yes};
            entry->trigger();
            EXPECT_EQ(answerer.seen.size(), 1) << row.entry;
            EXPECT_EQ(counter.NewPasses(1), 1) << row.entry;
        }
        ExpectView(w, row.shapes, row.entry);
        ExpectInstrumentDefaults(w);
        EXPECT_TRUE(w.measRunning);
    }
}

TEST_F(PresetTest, QuickSetupScreenshotsDarkAndLight)
{
    MainWindow& w = Open();
    // A fixed size keeps the screenshots comparable from run to run.
    w.resize(1280, 800);
    const struct {
        // Holds the setups that take no argument. quickSetupFull2Port() takes a bool, so it does
        // not fit this pointer type and is called separately after the loop.
        void (MainWindow::*setup)();
        const char* name;
    } rows[] = {{&MainWindow::quickSetupS11, "quick_setup_s11"}, {&MainWindow::quickSetupS21, "quick_setup_s21"}};
    for (const char* look : {"dark", "light"}) {
        if (QString(look) == "light")
            w.setLightTheme();
        else
            w.setDarkTheme();
        for (const auto& row : rows) {
            // A fresh answerer with a single Yes for each setup, as each call is expected to ask
            // its question.
            ModalAnswerer answerer;
            answerer.answers = {QMessageBox::Yes};
            (w.*row.setup)();
            screenshot::SaveAndCheck(&w, QString("%1_%2").arg(row.name, look));
        }
        w.quickSetupFull2Port(true);
        ASSERT_EQ(w.traces.size(), 4);
        screenshot::SaveAndCheck(&w, QString("quick_setup_full_2_port_%1").arg(look));
    }
}

} // namespace

// The demo device's connect gives the full two-port view without a question.
TEST_F(WindowTest, DemoConnectGivesTheFullTwoPortViewUnasked)
{
    Hidden::Set(false);
    // In place before Open(), because the offer of the demo device comes up while the window is
    // opening.
    ModalAnswerer answerer;
    answerer.answers = {QMessageBox::Yes}; // the demo offer only
    MainWindow& w = Open();
    // The exact count carries the test: a question asked by the two-port setup would make it two.
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].title, "Device Status");
    ASSERT_EQ(w.traces.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.traceChannelMapper.GetPos(0, i), i);
    EXPECT_EQ(w.traces[3]->Meas, VNATraceMeasS22);
}
