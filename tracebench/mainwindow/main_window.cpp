// Construction: members, child windows, toolbar, panels and plot area, the
// default plot and trace, menus, status bar, connections, window state and
// the instrument.
#include "main_window.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

#include "error_log.h"
#include "kv_widgets.h"
#include "message_boxes.h"
#include "multi_plot_splitter_area.h"
#include "output_generator_controls.h"
#include "preferences.h"
#include "scpi_log_dialog.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "toolbar_places.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_status_bar.h"

#if defined(TB_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace {
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;
// The panel stack and button column get no stretch factor, so extra window width goes to the plot
// area; 80 matters only as being above zero.
constexpr int kPlotAreaStretch = 80;
constexpr int kColumnSpacing = 3;
constexpr int kProgressBarWidthInW = 14;
constexpr int kPanelsAtRight = 0; // "ControlPanelOrientation"
} // namespace

// The initializer list binds the references to fields of the core, so they work from the first
// builder on. The builders then run in dependency order, because the pointers they fill are null
// until their builder has run.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_core(std::make_unique<AcquisitionCore>()),
      device(m_core->device),
      factoryCalOnDevice(m_core->factoryCalOnDevice),
      fanOverrideEnabled(m_core->fanOverrideEnabled),
      fanOverrideType(m_core->fanOverrideType),
      fanOverrideSetpoint(m_core->fanOverrideSetpoint),
      fanOverrideSpeed(m_core->fanOverrideSpeed),
      sentFanMode(m_core->sentFanMode),
      sentFanValue(m_core->sentFanValue),
      measThread(m_core->measThread),
      measRunning(m_core->measRunning),
      reconfigure(m_core->reconfigure),
      channels(m_core->channels),
      activeChannel(m_core->activeChannel),
      activeChannelIndex(m_core->activeChannelIndex),
      traceMutex(m_core->traceMutex),
      traces(m_core->traces),
      activeTraceIndex(m_core->activeTraceIndex),
      traceChannelMapper(m_core->traceChannelMapper),
      rfOutputEnabled(m_core->rfOutputEnabled),
      markerCoupling(m_core->markerCoupling),
      reference(m_core->reference),
      spurReject(m_core->spurReject),
      plots(NumPlots, nullptr)
{
    resize(kWindowWidth, kWindowHeight);
    setWindowTitle(tr("Kelvane Vector Network Analysis Software"));

    BuildChildWindows();
    // Covers the channel objects the core holds at this point. The connection is automatic, so a
    // channel emitting from another thread has its plot update queued to the GUI thread.
    for (VNAChannel* channel : channels)
        connect(channel, &VNAChannel::updatePlots, this, &MainWindow::updatePlots);
    BuildToolBar();
    BuildCentralWidget();
    BuildTraces();
    BuildDefaultPlotAndTrace();
    BuildMarkers();
    BuildFixtures();
    BuildMath();
    BuildLimits();
    InitMenuBar();
    BuildCalibration();
    BuildConnectMenu();
    BuildImageEntries();
    BuildDialogEntries();
    BuildUCalMenus();
    BuildPresets();
    BuildImportExport();
    BuildStatusBar();
    BuildSweepPanels();
    BuildTimeDomain();
    // Needs the toolbar, central widget and status bar builders done: it connects addPlotButton,
    // panelButtons and vnaStatusBar, and connecting a null pointer fails with no more than a
    // runtime warning.
    ConnectSignals();
    setThemeIcons();
    RestoreState();
    BuildRemoteControl();
    UpdateControlPanels();
    // Its dialogs can run nested event loops, so slots may fire before the constructor returns;
    // hence it follows all wiring and panel building. The release of remote input is posted only
    // afterwards, so those loops cannot run it early.
    ConnectDevice();
    // Remote text that came meanwhile runs from the event loop, in order,
    // once the window is whole.
    QMetaObject::invokeMethod(this, [this] { scpi.ReleaseInput(); }, Qt::QueuedConnection);
}

// Cleans up while every member is still alive. Afterwards members go in reverse declaration order,
// scpi before tcpServer and m_core last, and the base class deletes the child widgets after that.
MainWindow::~MainWindow()
{
    // A remote calibration's dialog is a child widget, which would go after
    // the core member; its worker sweeps the core's device, so it ends first.
    DiscardRemoteCalDialogs();
    // The server and its client sockets outlive the parser member; a socket
    // going down with them must not reach the parser or restart listening.
    for (QTcpSocket* socket : tcpServer.findChildren<QTcpSocket*>())
        disconnect(socket, nullptr, this, nullptr);
    scpi.SetSocket(nullptr);
}

void MainWindow::AnnounceBoxHandOff()
{
#if defined(TB_TSAN)
    // The address serves only as a token shared with the acquire in AnnounceBoxTakeOver; the
    // pointer's value is not read. Both calls must name the same address to pair up.
    __tsan_release(&vnaStatusBar);
#endif
}

void MainWindow::AnnounceBoxTakeOver()
{
#if defined(TB_TSAN)
    __tsan_acquire(&vnaStatusBar);
#endif
}

bool MainWindow::event(QEvent* event)
{
    // Qt reads a blocking call's argument array on the worker's stack before
    // the slot runs; the slot would announce the take-over too late.
    if (event->type() == QEvent::MetaCall)
        AnnounceBoxTakeOver();
    // The base class is what runs the queued slot, so each event must be passed on, MetaCall
    // included.
    return QMainWindow::event(event);
}

void MainWindow::BuildChildWindows()
{
    errorLog = new ErrorLog(this);
    scpiLogDialog = new ScpiLogDialog(this);
    outputGeneratorDialog = new OutputGeneratorControlsDialog(device, this);
}

void MainWindow::BuildToolBar()
{
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("MainToolBar")); // saveState needs a name
    addToolBar(toolBar);

    addPlotButton = new KVToolButton(QStringLiteral("Add Plot"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kAddPlot, addPlotButton);

    // The blank expanding widget takes the toolbar's free width and so pushes what stands after it
    // to the far end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ToolbarPlaces::AddWidget(toolBar, ToolbarPlaces::kSpacer, spacer);

    sweepProgressBar = new KVProgressBar;
    sweepProgressBar->setTextVisible(false);
    sweepProgressBar->setRange(0, 100);
    // Sized from the default font, so it scales with the text: a 'w' 10 pixels wide gives 14 * 10
    // = 140 pixels.
    sweepProgressBar->setFixedWidth(kProgressBarWidthInW * QFontMetrics(QFont()).horizontalAdvance(QLatin1Char('w')));
    // A toolbar shows or hides an embedded widget through its action, so the action is kept along
    // with the bar.
    sweepProgressAction = ToolbarPlaces::AddWidget(toolBar, ToolbarPlaces::kProgress, sweepProgressBar);
}

void MainWindow::BuildCentralWidget()
{
    panelStack = new QStackedWidget;
    panelButtons = new QButtonGroup(this);
    panelButtons->setExclusive(true);

    navigationColumn = new QVBoxLayout;
    navigationColumn->setSpacing(kColumnSpacing);
    navigationColumn->addStretch();
    // Created before the feature builders run, since they place their panels and buttons through
    // it.
    panelPlaces = std::make_unique<PanelPlaces>(panelStack, panelButtons, navigationColumn);

    auto* side = new QHBoxLayout;
    side->setContentsMargins(0, 0, kColumnSpacing, 0);
    side->setSpacing(kColumnSpacing);

    channelWidget = new ChannelWidget;
    // The two branches mirror each other, keeping the button column at the outer edge and the
    // panels between it and the plots. Every value other than 0 puts the panels at the left.
    if (Preferences::Get()->ControlPanelOrientation == kPanelsAtRight) {
        side->addWidget(channelWidget, kPlotAreaStretch);
        side->addWidget(panelStack);
        side->addLayout(navigationColumn);
    } else {
        side->addLayout(navigationColumn);
        side->addWidget(panelStack);
        side->addWidget(channelWidget, kPlotAreaStretch);
    }
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(side);
    auto* central = new QWidget;
    // Widgets in the nested layouts have no parent until this call makes them children of central,
    // which then owns them.
    central->setLayout(outer);
    setCentralWidget(central);
}

void MainWindow::BuildDefaultPlotAndTrace()
{
    // The plot comes first because the trace needs its slot number. Channel index 0 is the user's
    // channel 1.
    const int plot = addPlot();
    activeTraceIndex = m_core->CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, plot);
}

void MainWindow::BuildStatusBar()
{
    vnaStatusBar = new VNAStatusBar(this);
    vnaStatusBar->ClearStatusBar();
    setStatusBar(vnaStatusBar);
}

void MainWindow::ConnectSignals()
{
    connect(&versionChecker, &VersionChecker::broadcastNewVersionAvailable, this,
            &MainWindow::showNewVersionMessage);
    // Emitted in the GUI thread, the blocking connection would wait for
    // itself forever: stop loudly instead.
    connect(
        this, &MainWindow::threadShowMessageBoxSignal, this,
        [this] {
            // Slots run in connection order, so this direct one, in the emitting thread, checks
            // and hands off before the blocking connection below starts to wait. Connected after
            // it, the check would come too late to prevent the deadlock.
            if (QThread::currentThread() == thread())
                qFatal("threadShowMessageBoxSignal emitted in the GUI thread");
            AnnounceBoxHandOff();
        },
        Qt::DirectConnection);
    connect(this, &MainWindow::threadShowMessageBoxSignal, this, &MainWindow::threadShowMessageBoxSlot,
            Qt::BlockingQueuedConnection);
    // The overload without arguments must be named: addPlot(int) would accept clicked's false as
    // slot 0.
    connect(addPlotButton, &QAbstractButton::clicked, this, qOverload<>(&MainWindow::addPlot));
    connect(panelButtons, &QButtonGroup::idClicked, this, &MainWindow::panelButtonClicked);

    connect(this, &MainWindow::updatePlotsSignal, this, &MainWindow::updatePlots);
    connect(this, &MainWindow::updateControlsSignal, this, &MainWindow::updateControlsSlot);
    connect(this, &MainWindow::updateSweepModeSignal, this, &MainWindow::updateSweepModeSlot);
    connect(this, &MainWindow::updateStatusBarStimulusSignal, this, &MainWindow::updateStatusBarStimulusSlot);
    connect(this, &MainWindow::updateDiagnosticsSignal, this, &MainWindow::updateDiagnosticsSlot);
    connect(this, &MainWindow::updateAvgLabelSignal, this, &MainWindow::updateAvgLabelSlot);
    connect(this, &MainWindow::updateSweepProgressSignal, this, &MainWindow::updateSweepProgressSlot);
    connect(this, &MainWindow::updateSweepProgressBarVisibilitySignal, this,
            &MainWindow::updateSweepProgressBarVisibilitySlot);

    // Queued: the measurement thread emits it.
    connect(m_core.get(), &AcquisitionCore::statusBarMessageSignal, vnaStatusBar, &VNAStatusBar::SetMessage,
            Qt::QueuedConnection);

    // Direct: the window's own connections above decide how the slots run.
    const bool chained = m_core->ChainSignalsTo(this);
    // The call stays outside the assertion because release builds drop the asserted expression,
    // and the chaining with it.
    Q_ASSERT(chained);
    Q_UNUSED(chained);
}
