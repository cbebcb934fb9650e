// The stimulus side panel and the window's stimulus operations: clamping and
// the band edges, one restart per change with only the stimulus panel
// refreshed, the fields' enabling, and the segment editor's modal loop.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include "dialog_driver.h"
#include "entry_widgets.h"
#include "kv_widgets.h"
#include "modal_answerer.h"
#include "mutex_locker.h"
#include "pass_counter.h"
#include "settings_panel.h"
#include "stimulus_control_panel.h"
#include "sweep_segment_editor.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "panel_peers.h"
#include "window_fixture.h"

namespace {

using Peer = StimulusControlPanelTestPeer;

// Sweeps of the emulated instrument; the channel under test is held, so
// the thread restarts without sweeping the odd stimuli of the tables.
class StimulusTest : public InstrumentWindowTest {
protected:
    // ApplyOnce puts the global impedance back itself; this covers a test that leaves it halfway,
    // so that 75 ohms cannot reach the next test.
    void TearDown() override
    {
        gSystemZ0 = 50.0;
        InstrumentWindowTest::TearDown();
    }

    // Only the first channel is held. The counter is created after the window is open, and
    // SetSweep and ApplyOnce both need it.
    MainWindow& OpenHeld()
    {
        MainWindow& w = Open();
        w.channels[0]->TriggerMode.SetMode(VNASweepMode::Hold);
        m_counter = std::make_unique<PassCounter>(w);
        return w;
    }

    // Channel 1's linear sweep, set with the thread stopped.
    void SetSweep(MainWindow& w, double start, double stop, int points)
    {
        // The measurement thread reads the stimulus, so it is stopped before the fields are
        // written one by one.
        w.MeasStop();
        VNAStimulus& s = w.channels[0]->Stimulus;
        s.StartFreq = start;
        s.StopFreq = stop;
        // Centre and span are stored beside start and stop, not worked out when read, so all four
        // must be written to agree.
        s.CenterFreq = (start + stop) / 2;
        s.Span = stop - start;
        s.SweepPoints = points;
        w.MeasStart();
        // Uses up the pass caused by this restart; otherwise ApplyOnce would count it together
        // with the one from its operation.
        m_counter->NewPasses(1);
    }

    // Runs op and checks that it restarted the thread once and refreshed
    // the stimulus panel alone (the settings panel would show a changed Z0).
    void ApplyOnce(MainWindow& w, const std::function<void()>& op)
    {
        // The settings panel was last filled at 50 ohms. If op refreshed it too, it would pick up
        // 75 and the impedance check below would fail.
        gSystemZ0 = 75.0;
        op();
        EXPECT_EQ(m_counter->NewPasses(1), 1);
        EXPECT_TRUE(w.measRunning);
        const VNAStimulus& s = w.channels[0]->Stimulus;
        EXPECT_EQ(Peer::Start(*w.stimulusPanel)->GetFrequency().GetHz(), s.StartFreq);
        EXPECT_EQ(Peer::Span(*w.stimulusPanel)->GetFrequency().GetHz(), s.Span);
        EXPECT_EQ(Peer::Points(*w.stimulusPanel)->GetInt(), s.SweepPoints);
        EXPECT_EQ(SettingsPanelTestPeer::Impedance(*w.settingsPanel)->GetDouble(), 50.0);
        gSystemZ0 = 50.0;
    }

    // Empty until OpenHeld or the test itself creates it for the open window.
    std::unique_ptr<PassCounter> m_counter;
};

TEST_F(StimulusTest, FrequencyEditsKeepTheBandAndCentreAndSpanInStep)
{
    using Op = void (MainWindow::*)(int, double);
    // The handlers share one signature, channel and value, so a member pointer lets each row name
    // the one it drives.
    struct Case {
        const char* name;
        double start, stop; // before, Hz
        int points;
        Op op;
        double value;
        double newStart, newStop, newCenter, newSpan;
    };
    // Start and stop edits are clamped to the band of 40 MHz to 40 GHz, and the other end follows
    // when they cross: a start of 30 GHz above a stop of 20 GHz moves both to 30 GHz.
    const Op start = &MainWindow::stimStartFreqChanged;
    const Op stop = &MainWindow::stimStopFreqChanged;
    // A centre edit keeps the centre and shrinks the span to fit. At 100 MHz the low edge is 60
    // MHz away, so the sweep becomes 40 to 160 MHz.
    const Op center = &MainWindow::stimCenterFreqChanged;
    // A span edit keeps the span and moves the centre. 1 GHz around 39.8 GHz would end at 40.3
    // GHz, so the sweep shifts down by 0.3 GHz to 39 to 40 GHz. Only a span wider than the band is
    // cut, and a negative one becomes 0 at the old centre.
    const Op span = &MainWindow::stimSpanChanged;
    // A step edit keeps the start and the number of points and moves the stop. 201 points make 200
    // steps, so 1 MHz from 1 GHz ends at 1.2 GHz; steps of 1 GHz would end far above the band, and
    // the stop is cut to 40 GHz. One point has no steps, so the stop falls on the start. A
    // negative step changes nothing.
    const Op step = &MainWindow::stimStepChanged;
    const std::vector<Case> cases{
        {"start below the band", 1e9, 2e9, 201, start, 10e6, 40e6, 2e9, 1.02e9, 1.96e9},
        {"start past the stop", 1e9, 20e9, 201, start, 30e9, 30e9, 30e9, 30e9, 0},
        {"start above the band", 1e9, 2e9, 201, start, 50e9, 40e9, 40e9, 40e9, 0},
        {"stop above the band", 1e9, 2e9, 201, stop, 50e9, 1e9, 40e9, 20.5e9, 39e9},
        {"stop below the start", 10e9, 20e9, 201, stop, 5e9, 5e9, 5e9, 5e9, 0},
        {"stop below the band", 1e9, 2e9, 201, stop, 1e6, 40e6, 40e6, 40e6, 0},
        {"centre near the low edge", 1e9, 2e9, 201, center, 100e6, 40e6, 160e6, 100e6, 120e6},
        {"centre near the high edge", 1e9, 2e9, 201, center, 39.8e9, 39.6e9, 40e9, 39.8e9, 0.4e9},
        {"centre above the band", 1e9, 2e9, 201, center, 45e9, 40e9, 40e9, 40e9, 0},
        {"span wider than the band", 1e9, 2e9, 201, span, 50e9, 40e6, 40e9, 20.02e9, 39.96e9},
        {"span across the high edge", 39.6e9, 40e9, 201, span, 1e9, 39e9, 40e9, 39.5e9, 1e9},
        {"span across the low edge", 1e9, 2e9, 201, span, 3e9, 40e6, 3.04e9, 1.54e9, 3e9},
        {"negative span", 1e9, 2e9, 201, span, -5, 1.5e9, 1.5e9, 1.5e9, 0},
        {"step", 1e9, 3e9, 201, step, 1e6, 1e9, 1.2e9, 1.1e9, 200e6},
        {"step past the band", 1e9, 3e9, 201, step, 1e9, 1e9, 40e9, 20.5e9, 39e9},
        {"negative step keeps the step", 1e9, 3e9, 201, step, -1, 1e9, 3e9, 2e9, 2e9},
        {"step with one point", 1e9, 3e9, 1, step, 1e6, 1e9, 1e9, 1e9, 0},
    };
    MainWindow& w = OpenHeld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from its own sweep, since the one before has changed the channel.
        SetSweep(w, c.start, c.stop, c.points);
        ApplyOnce(w, [&] { (w.*c.op)(0, c.value); });
        const VNAStimulus& s = w.channels[0]->Stimulus;
        // The frequencies are computed, so they may differ by rounding; a thousandth of a hertz is
        // allowed. The point count must match exactly.
        EXPECT_NEAR(s.StartFreq, c.newStart, 1e-3);
        EXPECT_NEAR(s.StopFreq, c.newStop, 1e-3);
        EXPECT_NEAR(s.CenterFreq, c.newCenter, 1e-3);
        EXPECT_NEAR(s.Span, c.newSpan, 1e-3);
        EXPECT_EQ(s.SweepPoints, c.points);
    }
}

TEST_F(StimulusTest, ValuesAreClampedOrStoredAsGiven)
{
    // The fields differ in type, so read turns each into a double and a single column can hold the
    // expected value.
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> op;
        std::function<double(const VNAStimulus&)> read;
        double stored;
    };
    const auto points = [](const VNAStimulus& s) { return double(s.SweepPoints); };
    const auto ifbw = [](const VNAStimulus& s) { return s.IFBW; };
    const auto atten = [](const VNAStimulus& s) { return s.ManualAtten; };
    const auto power = [](const VNAStimulus& s) { return s.ManualPower; };
    // The limits that show are 1 to 64001 points, 10 Hz to 100 kHz of IF bandwidth, 0 to 30 dB of
    // attenuation and -40 to 5 dBm of power. The row with exactly 64001 points shows that the
    // limit itself is allowed. An averaging count of 0 is stored as given. Rows build on each
    // other's stimulus, but each reads only the field it has just set.
    const std::vector<Case> cases{
        {"no points", [](MainWindow& w) { w.stimPointsChanged(0, 0); }, points, 1},
        {"too many points", [](MainWindow& w) { w.stimPointsChanged(0, 100000); }, points, 64001},
        {"the most points", [](MainWindow& w) { w.stimPointsChanged(0, 64001); }, points, 64001},
        {"IF bandwidth too narrow", [](MainWindow& w) { w.stimIFBWChanged(0, 1); }, ifbw, 10},
        {"IF bandwidth too wide", [](MainWindow& w) { w.stimIFBWChanged(0, 1e6); }, ifbw, 100e3},
        {"attenuation too high", [](MainWindow& w) { w.stimPowerAttenChanged(0, 45); }, atten, 30},
        {"negative attenuation", [](MainWindow& w) { w.stimPowerAttenChanged(0, -3); }, atten, 0},
        {"power too low", [](MainWindow& w) { w.stimPowerLevelChanged(0, -60); }, power, -40},
        {"power too high", [](MainWindow& w) { w.stimPowerLevelChanged(0, 10); }, power, 5},
        {"averaging count", [](MainWindow& w) { w.stimAvgCountChanged(0, 0); },
         [](const VNAStimulus& s) { return double(s.AvgCount); }, 0},
        {"averaging on", [](MainWindow& w) { w.stimAvgEnabledChanged(0, true); },
         [](const VNAStimulus& s) { return double(s.AvgEnabled); }, 1},
        {"sweep type", [](MainWindow& w) { w.stimSweepTypeChanged(0, VNASweepTypeLog); },
         [](const VNAStimulus& s) { return double(s.SweepType); }, VNASweepTypeLog},
        {"power configuration", [](MainWindow& w) { w.stimPowerConfigChanged(0, VNAPowerConfigLow); },
         [](const VNAStimulus& s) { return double(s.PowerConfig); }, VNAPowerConfigLow},
    };
    MainWindow& w = OpenHeld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A clamped edit must restart the thread and refresh the panel too, so that the operator
        // sees the stored value and not the one entered.
        ApplyOnce(w, [&] { c.op(w); });
        EXPECT_EQ(c.read(w.channels[0]->Stimulus), c.stored);
    }
}

TEST_F(StimulusTest, InvalidChannelAndRestartAvgNeitherStopNorRefresh)
{
    MainWindow& w = OpenHeld();
    const VNAStimulus before = w.channels[0]->Stimulus;
    // One index below the range and one beyond it.
    for (int ch : {-1, 8}) {
        SCOPED_TRACE(ch);
        w.stimStartFreqChanged(ch, 1e9);
        w.stimPointsChanged(ch, 11);
        // Must return without opening the editor: no driver is set up here to close it, so its
        // modal loop would block the test.
        w.stimEditSegments(ch);
        w.stimAvgResetPushed(ch);
        // No pass is waited for; the call only reports those that came anyway.
        EXPECT_EQ(m_counter->NewPasses(0), 0);
        EXPECT_TRUE(w.channels[0]->Stimulus == before);
    }

    // The panel is not refreshed: it still shows RF on.
    w.rfOutputEnabled = false;
    // The flag was changed without telling the panel, so a button that is still checked afterwards
    // proves that no refresh took place.
    w.stimAvgResetPushed(0);
    EXPECT_EQ(m_counter->NewPasses(0), 0);
    EXPECT_TRUE(Peer::RFOut(*w.stimulusPanel)->isChecked());

    // Averaging restarts; a stopped thread stays stopped.
    w.MeasStop();
    {
        // The scope releases the lock before the reset is called, which would otherwise wait
        // forever if it takes the same mutex in this thread.
        MutexLocker lock(w.channels[0]->avgMutex);
        w.channels[0]->AvgCurrent = 5;
    }
    w.stimAvgResetPushed(0);
    EXPECT_EQ(w.channels[0]->AvgCurrent, 0);
    EXPECT_FALSE(w.measRunning);
}

TEST_F(StimulusTest, RFOutIsOneSwitchForTheInstrument)
{
    MainWindow& w = OpenHeld();
    // The click below toggles the button, so it switches RF off only if RF was on before.
    ASSERT_TRUE(w.rfOutputEnabled);
    // Index and pointer describe the same channel and have to change together. With another
    // channel than the first one active, the button must still act on the instrument's single
    // flag.
    w.activeChannelIndex = 3;
    w.activeChannel = w.channels[3];
    Peer::RFOut(*w.stimulusPanel)->click();
    EXPECT_EQ(m_counter->NewPasses(1), 1);
    EXPECT_FALSE(w.rfOutputEnabled);
    EXPECT_FALSE(Peer::RFOut(*w.stimulusPanel)->isChecked());
    w.stimRFOutChanged(true);
    EXPECT_EQ(m_counter->NewPasses(1), 1);
    EXPECT_TRUE(Peer::RFOut(*w.stimulusPanel)->isChecked());
}

// The operator's edits in the panel reach the active channel.
TEST_F(WindowTest, PanelEditsReachTheActiveChannel)
{
    MainWindow& w = Open();
    w.addChannelTracePressed(); // channel 2 is active
    KVFrequencyLineEdit* start = Peer::Start(*w.stimulusPanel);
    start->clear();
    QTest::keyClicks(start, "2 GHz");
    // Typing alone only changes the text; Return commits the entry and sends it to the channel.
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_EQ(w.channels[1]->Stimulus.StartFreq, 2e9);
    // The first channel still has its default start, the low edge of the band.
    EXPECT_EQ(w.channels[0]->Stimulus.StartFreq, 40e6);
    EXPECT_EQ(Peer::Center(*w.stimulusPanel)->GetFrequency().GetHz(), w.channels[1]->Stimulus.CenterFreq);

    KVComboBox* power = Peer::Power(*w.stimulusPanel);
    const int manualAtten = power->FindData(int(VNAPowerConfigManualAtten));
    power->setCurrentIndex(manualAtten);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it to stand in for the operator.
    emit power->activated(manualAtten);
    EXPECT_EQ(w.channels[1]->Stimulus.PowerConfig, VNAPowerConfigManualAtten);
    EXPECT_TRUE(Peer::Atten(*w.stimulusPanel)->isEnabled());
}

TEST_F(WindowTest, FieldsEnabledBySweepTypeAndPowerConfiguration)
{
    MainWindow& w = Open();
    StimulusControlPanel& p = *w.stimulusPanel;
    // Set before the loop, so that each configuration can be checked for keeping both numbers,
    // also while their fields are disabled.
    w.stimPowerAttenChanged(0, 12);
    w.stimPowerLevelChanged(0, -7);
    struct Case {
        VNAPowerConfig config;
        bool atten;
        bool power;
    };
    for (const Case& c : {Case{VNAPowerConfigHigh, false, false}, Case{VNAPowerConfigLow, false, false},
                          Case{VNAPowerConfigManualAtten, true, false}, Case{VNAPowerConfigManualPower, false, true}}) {
        SCOPED_TRACE(c.config);
        w.stimPowerConfigChanged(0, c.config);
        EXPECT_EQ(Peer::Power(p)->GetCurrentData().toInt(), c.config);
        EXPECT_EQ(Peer::Atten(p)->isEnabled(), c.atten);
        EXPECT_EQ(Peer::ManualPower(p)->isEnabled(), c.power);
        EXPECT_EQ(Peer::Atten(p)->GetDouble(), 12);
        EXPECT_EQ(Peer::ManualPower(p)->GetDouble(), -7);
    }

    const QList<QWidget*> sweepFields{Peer::Start(p), Peer::Stop(p),  Peer::Center(p),
                                      Peer::Span(p),  Peer::Step(p),  Peer::Points(p)};
    EXPECT_FALSE(Peer::SweepType(p)->isEnabled());
    // Segment comes first, so that linear then has to enable the fields again. The sweep type box
    // itself stays disabled throughout, and the type changes only through the slot.
    for (VNASweepType type : {VNASweepTypeSegment, VNASweepTypeLinear}) {
        SCOPED_TRACE(type);
        w.stimSweepTypeChanged(0, type);
        EXPECT_EQ(Peer::SweepType(p)->GetCurrentData().toInt(), type);
        for (QWidget* field : sweepFields)
            EXPECT_EQ(field->isEnabled(), type == VNASweepTypeLinear);
        EXPECT_FALSE(Peer::SweepType(p)->isEnabled());
    }
}

// The editor works on a copy; an accepted list replaces the channel's.
// Remote input inside its loop may start the measurement again: the list
// is still applied with the thread stopped (checked by the tsan run).
TEST_F(StimulusTest, SegmentEditorAppliesAnAcceptedListWithTheThreadStopped)
{
    // The channel is not held here, so a running thread really does read the segment list.
    MainWindow& w = Open();
    m_counter = std::make_unique<PassCounter>(w);
    w.MeasStop();
    w.channels[0]->Stimulus.SweepType = VNASweepTypeSegment;
    w.channels[0]->Stimulus.Segments = {VNASweepSegment{1e9, 2e9, 11}};
    w.MeasStart();
    m_counter->NewPasses(1);
    const QVector<VNASweepSegment> edited{VNASweepSegment{3e9, 4e9, 21}, VNASweepSegment{5e9, 6e9, 31}};

    // Rejected: the list stays, the thread runs again.
    {
        // The callback runs inside the editor's modal loop, so the driver must exist before
        // stimEditSegments is called, which returns only when the editor is closed.
        DialogDriver<SweepSegmentEditor> driver([&](SweepSegmentEditor* editor) {
            EXPECT_FALSE(w.measRunning);
            // Changing the editor's list and then rejecting it shows that the channel's list was
            // not edited in place.
            editor->segments = edited;
            editor->reject();
        });
        w.stimEditSegments(0);
        // Without this check, an editor that never opened would skip the callback and its
        // expectations unnoticed.
        EXPECT_TRUE(driver.Found());
    }
    EXPECT_EQ(w.channels[0]->Stimulus.Segments.size(), 1);
    EXPECT_EQ(m_counter->NewPasses(1), 1);

    // Accepted right after a restart from inside the loop: the new thread
    // reads the stimulus as it configures the instrument.
    {
        DialogDriver<SweepSegmentEditor> driver([&](SweepSegmentEditor* editor) {
            // The slot stopped the thread before opening the editor; this starts it again behind
            // the slot's back, so the slot must stop it once more before it replaces the list.
            w.MeasStart();
            EXPECT_TRUE(w.measRunning);
            editor->segments = edited;
            editor->accept();
        });
        w.stimEditSegments(0);
        EXPECT_TRUE(driver.Found());
    }
    EXPECT_TRUE(w.measRunning);
    // The old list had one segment, so a size of 2 shows the replacement and allows the access to
    // index 1 below.
    ASSERT_EQ(w.channels[0]->Stimulus.Segments.size(), 2);
    EXPECT_EQ(w.channels[0]->Stimulus.Segments[1].StartFreq, 5e9);
    EXPECT_EQ(w.channels[0]->Stimulus.Segments[1].Points, 31);
}

// Remote input inside the editor's loop may close the window: nothing is
// applied to the channels that are gone.
TEST_F(StimulusTest, SegmentEditorClosedWithTheWindow)
{
    MainWindow& w = Open();
    w.show(); // a shown window's close leaves the editor's loop running
    DialogDriver<SweepSegmentEditor> driver([&](SweepSegmentEditor* editor) {
        // The window closes while stimEditSegments is still waiting in the editor's loop.
        // Accepting then ends that loop, and the slot has to notice that the channels are gone
        // before it applies the list or restarts the thread.
        w.close();
        editor->accept();
    });
    w.stimEditSegments(0);
    EXPECT_TRUE(driver.Found());
    EXPECT_TRUE(w.channels.isEmpty());
    EXPECT_FALSE(w.measRunning);
}

} // namespace
