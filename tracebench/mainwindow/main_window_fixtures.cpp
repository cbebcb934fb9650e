// Fixture corrections of a channel: the port extension, and the networks
// removed (de-embedding) or added (embedding) at each port. The measurement
// thread reads all of them at every recalculation, so each change is made
// under traceMutex; files are read and dialogs run before it is taken.
#include "main_window.h"

#include "error_queue.h"
#include "fixture_control_panel.h"
#include "hidden.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "port_extension_dialog.h"
#include "touchstone.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_lib_gui.h"

namespace {

// Turns panel signals and calls by channel number into changes of a channel's port extension or of
// one of its two networks. The deembedding and embedding slots differ only in the FixtureNetwork
// value they pass on. SetFixtureEnabled, ClearFixture and LoadFixture do the work: they look up
// the channel, change the network selected here under traceMutex, release it and call
// RefreshFixtures. Loading puts the file read, and from the panel also a file dialog, in front of
// that sequence. The shared functions count ports from 0, the slot names from 1.
VNADeembed& Network(VNAChannel& channel, MainWindow::FixtureNetwork network)
{
    return network == MainWindow::FixtureEmbedding ? channel.embedding : channel.deembedding;
}

} // namespace

void MainWindow::BuildFixtures()
{
    fixturePanel = new FixtureControlPanel(this);
    panelPlaces->Place(PANEL_FIXTURES, fixturePanel);

    using W = MainWindow;
    connect(fixturePanel, &FixtureControlPanel::configurePortExtensionEnabled, this,
            &W::calConfigurePortExtensionEnabled);
    connect(fixturePanel, &FixtureControlPanel::configurePortExtensionPressed, this, &W::calConfigurePortExtension);
    // This slot also has a form that takes a channel number, so its address is ambiguous until
    // qOverload picks the one that acts on the active channel. The load slots likewise have a form
    // with a file name.
    connect(fixturePanel, &FixtureControlPanel::deembeddingEnabled, this, qOverload<bool>(&W::calDeembedEnabled));
    connect(fixturePanel, &FixtureControlPanel::deembeddingLoadPort1, this, qOverload<>(&W::calDeembedLoadPort1));
    connect(fixturePanel, &FixtureControlPanel::deembeddingClearPort1, this, qOverload<>(&W::calDeembedClearPort1));
    connect(fixturePanel, &FixtureControlPanel::deembeddingLoadPort2, this, qOverload<>(&W::calDeembedLoadPort2));
    connect(fixturePanel, &FixtureControlPanel::deembeddingClearPort2, this, qOverload<>(&W::calDeembedClearPort2));
    connect(fixturePanel, &FixtureControlPanel::embeddingEnabled, this, qOverload<bool>(&W::calEmbedEnabled));
    connect(fixturePanel, &FixtureControlPanel::embeddingLoadPort1, this, qOverload<>(&W::calEmbedLoadPort1));
    connect(fixturePanel, &FixtureControlPanel::embeddingClearPort1, this, qOverload<>(&W::calEmbedClearPort1));
    connect(fixturePanel, &FixtureControlPanel::embeddingLoadPort2, this, qOverload<>(&W::calEmbedLoadPort2));
    connect(fixturePanel, &FixtureControlPanel::embeddingClearPort2, this, qOverload<>(&W::calEmbedClearPort2));
}

// Called only after the caller's lock scope has closed. The traces are computed before the plots
// are redrawn, so that the plots show the data with the new correction and not the previous one.
void MainWindow::RefreshFixtures(int channel)
{
    UpdateControlPanels();
    CalcTraces(channel);
    updatePlots();
}

void MainWindow::calConfigurePortExtension()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    // Measuring stops before the dialog is built and starts again only after the inner block has
    // destroyed it, so the two never overlap. The owner is declared first and therefore released
    // last, after the restart.
    MeasStop();
    {
        VNAPortExtensionDialog dialog(device, activeChannel, this);
        dialog.exec();
    }
    MeasStart();
}

void MainWindow::calConfigurePortExtensionEnabled(bool enabled)
{
    {
        // The inner block ends the lock before RefreshFixtures recomputes the traces.
        MutexLocker lock(traceMutex);
        activeChannel->portExtension.Enabled = enabled;
    }
    RefreshFixtures(activeChannelIndex);
}

void MainWindow::SetFixtureEnabled(int ch, FixtureNetwork network, bool enabled)
{
    // A number without a channel is ignored: nothing changes and nothing is refreshed. Otherwise
    // only the channel named is recomputed, which need not be the active one.
    VNAChannel* channel = GetChannel(ch);
    if (!channel)
        return;
    {
        MutexLocker lock(traceMutex);
        Network(*channel, network).SetEnabled(enabled);
    }
    RefreshFixtures(ch);
}

void MainWindow::ClearFixture(int ch, FixtureNetwork network, int port)
{
    VNAChannel* channel = GetChannel(ch);
    if (!channel)
        return;
    {
        MutexLocker lock(traceMutex);
        VNADeembed& net = Network(*channel, network);
        // Port 0 is P1; any other value counts as P2, without a range check. Callers here pass 0
        // or 1.
        if (port == 0)
            net.ClearP1();
        else
            net.ClearP2();
    }
    RefreshFixtures(ch);
}

bool MainWindow::LoadFixture(int ch, FixtureNetwork network, int port, const QString& path)
{
    // Tested before the file is read, so that a wrong channel number costs no parsing. This return
    // reports nothing beyond the false.
    if (!GetChannel(ch))
        return false;
    // The file is parsed into locals, so a file that cannot be read leaves the network already in
    // the channel as it was. True is returned only after the new data has been handed over and the
    // display refreshed.
    QVector<double> freqs;
    SParameters data;
    QString error;
    if (!LoadS2PFile(path, false, freqs, data, error)) {
        // Nobody could answer a box in hidden mode: a remote client finds
        // the reader's message in the error queue instead.
        if (Hidden::Get())
            SysErr::AddSystemError(ERR_OPERATION_FAILED, error);
        else
            ShowMessageBoxWarning(this, tr("Error Parsing SnP File"), error);
        return false;
    }
    // Looked up again after the read instead of being kept from the first test, so the pointer is
    // used right where it was obtained.
    VNAChannel* channel = GetChannel(ch);
    if (!channel)
        return false;
    const QString name = GetFileNameFromPathClipped(path);
    {
        MutexLocker lock(traceMutex);
        VNADeembed& net = Network(*channel, network);
        if (port == 0)
            net.LoadP1(name, freqs, data);
        else
            net.LoadP2(name, freqs, data);
    }
    RefreshFixtures(ch);
    return true;
}

void MainWindow::LoadFixtureFromDialog(FixtureNetwork network, int port)
{
    const QString path = GetFileNameOpen(this, tr("Specify s2p File"), tr("VNA Cal File (*.s2p)"),
                                         QStringLiteral("DefaultSNPFixtureSaveDirectory"), QString());
    if (path.isNull())
        return;
    // The dialog's loop may have run remote commands: the active channel is
    // the one of now.
    LoadFixture(activeChannelIndex, network, port, path);
}

// The form with a channel number does the work; the one below feeds it the active index, so both
// take the same path.
void MainWindow::calDeembedEnabled(int ch, bool enabled) { SetFixtureEnabled(ch, FixtureDeembedding, enabled); }
void MainWindow::calDeembedEnabled(bool enabled) { calDeembedEnabled(activeChannelIndex, enabled); }
void MainWindow::calEmbedEnabled(int ch, bool enabled) { SetFixtureEnabled(ch, FixtureEmbedding, enabled); }
void MainWindow::calEmbedEnabled(bool enabled) { calEmbedEnabled(activeChannelIndex, enabled); }

// The result of LoadFixture is dropped here: a file that fails to parse shows only as a warning
// box or, in hidden mode, as an entry in the error queue.
void MainWindow::calDeembedLoadPort1(const QString& fileName) { LoadFixture(activeChannelIndex, FixtureDeembedding, 0, fileName); }
void MainWindow::calDeembedLoadPort2(const QString& fileName) { LoadFixture(activeChannelIndex, FixtureDeembedding, 1, fileName); }
void MainWindow::calEmbedLoadPort1(const QString& fileName) { LoadFixture(activeChannelIndex, FixtureEmbedding, 0, fileName); }
void MainWindow::calEmbedLoadPort2(const QString& fileName) { LoadFixture(activeChannelIndex, FixtureEmbedding, 1, fileName); }

void MainWindow::calDeembedLoadPort1() { LoadFixtureFromDialog(FixtureDeembedding, 0); }
void MainWindow::calDeembedLoadPort2() { LoadFixtureFromDialog(FixtureDeembedding, 1); }
void MainWindow::calEmbedLoadPort1() { LoadFixtureFromDialog(FixtureEmbedding, 0); }
void MainWindow::calEmbedLoadPort2() { LoadFixtureFromDialog(FixtureEmbedding, 1); }

void MainWindow::calDeembedClearPort1(int ch) { ClearFixture(ch, FixtureDeembedding, 0); }
void MainWindow::calDeembedClearPort2(int ch) { ClearFixture(ch, FixtureDeembedding, 1); }
void MainWindow::calEmbedClearPort1(int ch) { ClearFixture(ch, FixtureEmbedding, 0); }
void MainWindow::calEmbedClearPort2(int ch) { ClearFixture(ch, FixtureEmbedding, 1); }

// activeChannelIndex is read at the moment of the call, so a button press clears the port of the
// channel that is active then.
void MainWindow::calDeembedClearPort1() { calDeembedClearPort1(activeChannelIndex); }
void MainWindow::calDeembedClearPort2() { calDeembedClearPort2(activeChannelIndex); }
void MainWindow::calEmbedClearPort1() { calEmbedClearPort1(activeChannelIndex); }
void MainWindow::calEmbedClearPort2() { calEmbedClearPort2(activeChannelIndex); }
