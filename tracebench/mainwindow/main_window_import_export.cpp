// Measured data in and out: a Touchstone file shown as a channel of its own,
// the active channel's corrected data as Touchstone, a trace as CSV.
#include "main_window.h"

#include <QAction>
#include <QDebug>
#include <QMessageBox>

#include <memory>

#include "error_queue.h"
#include "menu_places.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "touchstone.h"
#include "trace_control_panel.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_lib_gui.h"
#include "vna_meas.h"

namespace {
// Moves measured data between files and the program's channels and traces. An import parses the
// file first, then takes over a disabled channel, fills in its data and sweep settings while
// measuring is stopped, and adds a plot with traces. An export copies what it needs under
// traceMutex and writes the file after releasing it, so that the measurement thread does not wait
// for the disk. The menu and panel slots ask for a file name and check what may have changed
// during the dialog; ImportSNP, ExportSNP and ExportTrace do the work for a given path.
const char kSnPFolderKey[] = "DefaultSNPSaveDirectory";
const char kTraceFolderKey[] = "DefaultExportTraceSaveDirectory";
} // namespace

void MainWindow::BuildImportExport()
{
    const QStringList file{QStringLiteral("File")};
    connect(MenuPlaces::AddEntry(mainMenuBar, file, "Import .SnP"), &QAction::triggered, this,
            &MainWindow::importSNP);
    connect(MenuPlaces::AddEntry(mainMenuBar, file, "Export .SnP"), &QAction::triggered, this,
            &MainWindow::exportSNP);
    connect(tracePanel, &TraceControlPanel::exportTracePressed, this, qOverload<>(&MainWindow::traceExport));
}

// --- Touchstone import ---------------------------------------------------------------

bool MainWindow::ImportSNP(const QString& path)
{
    // Everything that can refuse the import, from the parse to the search for a channel, comes
    // before MeasStop, so a false return leaves channels and plots as they were.
    QVector<double> freqs;
    SParameters data;
    QString error;
    if (!LoadS2PFile(path, false, freqs, data, error) || freqs.isEmpty()) {
        // A file that parses but has no points leaves error empty, so the box gets its own text.
        // The isEmpty test above also guards freqs.first() and freqs.last() further down.
        if (error.isEmpty())
            error = tr("The file holds no data.");
        QMessageBox::warning(this, tr("Error Parsing SnP File"), error);
        return false;
    }
    const bool onePort = IsS1PFile(path);

    int ch = -1;
    // There is no break, so the last disabled channel wins: with 0 and 1 enabled and 2 and 3
    // disabled, ch ends as 3.
    for (int i = 0; i < channels.size(); ++i) {
        if (!channels[i]->Enabled)
            ch = i;
    }
    if (ch < 0) {
        QMessageBox::warning(this, tr("Error"), tr("No available channels to use, cancelling."));
        return false;
    }

    // The channel is rewritten without taking traceMutex, so measuring has to stay stopped until
    // the data, the stimulus and the traces are all in place.
    MeasStop();
    VNAChannel& channel = *channels[ch];
    channel.Enabled = true;
    // Hold keeps the channel from sweeping, so that measured points do not replace the file's
    // data.
    channel.TriggerMode.SetMode(VNASweepMode::Hold);
    channel.IsImportedS2PData = true;
    channel.MeasCal = data;
    // A linear sweep over the file's frequencies; the other settings stay.
    // The reader accepts small jitter, so the step comes from the ends.
    VNAStimulus& stimulus = channel.Stimulus;
    const int points = freqs.size();
    stimulus.SweepType = VNASweepTypeLinear;
    stimulus.SweepPoints = points;
    stimulus.StartFreq = freqs.first();
    stimulus.StopFreq = freqs.last();
    // Span and center are stored fields and must agree with start and stop. A file from 1 to 3 GHz
    // gives a span of 2 GHz and a center of 2 GHz; with 201 points the step is 2 GHz / 200 = 10
    // MHz.
    stimulus.Span = stimulus.StopFreq - stimulus.StartFreq;
    stimulus.CenterFreq = (stimulus.StartFreq + stimulus.StopFreq) / 2.0;

    const int plot = addPlot();
    if (onePort) {
        m_core->CreateTrace(ch, VNATraceMeasS11, VNATraceFormatLogMag, plot);
    } else {
        for (VNATraceMeas meas : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22})
            m_core->CreateTrace(ch, meas, VNATraceFormatLogMag, plot);
    }
    UpdateAll();
    MeasStart();
    return true;
}

void MainWindow::importSNP()
{
    const QString name = GetFileNameOpen(this, tr("Specify SnP File"), QStringLiteral("SnP File (*.s1p *.s2p)"),
                                         QString::fromLatin1(kSnPFolderKey), QString());
    // An empty name means that the dialog was cancelled. The window may also have been closed
    // while the dialog's loop ran, and then the import must not start.
    if (name.isEmpty() || ClosedMeanwhile())
        return;
    ImportSNP(name);
}

// --- Touchstone export ---------------------------------------------------------------

bool MainWindow::ExportSNP(int channel, const QString& path, int port, QString* error)
{
    const VNAChannel* source = GetChannel(channel);
    if (!source) {
        // error may be null. An invalid channel is reported only through it, while a failed write
        // also goes to the error queue.
        if (error)
            *error = tr("Invalid channel.");
        return false;
    }
    VNAStimulus stimulus;
    SParameters corrected;
    {
        // The measurement thread rebuilds the corrected data under it.
        MutexLocker lock(traceMutex);
        stimulus = source->Stimulus;
        corrected = source->MeasWork;
    }
    QString message;
    if (!StoreSNPFile(path, stimulus, corrected, IsS1PFile(path), port, message)) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, path);
        if (error)
            *error = message;
        return false;
    }
    return true;
}

void MainWindow::exportSNP()
{
    const QString name = GetFileNameSave(this, tr("Specify SnP File"), QStringLiteral("S1P File (*.s1p);;S2P File (*.s2p)"),
                                         QString::fromLatin1(kSnPFolderKey), QString(), QStringLiteral("S2P File (*.s2p)"));
    if (name.isEmpty() || ClosedMeanwhile())
        return;
    // The port matters only for a one-port file and stays 0 otherwise. A negative answer is a
    // cancel, and since the prompt is a second dialog, the test for a closed window is repeated.
    int port = 0;
    if (IsS1PFile(name)) {
        port = GetPortPrompt(tr("S1P Port Select"), tr("Please select which port to export to the s1p file."), this);
        if (port < 0 || ClosedMeanwhile())
            return;
    }
    QString error;
    if (!ExportSNP(activeChannelIndex, name, port, &error))
        ShowMessageBoxWarning(this, tr("Export SnP Error"), error);
}

// --- Trace export --------------------------------------------------------------------

bool MainWindow::ExportTrace(int traceIndex, const QString& path)
{
    std::unique_ptr<VNATrace> copy;
    {
        // The measurement thread writes the displayed data under it.
        MutexLocker lock(traceMutex);
        // The lookup is inside the lock as well, so the trace found is the one copied. A missing
        // trace returns false without an entry in the error queue.
        const VNATrace* trace = GetTrace(traceIndex);
        if (!trace)
            return false;
        copy = std::make_unique<VNATrace>(*trace);
    }
    if (!copy->Export(path)) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, path);
        return false;
    }
    return true;
}

void MainWindow::traceExport(int traceIndex)
{
    const VNATrace* trace = GetTrace(traceIndex);
    if (!trace) {
        qDebug() << "MainWindow::traceExport(): No trace active";
        return;
    }
    // Taken before the dialog, because the pointer may not outlive it. If slot 2 held number 17
    // and holds number 18 afterwards, the test below ends the export instead of saving a trace
    // nobody asked for.
    const quint64 asked = trace->CreationNumber();
    const QString name = GetFileNameSave(this, tr("Save Trace"), QStringLiteral("Trace Data (*.csv)"),
                                         QString::fromLatin1(kTraceFolderKey),
                                         QString::asprintf("Trace%d", traceIndex), QString());
    if (name.isEmpty() || ClosedMeanwhile())
        return;
    // The dialog's loop runs remote commands: the slot may hold another
    // trace now, even at the same address.
    trace = GetTrace(traceIndex);
    if (!trace || trace->CreationNumber() != asked)
        return;
    if (!ExportTrace(traceIndex, name))
        ShowMessageBoxWarning(this, tr("Error"), tr("Unable to save file."));
}

void MainWindow::traceExport()
{
    traceExport(activeTraceIndex);
}
