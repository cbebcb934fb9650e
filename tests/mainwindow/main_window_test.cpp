// The window as a fresh start builds it, its menus, navigation, themes,
// help addresses, window state and close-down, against the emulator.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "application_settings.h"
#include "control_panel.h"
#include "kv_widgets.h"
#include "menu_places.h"
#include "multi_plot_splitter_area.h"
#include "screenshot.h"
#include "version_checker.h"
#include "toolbar_places.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "vna_status_bar.h"
#include "window_fixture.h"

namespace {

// Checks the main window from its construction to its close, first without an instrument and then
// with an emulated one whose state is read through kvemu. A case opens the window through the
// fixture, acts on it through buttons, menu actions, slots or emitted signals, and compares its
// members and status texts. Preferences, the settings file and the hidden flag are shared with the
// window, so what should affect the start is set before Open(). Settings written at shutdown are
// read only after the window has closed.
constexpr double kModeIdle = 0x0A; // the instrument's idle-mode payload

// A side panel standing in for the real ones.
class TestPanel : public QLabel {
public:
    explicit TestPanel(const QString& text) : QLabel(text) {}
    // Does nothing but count, so a test can tell that the window's update reached the placed
    // panel.
    void UpdateControls() { ++updates; }
    int updates = 0;
};

// The window's picture as a test artifact, checked as screenshot.h checks,
// except for the plot frames' icon-only close buttons, which the plot area
// sizes from its title bar on purpose.
void SaveWindowPicture(MainWindow& w, const QString& name)
{
    // Lets pending layout and paint work finish, so the picture shows the final state.
    QApplication::processEvents();
    const QImage img = w.grab().toImage();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(img.save(screenshot::ArtifactDir() + "/" + name + ".png"));
    // A cheap check against a blank picture: the corner and the centre must differ in colour.
    EXPECT_NE(img.pixel(0, 0), img.pixel(img.width() / 2, img.height() / 2));
    // Each entry describes a widget that is too small for its content. Entries for push buttons
    // without text are passed over, the others are reported as failures.
    for (const QString& squeezed : screenshot::Squeezed(&w))
        if (!squeezed.startsWith("KVPushButton \"\""))
            ADD_FAILURE() << name.toStdString() << ": " << squeezed.toStdString();
}

TEST_F(WindowTest, FreshStartHiddenWithoutInstrument)
{
    MainWindow& w = Open();
    EXPECT_EQ(w.windowTitle(), "Kelvane Vector Network Analysis Software");
    EXPECT_EQ(w.size(), QSize(1280, 800));
    EXPECT_FALSE(w.isVisible());

    EXPECT_EQ(w.GetVisiblePlots(), 1);
    ASSERT_NE(w.plots[0], nullptr);
    EXPECT_EQ(w.plots[0]->GetPlotNumber(), 0);
    ASSERT_EQ(w.traces.size(), 1);
    const VNATrace* trace = w.traces[0];
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->Channel, 0);
    EXPECT_EQ(trace->Plot, 0);
    EXPECT_EQ(trace->Meas, VNATraceMeasS11);
    EXPECT_EQ(trace->Format, VNATraceFormatLogMag);
    // The same object and not just an equal one: the active trace is the one held in slot 0.
    EXPECT_EQ(w.GetActiveTrace(), trace);
    EXPECT_EQ(w.traceChannelMapper.GetPos(0, 0), 0);

    // ASSERT, because the loop below indexes all eight channels.
    ASSERT_EQ(w.channels.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w.channels[i]->Enabled, i == 0) << "channel " << i + 1;
    EXPECT_EQ(w.activeChannel, w.channels[0]);

    EXPECT_FALSE(w.device.Connected());
    EXPECT_EQ(StatusText(w, VNAStatusBar::DeviceNameField).trimmed(), "No Device Connected");
    EXPECT_EQ(SysErr::GetErrorCount(), 0); // a hidden start without instrument is silent
}

TEST_F(WindowTest, FanDefaultsAreTakenFromThePreferencesFile)
{
    struct Case {
        const char* name;
        QVariantMap keys;
        bool enabled;
        int type;
        double setpoint;
        double speed;
    };
    // Keys left out of a row must fall back to their defaults. The last row sets only the switch
    // and a set-point of 42.5, so it expects type 0 and a speed of 50.
    const std::vector<Case> cases{
        {"none", {}, false, 0, 50.0, 50.0},
        {"fan speed override",
         {{"DefaultFanOverride", true}, {"DefaultFanOverrideType", 1}, {"DefaultFanOverrideSpeed", 80.0}},
         true, 1, 50.0, 80.0},
        {"set-point", {{"DefaultFanOverride", true}, {"DefaultFanOverrideSetpoint", 42.5}}, true, 0, 42.5, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The object lives only in this block, so its values are written out before Open()
            // reads the file.
            ApplicationSettings settings(GetPreferencesIniPath());
            // Clears what the case before wrote. Otherwise a key missing from this row would keep
            // its old value instead of the default.
            settings.Remove("FanSettings");
            for (auto it = c.keys.begin(); it != c.keys.end(); ++it)
                settings.settings.setValue("FanSettings/" + it.key(), it.value());
        }
        MainWindow& w = Open();
        EXPECT_EQ(w.fanOverrideEnabled, c.enabled);
        EXPECT_EQ(w.fanOverrideType, c.type);
        EXPECT_DOUBLE_EQ(w.fanOverrideSetpoint, c.setpoint);
        EXPECT_DOUBLE_EQ(w.fanOverrideSpeed, c.speed);
        Close();
    }
}

// With a panel placed, the plot area is at the left of the stack and the
// navigation column, or mirrored with "ControlPanelOrientation" 1.
TEST_F(WindowTest, PanelsSideFollowsTheOrientationPreference)
{
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        // Set before Open(), so that it is in place when the window arranges its parts.
        Preferences::Get()->ControlPanelOrientation = orientation;
        MainWindow& w = Open();
        w.show();
        // The positions read below are valid only once the window has been shown and laid out.
        QApplication::processEvents();
        // The three widgets need not share a parent, so each left edge is converted to window
        // coordinates before they are compared.
        const int plotX = w.channelWidget->mapTo(&w, QPoint(0, 0)).x();
        const int stackX = w.panelStack->mapTo(&w, QPoint(0, 0)).x();
        const int navX = w.panelPlaces->Button(PANEL_CHANNEL)->mapTo(&w, QPoint(0, 0)).x();
        // Orientation 0 must give plot, stack, navigation from left to right; orientation 1 gives
        // the reverse. The stack is in the middle both times.
        if (orientation == 0) {
            EXPECT_LT(plotX, stackX);
            EXPECT_LT(stackX, navX);
        } else {
            EXPECT_LT(navX, stackX);
            EXPECT_LT(stackX, plotX);
        }
        EXPECT_GT(w.channelWidget->width(), w.panelStack->width());
        SaveWindowPicture(w, QStringLiteral("main_window_orientation_%1").arg(orientation));
        Close();
    }
}

TEST_F(WindowTest, NavigationButtonOfTheShownPanelHidesTheStack)
{
    MainWindow& w = Open();
    auto* markers = new TestPanel("markers");
    w.panelPlaces->Place(PANEL_MARKERS, markers);
    // Placing a panel must not bring it to the front: the stimulus panel stays the shown one.
    EXPECT_EQ(w.panelStack->currentWidget(), w.panelPlaces->Frame(PANEL_STIMULUS));

    // Its panel is already showing, so this click closes the stack and leaves no navigation button
    // checked.
    w.panelPlaces->Button(PANEL_STIMULUS)->click();
    EXPECT_TRUE(w.panelStack->isHidden());
    EXPECT_EQ(w.panelButtons->checkedButton(), nullptr);

    // The stack is hidden at this point, so the click has to show it again as well as change the
    // page.
    w.panelPlaces->Button(PANEL_MARKERS)->click();
    EXPECT_FALSE(w.panelStack->isHidden());
    EXPECT_EQ(w.panelStack->currentWidget(), w.panelPlaces->Frame(PANEL_MARKERS));
    EXPECT_TRUE(w.panelPlaces->Button(PANEL_MARKERS)->isChecked());

    // Taken just before the call, because the clicks above may already have updated the panel.
    const int before = markers->updates;
    w.UpdateControlPanels();
    EXPECT_EQ(markers->updates, before + 1);
}

// Entries present in the tree's relative order, with their shortcuts.
TEST_F(WindowTest, MenusHoldTheBuiltEntriesInTreeOrder)
{
    MainWindow& w = Open();
    QStringList shape;
    // A std::function, because the lambda calls itself for submenus and needs a name to do so.
    // Each level adds two spaces to the prefix.
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& prefix) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                shape << prefix + "-";
                continue;
            }
            QString line = prefix + a->text();
            // The shortcut goes in brackets after the text, as in "Print [Ctrl+P]", so a changed
            // or lost shortcut also fails the comparison.
            if (!a->shortcut().isEmpty())
                line += " [" + a->shortcut().toString() + "]";
            // Added before the submenu is walked, so a parent stands directly above its children.
            shape << line;
            if (a->menu())
                walk(a->menu(), prefix + "  ");
        }
    };
    for (QAction* top : w.mainMenuBar->actions()) {
        shape << top->text();
        walk(top->menu(), "  ");
    }
    const QStringList expected{
        "File", "  Quick Setup", "    S11", "    S21", "    Full 2 port", "  -",
        "  Recall Instrument State [Ctrl+L]", "  Save Instrument State [Ctrl+S]", "  -", "  Import .SnP",
        "  Export .SnP", "  -", "  Save as Image [Ctrl+I]", "  Print [Ctrl+P]", "  -", "  Connect", "  Disconnect Device", "  -", "  Exit [Ctrl+Q]",
        "Edit", "  Theme", "    Light", "    Dark", "  Preferences",
        "Channels", "  ", "  New Channel", "    New Channel + Trace", "    New Channel + Trace + Window",
        "  Copy Channel", "  Delete Channel",
        "Calibration", "  Start New Calibration (Mechanical)", "  Start New Calibration (Electronic)", "  -",
        "  Load Calibration", "  Unload Calibration", "  -", "  Calibration Enabled", "  Interpolation Enabled", "  -",
        "  Use Calibration Stimulus", "  Calibration Properties", "  -", "  Manage Calibration Kits",
        "Settings", "  Reference", "    Internal", "    External", "  Fan Control", "  Spur Reject",
        "Utilities", "  Error Info", "  SCPI Log", "  Output Generator Controls",
        "  Maury Microwave uCal", "    Direct Controls", "    User Characterization",
        "Help", "  User Manual", "  Kelvane Website", "  Support Forums", "  About",
    };
    // The whole list is compared at once, so an extra, missing, moved or wrongly nested entry
    // fails.
    EXPECT_EQ(shape, expected);
}

// Another feature's entries, buttons and panels arriving after the window
// is built land at their places among the window's own.
TEST_F(WindowTest, LaterEntriesButtonsAndPanelsLandAtTheirPlaces)
{
    MainWindow& w = Open();
    // A second entry of a built key lands beside the first.
    MenuPlaces::AddEntry(w.mainMenuBar, {"File"}, "Recall Instrument State");
    // Adding to a menu that already exists must not create a second one; the list of top-level
    // keys below checks this.
    MenuPlaces::AddEntry(w.mainMenuBar, {"Calibration"}, "Load Calibration");
    QStringList file;
    // Compares the entries' keys and not their texts, with "-" standing for a separator.
    for (QAction* a : w.fileMenu->actions())
        file << (a->isSeparator() ? "-" : MenuPlaces::KeyOf(a));
    EXPECT_EQ(file, (QStringList{"Quick Setup", "-", "Recall Instrument State", "Recall Instrument State",
                                 "Save Instrument State", "-", "Import .SnP", "Export .SnP", "-", "Save as Image", "Print", "-", "Connect", "Disconnect Device",
                                 "-", "Exit"}));
    QStringList top;
    for (QAction* a : w.mainMenuBar->actions())
        top << MenuPlaces::KeyOf(a);
    EXPECT_EQ(top, (QStringList{"File", "Edit", "Channels", "Calibration", "Settings", "Utilities", "Help"}));

    // A second button at a taken position goes after the first.
    auto* save = new QToolButton;
    // Uses the position already held by the window's own save button, so the new one must come
    // second.
    ToolbarPlaces::AddButton(w.toolBar, ToolbarPlaces::kSave, save);
    QList<QAction*> entries = w.toolBar->actions();
    // save save load - add_trace add_plot - auto_scale auto_scale_all - camera printer spacer progress single -
    // continuous -
    ASSERT_EQ(entries.size(), 18);
    EXPECT_EQ(w.toolBar->widgetForAction(entries[0]), static_cast<QWidget*>(w.saveStateButton));
    EXPECT_EQ(w.toolBar->widgetForAction(entries[1]), save);
    EXPECT_EQ(w.toolBar->widgetForAction(entries[2]), static_cast<QWidget*>(w.loadStateButton));
    // Drops the two save buttons, so index 0 is now the load button and the 16 remaining entries
    // run up to index 15. Index 10 is the spacer, which is not checked.
    entries = entries.mid(2);
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(w.toolBar->widgetForAction(entries[2]), static_cast<QWidget*>(w.addTraceButton));
    EXPECT_EQ(w.toolBar->widgetForAction(entries[3]), static_cast<QWidget*>(w.addPlotButton));
    EXPECT_TRUE(entries[4]->isSeparator());
    EXPECT_EQ(w.toolBar->widgetForAction(entries[5]), static_cast<QWidget*>(w.autoScaleButton));
    EXPECT_EQ(w.toolBar->widgetForAction(entries[6]), static_cast<QWidget*>(w.autoScaleAllButton));
    EXPECT_TRUE(entries[7]->isSeparator());
    EXPECT_EQ(w.toolBar->widgetForAction(entries[8]), static_cast<QWidget*>(w.saveImageButton));
    EXPECT_EQ(w.toolBar->widgetForAction(entries[9]), static_cast<QWidget*>(w.printButton));
    // The sweep progress is compared as an action, since the window keeps its toolbar action as a
    // member.
    EXPECT_EQ(entries[11], w.sweepProgressAction);
    EXPECT_EQ(w.toolBar->widgetForAction(entries[12]), static_cast<QWidget*>(w.singleButton));
    EXPECT_TRUE(entries[13]->isSeparator());
    EXPECT_EQ(w.toolBar->widgetForAction(entries[14]), static_cast<QWidget*>(w.continuousButton));
    EXPECT_TRUE(entries[15]->isSeparator());
}

TEST_F(WindowTest, AddPlotFillsTheLowestFreeSlotAndRefusesATakenOne)
{
    MainWindow& w = Open();
    EXPECT_EQ(w.addPlot(5), 5);
    EXPECT_EQ(w.addPlot(5), -1);
    EXPECT_EQ(w.GetVisiblePlots(), 2);
    // Slot 0 is taken from the start and slot 5 by the call above, so the lowest free one is 1.
    EXPECT_EQ(w.addPlot(), 1);
    EXPECT_EQ(w.plots[5]->GetPlotNumber(), 5);
    // Slots 0, 1 and 5 are already taken and refuse the call; their results are ignored, and all
    // 32 slots end up filled.
    for (int i = 0; i < MainWindow::NumPlots; ++i)
        w.addPlot(i);
    EXPECT_EQ(w.GetVisiblePlots(), 32);
    EXPECT_EQ(w.addPlot(), -1);
    EXPECT_EQ(w.GetNextPlotNumber(), -1);

    // Closing a plot deletes its traces; the active trace moves to the lowest left.
    int second = 0;
    // The new trace's slot comes back in second, which is later the expected active index.
    VNATrace* other = w.InternalCreateTrace(second);
    // Moved off plot 0, so that it survives when that plot closes.
    other->SetPlot(1);
    w.activeTraceIndex = 0;
    // Emits the plot's own closing signal, so the window's handling runs without a click on the
    // frame.
    emit w.plots[0]->plotClosing(0);
    EXPECT_EQ(w.plots[0], nullptr);
    EXPECT_EQ(w.traces[0], nullptr);
    EXPECT_EQ(w.activeTraceIndex, second);
    // The closed plot's slot is free again and, being the lowest, is used next.
    EXPECT_EQ(w.addPlot(), 0);
}

TEST_F(WindowTest, ThemesResetTheColoursAndSwapTheIcons)
{
    MainWindow& w = Open();
    // The window starts in the dark theme, so this picture is the reference for the switch back.
    // Icons are compared as images because QIcon has no equality operator.
    const QImage darkIcon = w.addPlotButton->icon().pixmap(32).toImage();
    // A colour that belongs to neither theme, so the check below shows that the switch reloads the
    // defaults over a user's change.
    ColorPrefs::Get()->accent = QColor(1, 2, 3);
    w.setLightTheme();
    EXPECT_EQ(Preferences::Get()->GetProgramStyle(), KV_STYLE_LIGHT);
    // A separate object filled with the light defaults, so the expected colour is not taken from
    // the shared instance under test.
    ColorPrefs light;
    light.LoadDefaultsLight();
    EXPECT_EQ(ColorPrefs::Get()->accent, light.accent);
    const QImage lightIcon = w.addPlotButton->icon().pixmap(32).toImage();
    EXPECT_EQ(lightIcon, QIcon(ToolbarPlaces::IconPath("add_plot", true)).pixmap(32).toImage());
    // Guards the check above: if both themes used the same picture, it would pass without any
    // swap.
    EXPECT_NE(lightIcon, darkIcon);

    ColorPrefs::Get()->accent = QColor(1, 2, 3);
    w.setDarkTheme();
    ColorPrefs dark;
    dark.LoadDefaultsDark();
    EXPECT_EQ(ColorPrefs::Get()->accent, dark.accent);
    EXPECT_EQ(Preferences::Get()->GetProgramStyle(), KV_STYLE_DARK);
    EXPECT_EQ(w.addPlotButton->icon().pixmap(32).toImage(), darkIcon);
}

// Collects addresses in the order they are opened. QDesktopServices calls the handler by slot
// name, which is why the class needs Q_OBJECT and the moc file is included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(WindowTest, HelpEntriesOpenTheirAddresses)
{
    UrlCatcher catcher;
    // Takes over all three schemes, so that no browser or document viewer starts during the test.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    MainWindow& w = Open();
    w.openUserManual();
    w.openWebsite();
    w.openSupportForums();
    // Done before the checks, because a failing ASSERT returns at once and would leave the schemes
    // pointing at a destroyed catcher.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.urls.size(), 3);
    EXPECT_EQ(catcher.urls[0].scheme(), "file");
    // Only the end of the path is compared, as the folder above it depends on where the program is
    // located.
    EXPECT_TRUE(catcher.urls[0].path().endsWith("/manuals/VNA Software Manual.pdf")) << catcher.urls[0].toString().toStdString();
    EXPECT_EQ(catcher.urls[1], MakerWebSite());
    EXPECT_EQ(catcher.urls[2], MakerWebPage("/support/forums/"));
    EXPECT_EQ(catcher.urls[2].host(), catcher.urls[1].host());
}

TEST_F(WindowTest, NewVersionNoticeLinksToTheSoftwarePage)
{
    MainWindow& w = Open();
    // Emits the checker's signal directly, so the notice appears without a version lookup.
    emit w.versionChecker.broadcastNewVersionAvailable();
    const QString html = StatusText(w, VNAStatusBar::NewVersionField);
    EXPECT_TRUE(html.contains(MakerWebPage("/software/vna-software").toString())) << html.toStdString();
    EXPECT_TRUE(html.contains("style=\"color: white;\""));
    EXPECT_TRUE(html.endsWith("New Software Version Available  </a>")) << html.toStdString();
}

// ---- Window state -------------------------------------------------------------

TEST_F(WindowTest, CloseWritesTheWindowStateAndANewWindowRestoresIt)
{
    MainWindow& first = Open();
    first.setGeometry(QRect(40, 50, 900, 600));
    // Read back and not taken from the rectangle above, because the window may adjust the
    // requested size, for example to its minimum.
    const QRect placed = first.geometry();
    Close();
    // Created after Close(), since the state is written while the window closes.
    ApplicationSettings settings(GetPreferencesIniPath());
    for (const char* key : {"MainWindow/State", "MainWindow/Geometry", "MainWindow/Maximized",
                            "MainWindow/ScreenRealEstate", "MainWindow/ScreenCount"})
        EXPECT_TRUE(settings.Load(QString(key)).isValid()) << key;
    EXPECT_EQ(settings.Load("MainWindow/Geometry").toRect(), placed);

    MainWindow& second = Open();
    EXPECT_EQ(second.geometry(), placed);
}

TEST_F(WindowTest, ClearedPreferencesWriteNoWindowState)
{
    Open();
    // Has to come before Close(): after a clear, closing must not put the window state back into
    // the file.
    Preferences::Get()->Clear();
    Close();
    ApplicationSettings settings(GetPreferencesIniPath());
    EXPECT_FALSE(settings.Load("MainWindow/Geometry").isValid());
}

// A close with a connected emulated instrument leaves the fan at 50 %, the
// instrument idle and closed, and no channel; late updates do nothing.
class ConnectedWindowTest : public InstrumentWindowTest {};

TEST_F(ConnectedWindowTest, NoQuestionAndTheInstrumentIsNamed)
{
    // Set before Open(), because a visible start is the one that could ask a question.
    Hidden::Set(false);
    MainWindow& w = Open();
    EXPECT_TRUE(w.device.Connected());
    // Compared without trimming, so the spaces around the name are part of what is checked.
    EXPECT_EQ(StatusText(w, VNAStatusBar::DeviceNameField), " KV7100 ");
    EXPECT_TRUE(StatusText(w, VNAStatusBar::SerialField).contains("10000001"));
    EXPECT_EQ(StatusText(w, VNAStatusBar::SweepModeField).trimmed(), "CONT");
    EXPECT_EQ(MessageBoxesAlive(), 0);
}

TEST_F(ConnectedWindowTest, DisconnectEntryFollowsTheConnection)
{
    MainWindow& w = Open();
    QAction* disconnect = nullptr;
    for (QAction* a : w.fileMenu->actions())
        if (a->text() == "Disconnect Device")
            disconnect = a;
    ASSERT_NE(disconnect, nullptr);
    // Called by hand in place of opening the menu, because the entry's state is refreshed at that
    // moment and not when the connection changes.
    w.aboutToShowFileMenu();
    EXPECT_TRUE(disconnect->isEnabled());
    // A disabled QAction ignores trigger(), so the check above is also what makes this step
    // meaningful.
    disconnect->trigger();
    EXPECT_FALSE(w.device.Connected());
    EXPECT_EQ(StatusText(w, VNAStatusBar::DeviceNameField).trimmed(), "No Device Connected");
    w.aboutToShowFileMenu();
    EXPECT_FALSE(disconnect->isEnabled());
}

TEST_F(ConnectedWindowTest, CloseLeavesTheInstrumentSafeAndLateUpdatesDoNothing)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    // Closes the window itself and not through the fixture, so the object stays alive to receive
    // the late updates below.
    w.close();
    EXPECT_EQ(kvemu::Get(0, "fan"), 16); // 50 % of 31 steps, rounded
    EXPECT_EQ(kvemu::Get(0, "open_handles"), 0);
    // The channels are gone from here on, so a slot that still indexed them would fail when the
    // queued calls arrive.
    EXPECT_TRUE(w.channels.isEmpty());
    EXPECT_EQ(kvemu::Get(0, "mode"), kModeIdle);

    // Updates the measurement thread queued before it stopped.
    QMetaObject::invokeMethod(&w, "updateStatusBarStimulusSlot", Qt::QueuedConnection);
    QMetaObject::invokeMethod(&w, "updateAvgLabelSlot", Qt::QueuedConnection);
    QMetaObject::invokeMethod(&w, "updateSweepModeSlot", Qt::QueuedConnection);
    QMetaObject::invokeMethod(&w, "updatePlots", Qt::QueuedConnection);
    QMetaObject::invokeMethod(&w, "updateControlsSlot", Qt::QueuedConnection);
    emit w.updateDiagnosticsSignal(1.0, 40.0, 50.0, 10);
    // Delivers the queued calls now, while the window is closed but not yet destroyed.
    QApplication::processEvents();
    // Destroys the window here, after the late updates have run.
    m_window.reset();
}

// An instrument is attached, so a visible start asks nothing.
TEST_F(ConnectedWindowTest, MaximizedOnlyWhenNotHiddenAndOnlyWhenThePlaceFits)
{
    struct Case {
        const char* name;
        bool hidden;
        QRect geometry;
        bool maximized;
        QSize size; // when not maximized
    };
    // All three rows store Maximized as true. Only the first may follow it: the second is hidden
    // and keeps its stored size, and the third lies off every screen and falls back to 1280 by
    // 800.
    const std::vector<Case> cases{
        {"visible, on screen", false, QRect(10, 10, 800, 600), true, {}},
        {"hidden, on screen", true, QRect(10, 10, 800, 600), false, QSize(800, 600)},
        {"visible, off every screen", false, QRect(20000, 10, 800, 600), false, QSize(1280, 800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Ends with the block, so both values are in the file before the window reads them.
            ApplicationSettings settings(GetPreferencesIniPath());
            settings.Save("MainWindow/Geometry", c.geometry);
            settings.Save("MainWindow/Maximized", true);
        }
        // Must precede Open(), which is when the window decides whether to maximize.
        Hidden::Set(c.hidden);
        MainWindow& w = Open();
        EXPECT_EQ(w.isMaximized(), c.maximized);
        if (!c.maximized) {
            EXPECT_EQ(w.size(), c.size);
        }
        Preferences::Get()->Clear(); // keep the file as this case wrote it
        Close();
        // Undoes the clear above, so the next case starts from ordinary preferences.
        ResetPreferences();
    }
}

// A close made by the program ends the event loop with 0.
TEST_F(ConnectedWindowTest, ProgramMadeCloseEndsTheEventLoopWithZero)
{
    // Both kinds of window are tried, since a hidden one has no visible window whose closing could
    // end the loop.
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden);
        Hidden::Set(hidden);
        MainWindow& w = Open();
        if (!hidden)
            w.show();
        // A zero timer fires only once the event loop runs, so the close happens inside exec() and
        // not before it.
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        QTimer guard;
        guard.setSingleShot(true);
        // If the close does not end the loop, this does after two minutes, and the 99 makes the
        // comparison with 0 fail instead of leaving the test hanging.
        QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
        guard.start(120000); // only against a hang
        EXPECT_EQ(QApplication::exec(), 0);
        // The window was closed directly, so it is destroyed here before the next pass opens
        // another.
        m_window.reset();
    }
}

} // namespace

#include "main_window_test.moc"
