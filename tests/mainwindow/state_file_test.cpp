// The instrument-state file: a rich setup round trip into a fresh window, the
// file's keys, stale keys, the slot and plot limits, the version refusal,
// write failures and crafted files.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <unistd.h>

#include <map>
#include <string>

#include "dialog_driver.h"
#include "kv_sub_plot.h"
#include "modal_answerer.h"
#include "multi_plot_splitter_area.h"
#include "mutex_locker.h"
#include "output_generator_controls.h"
#include "screenshot.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

// Replaces the whole file, which the destructor closes before the caller goes on. A failed open
// returns only from this helper; the test itself runs on.
void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The marker text sets a file that cannot be opened apart from an empty one, and shows up in the
// failure message.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Every key but the layout's, whose creation order and splitter numbers
// differ after a load (the panes are compared instead).
std::map<QString, QVariant> AllValues(const QString& path)
{
    QSettings s(path, QSettings::IniFormat);
    std::map<QString, QVariant> values;
    // Lists the keys of all groups with their full path. The skipped prefix covers both layout
    // groups, PlotSplitterArea and PlotSplitterAreaSplitterTree.
    for (const QString& key : s.allKeys()) {
        if (!key.startsWith("PlotSplitterArea"))
            values[key] = s.value(key);
    }
    return values;
}

// Each plot's frame, as its place within the plot area.
std::map<int, QRect> PlotPanes(MainWindow& w)
{
    // Positions are mapped to the plot area, so two windows compare equal even when their
    // splitters are nested differently. The layout must be settled first, hence the event
    // processing before each use.
    std::map<int, QRect> panes;
    for (KVSubPlot* sub : w.channelWidget->splitterArea->Plots())
        panes[sub->id] = QRect(sub->mapTo(w.channelWidget, QPoint(0, 0)), sub->size());
    return panes;
}

// One error as "code,text", the form in which the tests compare it.
QString LastError()
{
    return SysErr::GetNextErrorAsString();
}

// Saves and loads against the emulated instrument. The system impedance is a global that outlives
// the window, so it is put back after each test, or the next one would start from a changed value.
class StateFileTest : public InstrumentWindowTest {
protected:
    void TearDown() override
    {
        gSystemZ0 = 50.0;
        InstrumentWindowTest::TearDown();
    }

    // A fresh window for the load side (the other one closed first).
    MainWindow& Reopen()
    {
        // References to the earlier window are dead after this; a test that reopens keeps them in
        // an inner block.
        Close();
        return Open();
    }
};

// Builds a setup far from the defaults, saves it, loads it into a fresh window and saves again.
// The two files are compared key by key, while direct checks cover what keys cannot show: the
// instrument's state, the panes, the status text and the running thread.
TEST_F(StateFileTest, RichSetupComesBackWhole)
{
    const QString first = TempPath("rich.ini");
    const QString second = TempPath("rich-again.ini");
    std::map<int, QRect> panes;
    std::map<int, QString> titles;
    // The port as the emulator numbers it, learned from the step the tone causes and looked for
    // again after the load.
    int tonePort = -1;
    {
        MainWindow& w = Open();
        w.show();
        // Measured data on channel 1 first.
        ASSERT_TRUE(WaitUntil([] { return kvemu::Get(0, "captures") > 2; }));

        // The window starts with one trace in slot 0 on plot 0. A plot number of -1 asks for a new
        // plot.
        w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS12}, VNATraceFormatPhaseDeg, -1); // slots 1, 2; plot 1
        // The measuring thread uses the channels too, so they are changed only while it is
        // stopped.
        WhileStopped(w, [&w] { w.channels[2]->Enabled = true; });
        w.addTraces(2, {VNATraceMeasS22}, VNATraceFormatSmithRX, -1); // slot 3; plot 2
        w.addTraces(2, {VNATraceMeasS11}, VNATraceFormatSWR, 0);      // slot 4
        w.addTraces(0, {VNATraceMeasS11}, VNATraceFormatLinMag, -1);  // slot 5; plot 3
        // Plot 1 closed (its traces go) and a new one in its slot; one dragged.
        w.channelWidget->DeletePlot(w.plots[1]);
        // Processing events does not by itself run deletions deferred at this level, so they are
        // sent explicitly; the closed plot is then really gone before its slot is used again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        ASSERT_EQ(w.addPlot(), 1);
        KVMultiPlotSplitterArea* area = w.channelWidget->splitterArea;
        // Moves the newest plot to the left edge, so the layout no longer follows the order of
        // creation and a load that merely adds plots in turn would be noticed.
        area->MoveToEdgeSplit(area->Plots().last(), HemisphereLeft, area->nextId);
        // Closing plot 1 freed slots 1 and 2. This trace takes the lower one and leaves slot 2 as
        // a gap, which the file has to keep.
        w.addTraces(0, {VNATraceMeasS22}, VNATraceFormatLogMag, 1); // slot 1 again
        ASSERT_EQ(w.GetTrace(2), nullptr); // a free slot between
        for (int p : {0, 1, 2, 3}) {
            w.plots[p]->SetTitle(QString("Plot title %1").arg(p));
            titles[p] = w.plots[p]->GetTitle();
        }

        // The thread stays stopped while the stimulus, the calibration and the data arrays are
        // replaced.
        w.MeasStop();
        {
            VNAStimulus s = synth::Linear(1e9, 3e9, 41);
            w.channels[2]->Stimulus = s;
            // Recorded over the channel's own stimulus, so that the correction fits its 41 points
            // from 1 to 3 GHz.
            w.channels[2]->calibration = synth::TwoPortRecord(VNACalTypeSOLT, synth::Boxes::Ideal(), s);
            // Sized as the thread's first pass after the load sizes them,
            // whether or not that pass comes before the second save.
            w.channels[2]->MeasRaw.Resize(s.SweepPoints);
            w.channels[2]->MeasAvg.Resize(s.SweepPoints);
            w.channels[2]->MeasCal.Resize(s.SweepPoints);
        }
        for (VNAChannel* ch : w.channels)
            ch->TriggerMode.SetMode(VNASweepMode::Hold); // nothing sweeps over the data
        // The settings from here on get values other than the defaults, so a key that is not
        // restored shows as a difference.
        w.activeTraceIndex = 3;
        w.channelSelected(2);
        w.setReference(VNAReferenceExternal);
        w.markerCoupling = MarkerCouplingMethodAll;
        w.traceScaleCoupling = VNATraceScaleCouplingPlot;
        gSystemZ0 = 75.0;
        w.spurReject = true;
        w.triggerPanel->SetTriggerScopeAllChannels(true);
        // Setpoint 41 and speed 63 differ from each other and from the default 50, so a mix-up of
        // the two keys would show.
        w.core().SetFanOverride(true, AcquisitionCore::FanControlSpeed, 41.0, 63.0);
        WriteText(TempPath("tone.ini"), "[OutputGeneratorControls]\nPort=1\nFrequency=3.3e9\nAtten=4\n");
        ApplicationSettings tone(TempPath("tone.ini"));
        // The tone is loaded through the dialog's own settings path. Exactly one step must reach
        // the emulator; its port is what the load is checked against later.
        const auto steps = kvemu::StepsDuring(0, [&] { w.outputGeneratorDialog->Load(tone); });
        ASSERT_EQ(steps.size(), 1u);
        tonePort = steps[0].port;

        w.UpdateAll(); // the traces follow the new stimulus before they are saved
        QApplication::processEvents();
        // Taken after the events are processed, when the moved plots have their final sizes.
        panes = PlotPanes(w);
        ASSERT_EQ(panes.size(), 4u);
        ASSERT_TRUE(w.SaveInstrumentState(first));
    }

    // The global still holds 75 from the first window; without this reset the check after the load
    // would pass even if the key were ignored.
    gSystemZ0 = 50.0;
    MainWindow& w = Reopen();
    w.show();
    // The baseline for the check after the load: the new window has not touched the reference yet,
    // so a later 1 can only come from the file.
    ASSERT_EQ(kvemu::Get(0, "reference"), 0);
    std::vector<kvemu_step> steps;
    // The assertion inside the lambda leaves only the lambda; the test goes on with the steps
    // recorded so far.
    steps = kvemu::StepsDuring(0, [&] { ASSERT_TRUE(w.LoadInstrumentState(first)); });
    QApplication::processEvents();

    // The instrument got the reference and the tone.
    EXPECT_EQ(kvemu::Get(0, "reference"), 1);
    // The load may cause other steps as well, so the tone is searched for among them, within 1 Hz
    // and 0.5 of attenuation.
    bool toneSeen = false;
    for (const kvemu_step& s : steps)
        toneSeen = toneSeen || (s.port == tonePort && std::abs(s.rf - 3.3e9) < 1.0 && std::abs(s.attenuation - 4) < 0.5);
    EXPECT_TRUE(toneSeen);

    // Slots 0 to 5, with the free slot 2 counted.
    EXPECT_EQ(w.traces.size(), 6);
    EXPECT_EQ(w.GetTrace(2), nullptr);
    EXPECT_EQ(w.activeTraceIndex, 3);
    EXPECT_EQ(w.activeChannelIndex, 2);
    // Index and pointer are separate members and have to agree.
    EXPECT_EQ(w.activeChannel, w.channels[2]);
    EXPECT_EQ(gSystemZ0, 75.0);
    EXPECT_TRUE(w.triggerPanel->GetTriggerScopeAllChannels());
    EXPECT_EQ(w.fanOverrideSpeed, 63.0);
    EXPECT_TRUE(w.channels[2]->calibration.CorrectionsLoaded());
    EXPECT_TRUE(w.measRunning);
    EXPECT_EQ(StatusText(w, VNAStatusBar::MessageField), "Loaded Preset: rich.ini");
    for (const auto& [p, title] : titles) {
        // Fatal, because the next line follows the pointer.
        ASSERT_NE(w.plots[p], nullptr) << p;
        EXPECT_EQ(w.plots[p]->GetTitle(), title);
    }
    EXPECT_EQ(PlotPanes(w), panes);
    // The same measurement numbers (and every other key) when saved again.
    w.MeasStop();
    ASSERT_TRUE(w.SaveInstrumentState(second));
    const auto before = AllValues(first);
    const auto after = AllValues(second);
    // Guards the comparison below: two nearly empty files would also be equal.
    EXPECT_GT(before.size(), 100u);
    for (const auto& [key, value] : before) {
        const auto found = after.find(key);
        // Fatal as well, since the value of a missing key cannot be read.
        ASSERT_NE(found, after.end()) << key.toStdString();
        // Values are cut to 80 characters, as stored measurement data can be very long.
        EXPECT_EQ(found->second, value) << key.toStdString() << ": " << value.toString().left(80).toStdString()
                                        << " became " << found->second.toString().left(80).toStdString();
    }
    // The loop finds every first key in the second file; equal counts then rule out extra ones
    // there.
    EXPECT_EQ(after.size(), before.size());
}

// Three parts on one window: what a save writes, the limit of 256 trace slots on loading, and the
// limit of 32 plots.
TEST_F(StateFileTest, KeysTypesStaleKeysAndLimits)
{
    MainWindow& w = Open();
    const QString path = TempPath("keys.ini");
    // An old file with a loose key, a foreign group and a trace in slot 400. The save must start
    // afresh and not merge into it.
    WriteText(path, "Stale=1\n[Traces]\nsize=500\n400\\Enabled=true\n[Old]\nKey=x\n");
    ASSERT_TRUE(w.SaveInstrumentState(path));
    EXPECT_EQ(StatusText(w, VNAStatusBar::MessageField), "Saved Preset: keys.ini");
    EXPECT_EQ(w.lastPresetFileName, "keys.ini");
    {
        QSettings s(path, QSettings::IniFormat);
        EXPECT_FALSE(s.contains("Stale"));
        EXPECT_FALSE(s.contains("Old/Key"));
        EXPECT_FALSE(s.contains("Traces/400/Enabled"));
        // An INI file gives its values back as text, so the comparison also fixes the spelling:
        // true, not 1.
        EXPECT_EQ(s.value("PresetFileVersion").toString(), "1");
        EXPECT_EQ(s.value("RFEnabled").toString(), "true");
        EXPECT_EQ(s.value("SpurReject").toString(), "false");
        EXPECT_EQ(s.value("TriggerScopeAllChannels").toString(), "false");
        EXPECT_EQ(s.value("MarkerCouplingMethod").toString(), "1");
        EXPECT_EQ(s.value("Reference").toString(), "0");
        EXPECT_EQ(s.value("TraceScaleCoupling").toString(), "0");
        EXPECT_EQ(s.value("SystemZ0").toDouble(), 50.0);
        EXPECT_EQ(s.value("ActiveChannelIndex").toString(), "0");
        EXPECT_EQ(s.value("ActiveTraceIndex").toString(), "0");
        // Settings arrays count from 1: entry 1 is channel 0 and entry 8 is channel 7.
        EXPECT_EQ(s.value("Channels/size").toInt(), 8);
        EXPECT_EQ(s.value("Channels/1/Channel/Enabled").toString(), "true");
        EXPECT_EQ(s.value("Channels/8/Channel/Enabled").toString(), "false");
        // Every plot slot is written, used or not, but an unused one has no title.
        EXPECT_EQ(s.value("Plots/size").toInt(), 32);
        EXPECT_EQ(s.value("Plots/1/Enabled").toString(), "true");
        EXPECT_TRUE(s.contains("Plots/1/Title"));
        EXPECT_EQ(s.value("Plots/2/Enabled").toString(), "false");
        EXPECT_FALSE(s.contains("Plots/2/Title"));
        EXPECT_EQ(s.value("PlotSplitterArea/size").toInt(), 1);
        EXPECT_TRUE(s.contains("PlotSplitterAreaSplitterTree/size"));
        EXPECT_EQ(s.value("Traces/size").toInt(), 1);
        EXPECT_EQ(s.value("Traces/1/Enabled").toString(), "true");
        EXPECT_EQ(s.value("Traces/1/Meas").toString(), "0");
        EXPECT_EQ(s.value("TraceChannelMapper/CH/size").toInt(), 8);
        // The first measurement number of channel 0 leads to trace slot 0.
        EXPECT_EQ(s.value("TraceChannelMapper/CH/1/TR/1/Map").toString(), "0");
        for (const char* key : {"Port", "Frequency", "StepFrequency", "Atten"})
            EXPECT_TRUE(s.contains(QString("OutputGeneratorControls/") + key)) << key;
        EXPECT_EQ(s.value("FanManualOverrideEnabled").toString(), "false");
        EXPECT_EQ(s.value("FanManualOverrideType").toString(), "0");
        EXPECT_EQ(s.value("FanManualOverrideSetPoint").toDouble(), 50.0);
        EXPECT_EQ(s.value("FanManualOverrideSpeed").toDouble(), 50.0);
    }

    // 300 slots save 300; a load keeps 256, and no measurement number names
    // a slot that did not come back.
    w.MeasStop();
    // Slot 0 is already taken, so 299 new traces make 300.
    for (int i = 1; i < 300; ++i)
        w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0);
    ASSERT_TRUE(w.SaveInstrumentState(path));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Traces/size").toInt(), 300);
    ASSERT_TRUE(w.LoadInstrumentState(path));
    EXPECT_EQ(w.traces.size(), 256);
    // The file maps 300 measurement numbers, but slots 256 to 299 are not loaded, so their entries
    // must go too; -1 is the answer for a number without a slot.
    EXPECT_EQ(w.traceChannelMapper.GetSCPITracesOnChannel(0).size(), 256);
    EXPECT_EQ(w.traceChannelMapper.GetPos(0, 299), -1);

    // 40 plot entries make 32 plots.
    QByteArray plots = "PresetFileVersion=1\n[Plots]\nsize=40\n";
    // Only the Enabled flags are given, with no layout and no titles, so the load has to place the
    // plots itself.
    for (int i = 1; i <= 40; ++i)
        plots += QByteArray::number(i) + "\\Enabled=true\n";
    WriteText(path, plots);
    ASSERT_TRUE(w.LoadInstrumentState(path));
    EXPECT_EQ(w.GetVisiblePlots(), 32);
    EXPECT_EQ(w.channelWidget->splitterArea->Plots().size(), 32);
}

// One window serves all rows, with two loads per row. The values that a missing key may keep are
// therefore set again before each load.
TEST_F(StateFileTest, MissingAndUnconvertibleKeys)
{
    // Each row: the key written as "abc", and then left out. The store reads
    // any text but "", "0" and "false" as true, so a flag is written empty.
    struct Row {
        const char* key;
        std::function<bool(MainWindow&)> unconvertible; // reads as 0 or false
        std::function<bool(MainWindow&)> missing;       // the preset's (or the earlier) value
    };
    // Left out, the impedance, the active channel and the fan keys keep the earlier value, while
    // the others take the preset's. SystemZ0 shows the difference: "abc" reads as 0, a missing key
    // leaves 60.
    const std::vector<Row> rows{
        {"RFEnabled", [](MainWindow& w) { return !w.rfOutputEnabled; },
         [](MainWindow& w) { return w.rfOutputEnabled == Preferences::Get()->OnPresetPowerOn; }},
        {"MarkerCouplingMethod", [](MainWindow& w) { return w.markerCoupling == MarkerCouplingMethodOff; },
         [](MainWindow& w) { return w.markerCoupling == MarkerCouplingMethodChannel; }},
        {"Reference", [](MainWindow& w) { return w.reference == VNAReferenceInternal; },
         [](MainWindow& w) { return w.reference == VNAReferenceInternal; }},
        {"TraceScaleCoupling", [](MainWindow& w) { return w.traceScaleCoupling == VNATraceScaleCouplingOff; },
         [](MainWindow& w) { return w.traceScaleCoupling == VNATraceScaleCouplingOff; }},
        {"SystemZ0", [](MainWindow&) { return gSystemZ0 == 0.0; }, [](MainWindow&) { return gSystemZ0 == 60.0; }},
        {"SpurReject", [](MainWindow& w) { return !w.spurReject; }, [](MainWindow& w) { return !w.spurReject; }},
        {"TriggerScopeAllChannels", [](MainWindow& w) { return !w.triggerPanel->GetTriggerScopeAllChannels(); },
         [](MainWindow& w) { return !w.triggerPanel->GetTriggerScopeAllChannels(); }},
        {"ActiveChannelIndex", [](MainWindow& w) { return w.activeChannelIndex == 0; },
         [](MainWindow& w) { return w.activeChannelIndex == 5; }},
        {"ActiveTraceIndex", [](MainWindow& w) { return w.activeTraceIndex == 0; },
         [](MainWindow& w) { return w.activeTraceIndex == 0; }},
        {"FanManualOverrideEnabled", [](MainWindow& w) { return !w.fanOverrideEnabled; },
         [](MainWindow& w) { return w.fanOverrideEnabled; }},
        {"FanManualOverrideType", [](MainWindow& w) { return w.fanOverrideType == 0; },
         [](MainWindow& w) { return w.fanOverrideType == 1; }},
        {"FanManualOverrideSetPoint", [](MainWindow& w) { return w.fanOverrideSetpoint == 0.0; },
         [](MainWindow& w) { return w.fanOverrideSetpoint == 44.0; }},
        {"FanManualOverrideSpeed", [](MainWindow& w) { return w.fanOverrideSpeed == 0.0; },
         [](MainWindow& w) { return w.fanOverrideSpeed == 77.0; }},
    };
    MainWindow& w = Open();
    const QString path = TempPath("keys.ini");
    for (const Row& row : rows) {
        // First the version and the one bad key, then the version alone.
        for (bool present : {true, false}) {
            // The earlier values the missing keys keep.
            WhileStopped(w, [&w] { w.channels[5]->Enabled = true; });
            // Channel 5 is enabled just before, so it can be selected and still be valid after the
            // load.
            w.channelSelected(5);
            gSystemZ0 = 60.0;
            // On, type 1, setpoint 44 and speed 77: what the rows for the fan expect when their
            // key is missing.
            w.core().SetFanOverride(true, 1, 44.0, 77.0);
            // The name tells the flags from the numbers: RFEnabled, SpurReject,
            // TriggerScopeAllChannels and FanManualOverrideEnabled get the empty value.
            const bool flag = QByteArray(row.key).contains("Enabled") || QByteArray(row.key).contains("Reject") ||
                              QByteArray(row.key).contains("Scope");
            const QByteArray bad = flag ? "=\n" : "=abc\n";
            WriteText(path, "PresetFileVersion=1\n" + (present ? QByteArray(row.key) + bad : QByteArray()));
            ASSERT_TRUE(w.LoadInstrumentState(path)) << row.key;
            if (present)
                EXPECT_TRUE(row.unconvertible(w)) << row.key << " unconvertible";
            else
                EXPECT_TRUE(row.missing(w)) << row.key << " missing";
        }
    }
}

// The version is checked before anything else is applied. Each text also turns spur rejection on,
// which would show if the load went further.
TEST_F(StateFileTest, RefusedVersionsChangeNothing)
{
    const struct {
        const char* what;
        QByteArray text;
    } rows[] = {
        {"version 2", "PresetFileVersion=2\nSpurReject=true\n"},
        {"no version", "SpurReject=true\n"},
        {"not a number", "PresetFileVersion=one\nSpurReject=true\n"},
    };
    MainWindow& w = Open();
    // A second trace on a second plot: a reset to the preset before the refusal would bring both
    // counts back to 1.
    w.addTraces(0, {VNATraceMeasS21}, VNATraceFormatLogMag, -1);
    for (const auto& row : rows) {
        const QString path = TempPath(QString("refused-%1.ini").arg(row.what).replace(' ', '-'));
        WriteText(path, row.text);
        // The same refusal in both modes: with the window hidden it goes to the error queue,
        // otherwise to a message box, never to both.
        for (bool hidden : {false, true}) {
            Hidden::Set(hidden);
            SysErr::ClearErrors();
            BoxRecorder boxes;
            // Has to exist before the load, which waits in the modal box until something answers
            // it.
            ModalAnswerer answerer;
            EXPECT_FALSE(w.LoadInstrumentState(path)) << row.what;
            EXPECT_EQ(w.traces.size(), 2) << row.what;
            EXPECT_EQ(w.GetVisiblePlots(), 2) << row.what;
            EXPECT_FALSE(w.spurReject) << row.what;
            EXPECT_TRUE(w.measRunning) << row.what;
            // The name is remembered even though the file was refused.
            EXPECT_EQ(w.lastPresetFileName, QFileInfo(path).fileName()) << row.what;
            if (hidden) {
                EXPECT_TRUE(boxes.shown.isEmpty()) << row.what;
                EXPECT_EQ(SysErr::GetErrorCount(), 1) << row.what;
                EXPECT_EQ(LastError(), "-200,Invalid operation;Unsupported file version, unable to load file.");
            } else {
                // Fatal, since the next lines index the first box.
                ASSERT_EQ(answerer.seen.size(), 1) << row.what;
                EXPECT_EQ(answerer.seen[0].title, "Invalid file format");
                EXPECT_EQ(answerer.seen[0].text, "Unsupported file version, unable to load file.");
                EXPECT_EQ(SysErr::GetErrorCount(), 0) << row.what;
            }
        }
    }
}

TEST_F(StateFileTest, RefusalBoxScreenshots)
{
    MainWindow& w = Open();
    Hidden::Set(false);
    const QString path = TempPath("refused.ini");
    WriteText(path, "PresetFileVersion=2\n");
    for (const char* look : {"dark", "light"}) {
        if (QString(look) == "light")
            w.setLightTheme();
        else
            w.setDarkTheme();
        // Runs while the box is open: takes the picture first, then accepts so that the load can
        // return.
        DialogDriver<QMessageBox> driver([look](QMessageBox* box) {
            screenshot::SaveAndCheck(box, QString("state_refusal_box_%1").arg(look));
            box->accept();
        });
        w.LoadInstrumentState(path);
        // Without this a box that never came up would pass unnoticed, its picture never checked.
        EXPECT_TRUE(driver.Found());
    }
}

// Unlike a refused version, a missing file gives neither a box nor a queued error; only the result
// tells.
TEST_F(StateFileTest, MissingFileLoadsNothingSilently)
{
    MainWindow& w = Open();
    BoxRecorder boxes;
    EXPECT_FALSE(w.LoadInstrumentState(TempPath("nowhere.ini")));
    EXPECT_EQ(w.traces.size(), 1);
    EXPECT_TRUE(w.measRunning);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

// Files no program wrote: each loads without hanging or allocating much,
// and painting, recomputing, storing memory and a new trace run clean.
TEST_F(StateFileTest, CraftedFilesLoadSafely)
{
    const QByteArray version = "PresetFileVersion=1\n";
    // Channel 9 and plot 99 lie beyond the 8 channels and 32 plots. The second entry is disabled,
    // which leaves slot 1 free.
    const QByteArray oddTrace = "[Traces]\nsize=2\n1\\Enabled=true\n1\\Channel=9\n1\\Plot=99\n1\\Format=11\n"
                                "1\\Meas=7\n1\\SelectedMarker=99\n2\\Enabled=false\n";
    // A [General] section holds top-level keys wherever it stands, so ActiveTraceIndex can follow
    // the traces. In the mapper row only Map=0 names a trace; 1 is the free slot, and 100000, -7
    // and 2 lie outside the list.
    const struct {
        const char* what;
        QByteArray text;
    } rows[] = {
        {"active channel 9", "ActiveChannelIndex=9\n"},
        {"active channel -1", "ActiveChannelIndex=-1\n"},
        {"odd trace fields", oddTrace + "[General]\nActiveTraceIndex=0\n"},
        {"active trace far away", oddTrace + "[General]\nActiveTraceIndex=100000\n"},
        {"mapper naming free and far slots",
         oddTrace + "[TraceChannelMapper]\nCH\\size=2\nCH\\1\\TR\\size=4\nCH\\1\\TR\\1\\Map=1\nCH\\1\\TR\\2\\Map=0\n"
                    "CH\\1\\TR\\3\\Map=100000\nCH\\1\\TR\\4\\Map=-7\nCH\\2\\TR\\size=1\nCH\\2\\TR\\1\\Map=2\n"},
        {"huge sizes",
         "[Channels]\nsize=1000000000\n[Plots]\nsize=1000000000\n[Traces]\nsize=1000000000\n"
         "[TraceChannelMapper]\nCH\\size=1000000000\nCH\\1\\TR\\size=1000000000\n"
         "[PlotSplitterArea]\nsize=1000000000\n[PlotSplitterAreaSplitterTree]\nsize=1000000000\n"},
        {"non-numeric values",
         "ActiveTraceIndex=x\nActiveChannelIndex=y\n[Traces]\nsize=z\n[Plots]\nsize=q\n"
         "[TraceChannelMapper]\nCH\\size=w\n"},
        {"cyclic layout", "[Plots]\nsize=3\n1\\Enabled=true\n2\\Enabled=true\n3\\Enabled=true\n" +
                              Contents(testenv::DataDir() + "/layouts/self_child.ini")},
    };
    // The same window takes all files in turn, so each load also has to cope with what the one
    // before left.
    MainWindow& w = Open();
    w.show();
    const QString path = TempPath("crafted.ini");
    for (const auto& row : rows) {
        WriteText(path, version + row.text);
        // The version is good, so the load must succeed: odd values are put right or dropped, not
        // refused.
        ASSERT_TRUE(w.LoadInstrumentState(path)) << row.what;
        EXPECT_TRUE(w.activeChannelIndex >= 0 && w.activeChannelIndex < 8) << row.what;
        EXPECT_EQ(w.activeChannel, w.channels[w.activeChannelIndex]) << row.what;
        EXPECT_LE(w.traces.size(), 256) << row.what;
        for (int ch = 0; ch < 8; ++ch) {
            // Each measurement number the mapper still lists must lead to a trace that exists; a
            // number naming a free or far slot must be gone.
            for (int pos : w.traceChannelMapper.GetSCPITracesOnChannel(ch))
                EXPECT_NE(w.GetTrace(w.traceChannelMapper.GetPos(ch, pos)), nullptr) << row.what;
        }
        // Whatever the file held, the window works on.
        w.UpdateAll();
        // Grabbing paints the whole window at once, so a bad index kept in a plot or trace would
        // be used here.
        w.grab();
        // Goes through a copy of the list, so a change to the window's own list cannot upset the
        // loop.
        for (VNATrace* t : QVector<VNATrace*>(w.traces))
            w.traceStoreMem(t);
        w.addTraces(0, {VNATraceMeasS11}, VNATraceFormatLogMag, -1);
        w.grab();
        EXPECT_TRUE(w.measRunning) << row.what;
    }
}

// Write failures of the state file: nothing written or changed, one -101,
// no message; the dialog path shows its box; a good save its message.
TEST_F(StateFileTest, WriteFailuresAreReported)
{
    MainWindow& w = Open();
    const QString folder = TempPath("read-only");
    QDir().mkpath(folder);
    const QString existing = folder + "/existing.ini";
    WriteText(existing, "Old=1\n");
    // Only the folder loses its write permission; the file in it is left as it was.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    struct Row {
        const char* what;
        QString path;
    };
    std::vector<Row> rows{{"missing folder", TempPath("no/such/folder/state.ini")}, {"folder as path", folder}};
    if (geteuid() != 0) // root writes anywhere
        rows.push_back({"read-only folder", existing});
    for (const Row& row : rows) {
        SysErr::ClearErrors();
        // Emptied first, so that a message from an earlier row cannot be taken for this one's.
        w.vnaStatusBar->SetMessage(QString());
        EXPECT_FALSE(w.SaveInstrumentState(row.path)) << row.what;
        // Counted before LastError reads the queue.
        EXPECT_EQ(SysErr::GetErrorCount(), 1) << row.what;
        EXPECT_TRUE(LastError().startsWith("-101,")) << row.what;
        EXPECT_TRUE(StatusText(w, VNAStatusBar::MessageField).isEmpty()) << row.what;
        EXPECT_TRUE(w.measRunning) << row.what;
    }
    // The save must not create missing parent folders.
    EXPECT_FALSE(QDir(TempPath("no")).exists());
    EXPECT_EQ(Contents(existing), "Old=1\n");
    // The folder lists nothing but the old file, so no temporary or lock file was left either.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"existing.ini"});
    // Writing is allowed again so that the folder can be cleaned up after the test.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

#if !defined(TB_TSAN)
TEST_F(StateFileTest, DialogsSaveLoadAndWarn)
{
    MainWindow& w = Open();
    // With the window hidden the failed save would show no box to check.
    Hidden::Set(false);
    const QString good = TempPath("dialog.ini");
    {
        FileAnswer answer(good);
        w.saveInstrumentStatePressed();
    }
    EXPECT_TRUE(QFileInfo::exists(good));
    EXPECT_EQ(StatusText(w, VNAStatusBar::MessageField), "Saved Preset: dialog.ini");
    {
        // All three are in place before the call: one answers the file dialog, one closes the
        // error box and one records it.
        BoxRecorder boxes;
        ModalAnswerer answerer;
        FileAnswer answer(TempPath("no/such/folder/dialog.ini"));
        w.saveInstrumentStatePressed();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, "Error");
        EXPECT_EQ(boxes.shown[0].text, "Unable to save file.");
    }
    // Added after the save, so a trace count back at 1 proves that the file was really loaded.
    w.addTraces(0, {VNATraceMeasS21}, VNATraceFormatLogMag, -1);
    {
        FileAnswer answer(good);
        w.recallInstrumentStatePressed();
    }
    EXPECT_EQ(w.traces.size(), 1);
    EXPECT_EQ(StatusText(w, VNAStatusBar::MessageField), "Loaded Preset: dialog.ini");
}
#endif

} // namespace

// The committed file of the manual check: three titled plots, a trace each.
TEST_F(StateFileTest, CommittedThreePlotFileLoads)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.LoadInstrumentState(testenv::DataDir() + "/state/three_plots.ini"));
    // In the order of the plots, so the index of a title is also its plot, its trace slot and its
    // measurement number on channel 0.
    const char* titles[] = {"Input match", "Forward gain", "Output match"};
    // The counts are fatal checks because the loop indexes plots and traces without testing for
    // null.
    ASSERT_EQ(w.GetVisiblePlots(), 3);
    ASSERT_EQ(w.traces.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.plots[i]->GetTitle(), titles[i]);
        EXPECT_EQ(w.traces[i]->Plot, i);
        EXPECT_EQ(w.traceChannelMapper.GetPos(0, i), i);
    }
    EXPECT_EQ(w.traces[2]->Meas, VNATraceMeasS22);
}
