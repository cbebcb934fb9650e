// The channel and trigger side panels and the window's channel operations:
// where the sweep panels sit, adding, copying and deleting channels from
// panel and menu, and sweep modes under both trigger scopes.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>

#include <functional>

#include "channel_control_panel.h"
#include "control_panel.h"
#include "dialog_driver.h"
#include "kv_widgets.h"
#include "limit_line_panel.h"
#include "math_panel.h"
#include "menu_places.h"
#include "modal_answerer.h"
#include "mutex_locker.h"
#include "pass_counter.h"
#include "settings_panel.h"
#include "stimulus_control_panel.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "panel_peers.h"
#include "window_fixture.h"
#include "widget_actions.h"

namespace {

using ChannelPeer = ChannelControlPanelTestPeer;
using TriggerPeer = TriggerControlPanelTestPeer;

// Joins text and data of each entry, so one comparison covers both. "Channel 1=0" shows the shift
// between them: the text counts from 1 and the data is the channel index from 0.
QStringList Texts(const KVComboBox* selector)
{
    QStringList out;
    for (int i = 0; i < selector->count(); ++i)
        out << selector->itemText(i) + "=" + selector->itemData(i).toString();
    return out;
}

// Looks up by the key from MenuPlaces and not by the text on display. The result is null when no
// top entry has the key, or when the entry has no menu.
QMenu* TopMenu(MainWindow& w, const QString& key)
{
    for (QAction* a : w.mainMenuBar->actions())
        if (MenuPlaces::KeyOf(a) == key)
            return a->menu();
    return nullptr;
}

// Searches one level only. An entry in a submenu takes two calls, as for "New Channel" and then
// the entry inside it.
QAction* Entry(QMenu* menu, const QString& key)
{
    for (QAction* a : menu->actions())
        if (MenuPlaces::KeyOf(a) == key)
            return a;
    return nullptr;
}

// Gives indices from 0, in the order of the channel table, so Channel 2 appears as 1.
QList<int> EnabledChannels(const MainWindow& w)
{
    QList<int> out;
    for (const VNAChannel* c : w.channels)
        if (c->Enabled)
            out << c->index;
    return out;
}

// Every slot some measurement list names, over all channels.
QList<int> MappedSlots(const MainWindow& w)
{
    QList<int> out;
    // Goes through the lists of all eight channels, enabled or not, since a freed slot may linger
    // in a list other than that of the trace's own channel.
    for (int ch = 0; ch < 8; ++ch)
        for (int slot : w.traceChannelMapper.GetTracesOnChannel(ch))
            out << slot;
    return out;
}

TEST_F(WindowTest, SweepPanelsSitAtTheirPlacesAndTheWindowStartsOnStimulus)
{
    MainWindow& w = Open();
    struct Place {
        PanelIndex index;
        QWidget* panel;
        const char* button;
        const char* title;
    };
    // The order of the rows matters: the loop below expects the frames in the stack in this same
    // order.
    const std::vector<Place> places{
        {PANEL_CHANNEL, w.channelPanel, "Channels", "Channel"},
        {PANEL_TRIGGER, w.triggerPanel, "Trigger", "Trigger"},
        {PANEL_STIMULUS, w.stimulusPanel, "Stimulus", "Stimulus"},
        {PANEL_MATH, w.mathPanel, "Math", "Math"},
        {PANEL_LIMITS, w.limitLinePanel, "Limits", "Limits"},
        {PANEL_SETTINGS, w.settingsPanel, "Settings", "Settings"},
    };
    // Starting at -1 lets a frame at index 0 pass. A frame missing from the stack fails, because
    // indexOf then returns -1, which is not greater than any earlier value.
    int lastStackIndex = -1;
    for (const Place& p : places) {
        SCOPED_TRACE(p.title);
        ControlPanel* frame = w.panelPlaces->Frame(p.index);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleBar()->Title(), p.title);
        EXPECT_EQ(frame->scrollArea()->widget(), p.panel);
        QPushButton* button = w.panelPlaces->Button(p.index);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), p.button);
        // The id in the button group must equal the PanelIndex, so the id of a pressed button
        // names its panel directly.
        EXPECT_EQ(w.panelButtons->id(button), p.index);
        EXPECT_GT(w.panelStack->indexOf(frame), lastStackIndex);
        lastStackIndex = w.panelStack->indexOf(frame);
    }
    EXPECT_EQ(w.panelStack->currentWidget(), w.panelPlaces->Frame(PANEL_STIMULUS));
    EXPECT_TRUE(w.panelPlaces->Button(PANEL_STIMULUS)->isChecked());
    EXPECT_EQ(w.singleButton->text(), "Single");
    EXPECT_EQ(w.continuousButton->text(), "Continuous");
}

TEST_F(WindowTest, AddedChannelGetsAnS11TraceAndBecomesActive)
{
    MainWindow& w = Open();
    // Beside the active trace, in its plot.
    emit w.channelPanel->addChannelTracePressed();
    // The first trace holds slot 0, so the new one is slot 1. It belongs to channel index 1, shown
    // as "Ch2" in the status bar and "Channel 2" in the panel.
    ASSERT_EQ(w.traces.size(), 2);
    const VNATrace* beside = w.traces[1];
    EXPECT_EQ(EnabledChannels(w), (QList<int>{0, 1}));
    EXPECT_EQ(beside->Channel, 1);
    EXPECT_EQ(beside->Plot, 0);
    EXPECT_EQ(beside->Meas, VNATraceMeasS11);
    EXPECT_EQ(beside->Format, VNATraceFormatLogMag);
    // Position 0 in the measurement list of channel index 1 must name slot 1. The trace's own
    // Channel field and this list are separate records, and both have to agree.
    EXPECT_EQ(w.traceChannelMapper.GetPos(1, 0), 1);
    EXPECT_EQ(w.GetActiveTrace(), beside);
    EXPECT_EQ(w.activeChannelIndex, 1);
    EXPECT_EQ(w.activeChannel, w.channels[1]);
    EXPECT_EQ(w.GetVisiblePlots(), 1);
    EXPECT_EQ(StatusText(w, VNAStatusBar::ChannelField), "Ch2");
    EXPECT_EQ(ChannelPeer::Active(*w.channelPanel)->text(), "Channel 2"); // panels refreshed

    // In a plot of its own.
    emit w.channelPanel->addChannelTracePlotPressed();
    ASSERT_EQ(w.traces.size(), 3);
    EXPECT_EQ(w.traces[2]->Channel, 2);
    EXPECT_EQ(w.traces[2]->Plot, 1);
    EXPECT_EQ(w.GetVisiblePlots(), 2);
    EXPECT_EQ(w.activeChannelIndex, 2);
}

// Without an active trace in a plot, "Add Channel + Trace" makes a plot too.
TEST_F(WindowTest, AddChannelTraceFallsBackToANewPlot)
{
    // Each case gets a window of its own, and prepare takes away the plot that the new trace would
    // otherwise join.
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> prepare;
        int plot; // the new trace's
    };
    // In the first case closing the only plot frees slot 0, and the new plot takes it. In the
    // second, addPlot fills slot 1 and the trace is pointed at slot 5, where no plot exists, so
    // the new plot gets slot 2.
    const std::vector<Case> cases{
        {"no trace and no plot", [](MainWindow& w) { emit w.plots[0]->plotClosing(0); }, 0},
        {"the active trace's plot slot is empty",
         [](MainWindow& w) {
             w.addPlot();
             w.traces[0]->SetPlot(5);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = Open();
        c.prepare(w);
        // Counted after prepare, which itself changes the number of plots. The check is then that
        // exactly one more appears.
        const int plotsBefore = w.GetVisiblePlots();
        w.addChannelTracePressed();
        const VNATrace* added = w.GetActiveTrace();
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->Channel, 1);
        EXPECT_EQ(added->Plot, c.plot);
        EXPECT_EQ(w.GetVisiblePlots(), plotsBefore + 1);
        Close();
    }
}

TEST_F(WindowTest, CopiedChannelTakesSettingsAndTracesIntoANewPlot)
{
    MainWindow& w = Open();
    // Channel 1: slot 0 (S11 LogMag) and slot 2 (named S21 Phase); slot 1 is
    // another channel's.
    int other = 0;
    // InternalCreateTrace returns the trace and writes its slot number to the argument. This one
    // takes slot 1, which leaves channel 1 with slots 0 and 2 and makes the copy cope with a gap.
    w.InternalCreateTrace(other)->SetChannel(3);
    int second = 0;
    VNATrace* thru = w.InternalCreateTrace(second);
    ASSERT_EQ(second, 2);
    thru->SetChannel(0);
    thru->SetPlot(0);
    thru->SetMeas(VNATraceMeasS21);
    thru->SetFormat(VNATraceFormatPhaseDeg);
    thru->Name = "thru";
    thru->UseName = true;
    // Three different values, so a copy that mixed up the fields of the scale would show.
    thru->CurrentScale() = VNATraceScale{12.0, 3.0, 4.0};
    // The measurement list is filled by hand: position 1 of channel index 0 now names slot 2, next
    // to slot 0 at position 0.
    w.traceChannelMapper.SetPos(0, 1, second);
    // Mode and start frequency are moved off their defaults, Continuous and 40 MHz, so that a copy
    // left at its defaults cannot pass.
    w.channels[0]->TriggerMode.SetMode(VNASweepMode::Hold);
    w.channels[0]->Stimulus.StartFreq = 1e9;
    w.activeTraceIndex = second;

    // Row 0 is "---", so Channel 1 is row 1. The copy goes to channel index 1, the first that is
    // not enabled.
    ChooseItem(ChannelPeer::Copy(*w.channelPanel), 1); // "Channel 1"
    const VNAChannel* copy = w.channels[1];
    EXPECT_TRUE(copy->Enabled);
    EXPECT_EQ(copy->TriggerMode.GetMode(), VNASweepMode::Hold);
    EXPECT_EQ(copy->Stimulus.StartFreq, 1e9);
    EXPECT_EQ(w.GetVisiblePlots(), 2);
    // Three traces plus two copies. The copies take slots 3 and 4 and keep the order of the
    // source's list, which the two positions below confirm.
    ASSERT_EQ(w.traces.size(), 5);
    const VNATrace* first = w.traces[3];
    const VNATrace* named = w.traces[4];
    EXPECT_EQ(w.traceChannelMapper.GetPos(1, 0), 3);
    EXPECT_EQ(w.traceChannelMapper.GetPos(1, 1), 4);
    for (const VNATrace* t : {first, named}) {
        EXPECT_EQ(t->Channel, 1);
        EXPECT_EQ(t->Plot, 1);
    }
    EXPECT_EQ(first->Meas, VNATraceMeasS11);
    EXPECT_EQ(first->Format, VNATraceFormatLogMag);
    EXPECT_EQ(named->Meas, VNATraceMeasS21);
    EXPECT_EQ(named->Format, VNATraceFormatPhaseDeg);
    EXPECT_EQ(named->Name, "thru");
    EXPECT_TRUE(named->UseName);
    EXPECT_EQ(named->CurrentScale().Ref, 12.0);
    EXPECT_EQ(named->CurrentScale().Div, 3.0);
    EXPECT_EQ(named->CurrentScale().RefPos, 4.0);
    // The copy must have a scale object of its own. With a shared one, rescaling the copied trace
    // would also change the source.
    EXPECT_NE(&named->CurrentScale(), &thru->CurrentScale());
    // The selection stays where it was.
    EXPECT_EQ(w.activeChannelIndex, 0);
    EXPECT_EQ(w.activeTraceIndex, second);
    EXPECT_EQ(ChannelPeer::Copy(*w.channelPanel)->currentIndex(), 0);

    // A channel without traces: enabled copy, one empty plot.
    w.channels[5]->Enabled = true;
    // The source has no traces, so the five traces stay five while the plots go from 2 to 3. The
    // copy lands on index 2, as index 1 is now taken.
    w.channelCopy(5);
    EXPECT_TRUE(w.channels[2]->Enabled);
    EXPECT_EQ(w.GetVisiblePlots(), 3);
    EXPECT_EQ(w.traces.size(), 5);

    // The menu copies the active channel.
    QAction* copyEntry = Entry(TopMenu(w, "Channels"), "Copy Channel");
    ASSERT_NE(copyEntry, nullptr);
    // The Hold mode tells which channel was copied: the active channel 1 was set to Hold, while
    // channel 6, the source just before, was left at its default.
    copyEntry->trigger();
    EXPECT_TRUE(w.channels[3]->Enabled);
    EXPECT_EQ(w.channels[3]->TriggerMode.GetMode(), VNASweepMode::Hold);
}

TEST_F(WindowTest, DeletedChannelIsResetWithItsTracesAndNoListNamesAFreedSlot)
{
    MainWindow& w = Open();
    w.addChannelTracePressed(); // channel 2: slot 1, in the first plot
    w.addChannelTraceWindowPressed(); // channel 3: slot 2, in a plot of its own
    // Made on channel 1, then moved to channel 2: still listed under channel 1.
    int moved = 0;
    // Slots 0 to 2 are taken, so this trace gets slot 3.
    VNATrace* m = w.InternalCreateTrace(moved);
    m->SetChannel(0);
    m->SetPlot(0);
    w.traceChannelMapper.SetPos(0, 1, moved);
    // Only the trace's Channel changes here; position 1 of channel 1's list still names slot 3.
    // Deleting channel 2 must therefore clear the slot from all lists and not just from its own.
    m->SetChannel(1);
    w.channels[1]->Stimulus.StartFreq = 1e9;
    w.channels[1]->TriggerMode.SetMode(VNASweepMode::Hold);
    // The active trace is on the channel about to go, so the deletion also has to move the
    // selection. It must fall back to slot 0 on channel 1.
    w.activeTraceIndex = 1;

    {
        // The answerer has to exist before deleteChannel is called, because that call does not
        // return until the question is answered. Its block ends it before the next one starts.
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::No};
        w.deleteChannel(1);
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Confirm");
        EXPECT_EQ(answerer.seen[0].text, "Are you sure you want to delete Channel 2?");
    }
    EXPECT_EQ(EnabledChannels(w), (QList<int>{0, 1, 2}));
    EXPECT_NE(w.traces[1], nullptr);

    {
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::Yes};
        ChooseItem(ChannelPeer::Delete(*w.channelPanel), 2); // "Channel 2"
        EXPECT_EQ(answerer.seen.size(), 1);
    }
    EXPECT_EQ(EnabledChannels(w), (QList<int>{0, 2}));
    const VNAChannel* reset = w.channels[1];
    EXPECT_EQ(reset->Stimulus.StartFreq, 40e6);
    EXPECT_EQ(reset->TriggerMode.GetMode(), VNASweepMode::Continuous);
    // Deleted traces leave null entries and the table keeps its length. Slot numbers held
    // elsewhere, such as slot 2 in channel 3's list, stay valid, but code that walks the table
    // must expect null.
    ASSERT_EQ(w.traces.size(), 4);
    EXPECT_EQ(w.traces[1], nullptr);
    EXPECT_EQ(w.traces[moved], nullptr);
    EXPECT_EQ(w.activeTraceIndex, 0);
    EXPECT_EQ(w.activeChannelIndex, 0);
    // Slot 1 was in channel 2's own list and slot 3 in channel 1's. Neither may remain, while the
    // two checks after the loop show that the entries of the surviving channels are untouched.
    for (int freed : {1, moved})
        EXPECT_FALSE(MappedSlots(w).contains(freed)) << "slot " << freed;
    EXPECT_EQ(w.traceChannelMapper.GetPos(0, 0), 0);
    EXPECT_EQ(w.traceChannelMapper.GetPos(2, 0), 2);

    // The last trace of a plot goes; the plot stays, empty.
    {
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::Yes};
        w.deleteChannel(2);
    }
    EXPECT_EQ(w.traces[2], nullptr);
    EXPECT_NE(w.plots[1], nullptr);
    EXPECT_EQ(w.GetVisiblePlots(), 2);
}

// Remote input inside the question's loop may close the window: the
// channels are gone and nothing is deleted.
TEST_F(WindowTest, DeleteQuestionClosedWithTheWindow)
{
    MainWindow& w = Open();
    w.show(); // a shown window's close leaves the question's loop running
    // Channel 2 is enabled directly, without a trace, just to give the question something to ask
    // about.
    w.channels[1]->Enabled = true;
    // The driver acts while deleteChannel waits in the question. The window closes first and Yes
    // is clicked after it, so the deletion resumes with consent but with an empty channel table,
    // and must check that before using its index.
    DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
        w.close();
        box->button(QMessageBox::Yes)->click();
    });
    w.deleteChannel(1);
    EXPECT_TRUE(driver.Found());
    EXPECT_TRUE(w.channels.isEmpty());
    // Closing empties the channels but not the traces, so a surviving slot 0 shows that the
    // deletion stopped early.
    ASSERT_EQ(w.traces.size(), 1);
    EXPECT_NE(w.traces[0], nullptr);
}

TEST_F(WindowTest, FullPlotTableAddsChannelsWithTracesInNoPlot)
{
    MainWindow& w = Open();
    // addPlot returns the index of the new plot, or a negative value once the table is full, so
    // this loop fills all the places that are left.
    while (w.addPlot() >= 0) {
    }
    w.addChannelTraceWindowPressed();
    EXPECT_TRUE(w.channels[1]->Enabled);
    ASSERT_NE(w.GetActiveTrace(), nullptr);
    // A Plot of -1 means that the trace is in no plot. Channel and trace are still made, both by
    // adding and by copying.
    EXPECT_EQ(w.GetActiveTrace()->Plot, -1);
    w.channelCopy(0);
    EXPECT_TRUE(w.channels[2]->Enabled);
    ASSERT_EQ(w.traces.size(), 3);
    EXPECT_EQ(w.traces[2]->Channel, 2);
    EXPECT_EQ(w.traces[2]->Plot, -1);
}

TEST_F(WindowTest, ChannelSelectorsOfferEnabledChannelsAndReturnToNone)
{
    MainWindow& w = Open();
    KVComboBox* copy = ChannelPeer::Copy(*w.channelPanel);
    KVComboBox* del = ChannelPeer::Delete(*w.channelPanel);
    // One enabled channel is left, and the last one cannot be chosen for deletion.
    EXPECT_EQ(Texts(copy), (QStringList{"---=-1", "Channel 1=0"}));
    EXPECT_FALSE(del->isEnabled());

    w.channels[3]->Enabled = true;
    // Setting Enabled does not touch the panel; the selectors are refilled by this call.
    w.UpdateControlPanels();
    for (KVComboBox* selector : {copy, del}) {
        EXPECT_EQ(Texts(selector), (QStringList{"---=-1", "Channel 1=0", "Channel 4=3"}));
        EXPECT_EQ(selector->currentIndex(), 0);
    }
    EXPECT_TRUE(del->isEnabled());

    // Choosing "---" sends nothing; a channel is sent with the selector
    // already back on "---".
    QSignalSpy spy(w.channelPanel, &ChannelControlPanel::deleteChannelSelected);
    // No combo box reports -2 as its index, so a signal that does not arrive cannot be mistaken
    // for a valid row or for the -1 of an empty selection.
    int indexAtSignal = -2;
    QObject::connect(w.channelPanel, &ChannelControlPanel::deleteChannelSelected, w.channelPanel,
                     [&] { indexAtSignal = del->currentIndex(); });
    ChooseItem(del, 0);
    EXPECT_EQ(spy.count(), 0);
    {
        ModalAnswerer answerer; // the question: No
        // Row 2 is "Channel 4", whose data is 3, so the signal must carry the channel index 3 and
        // not the row. The window is connected too and asks its question, hence the answerer.
        ChooseItem(del, 2);
    }
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 3);
    EXPECT_EQ(indexAtSignal, 0);
}

TEST_F(WindowTest, ChannelsMenuNamesTheActiveChannelAndDeletesFromItsSubmenu)
{
    MainWindow& w = Open();
    QMenu* menu = TopMenu(w, "Channels");
    ASSERT_NE(menu, nullptr);
    // Emitting aboutToShow refreshes the entries without opening the menu on the screen.
    emit menu->aboutToShow();
    EXPECT_EQ(w.activeChannelAction->text(), "Active: Channel 1");
    EXPECT_FALSE(w.activeChannelAction->isEnabled());
    // Deleting is off while a single channel is enabled, as in the panel's selector.
    EXPECT_FALSE(w.deleteChannelMenu->menuAction()->isEnabled());

    QMenu* newMenu = Entry(menu, "New Channel")->menu();
    Entry(newMenu, "New Channel + Trace + Window")->trigger();
    EXPECT_EQ(w.GetVisiblePlots(), 2);
    // The new trace joins the plot of the active trace, so the count stays at 2; the entry
    // triggered before it raised the count from 1 to 2.
    Entry(newMenu, "New Channel + Trace")->trigger();
    EXPECT_EQ(w.GetVisiblePlots(), 2);
    EXPECT_EQ(EnabledChannels(w), (QList<int>{0, 1, 2}));

    emit menu->aboutToShow();
    EXPECT_EQ(w.activeChannelAction->text(), "Active: Channel 3");
    EXPECT_TRUE(w.deleteChannelMenu->menuAction()->isEnabled());
    emit w.deleteChannelMenu->aboutToShow();
    emit w.deleteChannelMenu->aboutToShow(); // refilled, not appended
    QStringList entries;
    for (QAction* a : w.deleteChannelMenu->actions())
        entries << a->text() + "=" + a->data().toString();
    EXPECT_EQ(entries, (QStringList{"Channel 1=0", "Channel 2=1", "Channel 3=2"}));
    {
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::Yes};
        // Entry 1 is "Channel 2=1". The trigger returns after the question has been answered with
        // Yes, so the channels can be checked right away.
        w.deleteChannelMenu->actions()[1]->trigger();
    }
    EXPECT_EQ(EnabledChannels(w), (QList<int>{0, 2}));
}

// The trigger scope and the presence of a trace decide which channels take
// the mode; the status bar shows it in every case.
TEST_F(WindowTest, SweepModeByScopeAndTrace)
{
    struct Case {
        const char* name;
        bool allChannels;
        bool withTrace;
        int mode;
        int channel1;  // expected modes of channel 1 (active) and of
        int channel6;  // channel 6 (disabled)
        const char* label;
    };
    const int hold = VNASweepMode::Hold;
    const int single = VNASweepMode::Single;
    const int cont = VNASweepMode::Continuous;
    // The last row is the special one: with the scope on the active channel and no trace, no
    // channel takes the mode. Channel 1 stays on Continuous while the status bar already reads
    // SINGLE. With the scope on all channels a missing trace makes no difference, as the Hold row
    // shows.
    const std::vector<Case> cases{
        {"all, single", true, true, single, single, single, " SINGLE "},
        {"all, hold, no trace", true, false, hold, hold, hold, " HOLD "},
        {"all, continuous", true, true, cont, cont, cont, " CONT "},
        {"active, single", false, true, single, single, cont, " SINGLE "},
        {"active, hold", false, true, hold, hold, cont, " HOLD "},
        {"active, single, no trace", false, false, single, cont, cont, " SINGLE "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = Open();
        // Closing the only plot takes its trace along, which leaves the window without an active
        // trace.
        if (!c.withTrace)
            emit w.plots[0]->plotClosing(0);
        w.triggerPanel->SetTriggerScopeAllChannels(c.allChannels);
        EXPECT_EQ(w.triggerPanel->GetTriggerScopeAllChannels(), c.allChannels);
        w.triggerSweepModeChanged(c.mode);
        EXPECT_EQ(w.channels[0]->TriggerMode.GetMode(), c.channel1);
        // Channel 6 is disabled, so its mode tells whether the scope for all channels reaches the
        // disabled ones too.
        EXPECT_EQ(w.channels[5]->TriggerMode.GetMode(), c.channel6);
        EXPECT_EQ(StatusText(w, VNAStatusBar::SweepModeField), c.label);
        Close();
    }
}

TEST_F(WindowTest, TriggerPanelSendsTheCheckedModeAlsoOnAScopeChange)
{
    MainWindow& w = Open();
    TriggerControlPanel& panel = *w.triggerPanel;
    EXPECT_FALSE(panel.GetTriggerScopeAllChannels());
    EXPECT_EQ(TriggerPeer::Checked(panel), VNASweepMode::Continuous);

    // The scope is still the active channel, so channel 1 changes and channel 4 keeps Continuous.
    TriggerPeer::Mode(panel, VNASweepMode::Single)->click();
    EXPECT_EQ(w.channels[0]->TriggerMode.GetMode(), VNASweepMode::Single);
    EXPECT_EQ(w.channels[3]->TriggerMode.GetMode(), VNASweepMode::Continuous);

    // FindData gives the row whose data is true, so the test does not depend on the order of the
    // entries. No mode button is pressed after this: the change of scope alone must send the
    // checked Single to all the channels.
    ChooseItem(TriggerPeer::Scope(panel), TriggerPeer::Scope(panel)->FindData(true));
    EXPECT_TRUE(panel.GetTriggerScopeAllChannels());
    for (const VNAChannel* c : w.channels)
        EXPECT_EQ(c->TriggerMode.GetMode(), VNASweepMode::Single) << "channel " << c->index + 1;
}

TEST_F(WindowTest, SingleAndContinuousButtonsSetTheModeAndRefreshTheTriggerPanel)
{
    MainWindow& w = Open();
    QSignalSpy spy(&w, &MainWindow::updateSweepModeSignal);
    struct Step {
        KVPushButton* button;
        int mode;
    };
    // Single comes first because the window starts on Continuous. The other order would begin with
    // a click that changes nothing.
    for (const Step& s : {Step{w.singleButton, VNASweepMode::Single}, Step{w.continuousButton, VNASweepMode::Continuous}}) {
        SCOPED_TRACE(s.mode);
        // The spy lives through both steps, so the check compares with the count before the click
        // and not with a fixed number.
        const int before = spy.count();
        s.button->click();
        EXPECT_EQ(spy.count(), before + 1);
        EXPECT_EQ(w.channels[0]->TriggerMode.GetMode(), s.mode);
        EXPECT_EQ(TriggerPeer::Checked(*w.triggerPanel), s.mode);
    }
}

// On the instrument: what stops the measurement thread and what does not.
using ChannelsOnInstrumentTest = InstrumentWindowTest;

TEST_F(ChannelsOnInstrumentTest, HoldAndSingleRestartTheThreadContinuousDoesNot)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.measRunning);
    struct Case {
        int mode;
        bool restarts;
    };
    // Made after the window has opened, so that the pass from the start is not counted as a
    // restart.
    PassCounter counter(w);
    // Continuous stands between the other two, so it is a real change from Hold and still must not
    // restart the thread. A restart has to be complete on return, since measRunning is checked
    // right after the call.
    for (const Case& c : {Case{VNASweepMode::Hold, true}, Case{VNASweepMode::Continuous, false},
                          Case{VNASweepMode::Single, true}}) {
        SCOPED_TRACE(c.mode);
        w.triggerSweepModeChanged(c.mode);
        EXPECT_TRUE(w.measRunning);
        EXPECT_EQ(counter.NewPasses(c.restarts ? 1 : 0), c.restarts ? 1 : 0);
    }
}

TEST_F(ChannelsOnInstrumentTest, WithAllChannelsInUseAddAndCopyWarnAndChangeNothing)
{
    MainWindow& w = Open();
    // The thread is stopped while the channels are changed and started again afterwards, so it
    // does not sweep from settings that are half written.
    w.MeasStop();
    for (VNAChannel* c : w.channels) {
        c->Enabled = true;
        // Channel 1 keeps its mode and the other channels are put on Hold.
        if (c->index > 0)
            c->TriggerMode.SetMode(VNASweepMode::Hold);
    }
    w.MeasStart();
    ASSERT_TRUE(w.measRunning);
    // Created after the restart above, so the count starts with the thread already running.
    PassCounter counter(w);
    const std::vector<std::pair<const char*, std::function<void()>>> ops{
        {"add channel + trace", [&] { w.addChannelTracePressed(); }},
        {"add channel + trace + plot", [&] { w.addChannelTraceWindowPressed(); }},
        {"copy", [&] { w.channelCopy(0); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        // A new answerer for each operation, so seen holds the message of this operation alone and
        // its size must be 1.
        ModalAnswerer answerer;
        op();
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Unable to add channel.");
        EXPECT_EQ(answerer.seen[0].text, "All channels are currently active.");
        // No new pass means that the operation was refused before it stopped the thread. A running
        // thread alone would not prove this, as it would also be running after a stop and a
        // restart.
        EXPECT_EQ(counter.NewPasses(0), 0);
        EXPECT_TRUE(w.measRunning);
        EXPECT_EQ(w.traces.size(), 1);
        EXPECT_EQ(w.GetVisiblePlots(), 1);
        EXPECT_EQ(w.activeChannelIndex, 0);
    }
}

} // namespace
