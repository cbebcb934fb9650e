// Remote commands of the correction tree: a channel's calibration switches,
// its calibration set, the kit catalogue, the remote calibration (method,
// acquire steps, save) and the fixture networks.
//
// The remote calibration runs one of the mechanical calibration dialogs,
// opened without waiting and driven step by step. From METHod to SAVE (or
// the operator closing the dialog) the measurement thread is stopped and the
// window holds the instrument's ownership, so commands that would sweep
// beside the dialog are refused by the frame.
#include "main_window.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include "application_settings.h"
#include "error_queue.h"
#include "mutex_locker.h"
#include "scpi_def.h"
#include "scpi_errors.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "vna_cal_util.h"
#include "vna_calibration.h"
#include "vna_calkit_catalogue.h"
#include "vna_channel.h"
#include "vna_lib.h"

namespace {

// Shared by RemoteStepMayRun and SCPIRemoteCalSave, so an acquire step and SAVE queue the same
// text when no calibration dialog is open.
const QString kNotActive = QStringLiteral("Remote calibration not active. Cannot perform action");
// SCPIRemoteCalSave appends this to GetMyDocumentsPath() with no separator between them, so that
// path has to bring its own. The calibration's name then becomes "RemoteCal", the part before the
// first dot.
const QString kDefaultRemoteCalFile = QStringLiteral("RemoteCal.vnacal");
// The date's text as the client has always read it: English names, the day
// not padded, whatever the program's locale.
const QString kCalDateFormat = QStringLiteral("ddd MMM d HH:mm:ss yyyy");

// These are the same three words that SCPIRemoteCalMethod accepts. A value outside the three cases
// leaves the switch and yields an empty string, for which the type query submits no value at all.
QString CalTypeText(VNACalType type)
{
    switch (type) {
    case VNACalTypeSOL:
        return QStringLiteral("sol");
    case VNACalTypeSOLT:
        return QStringLiteral("solt");
    case VNACalTypeSOLR:
        return QStringLiteral("solr");
    }
    return QString();
}

// Lets the three acquire queries that take a port and a standard share one case. Thru and
// isolation take other parameters and have cases of their own.
enum class RemoteStep { Short, Open, Load };

} // namespace

// Worked out from the two dialog pointers instead of a separate flag, so SAVE ends the calibration
// by clearing them. SCPIRemoteCalMethod refuses to start another one while this is true.
bool MainWindow::RemoteCalibrationRunning() const
{
    return !solCalDialog.isNull() || !soltCalDialog.isNull();
}

// SCPIRemoteCalMethod sets one of the two pointers and refuses to run while either is set, so the
// order of the tests does not matter. The result is null when no dialog is open, and callers have
// to test for that before using the frame.
CalMeasurementFrame* MainWindow::RemoteCalFrame()
{
    if (SOLCalDlg* d = solCalDialog.data())
        return &d->Frame();
    if (SOLTCalDlg* d = soltCalDialog.data())
        return &d->Frame();
    return nullptr;
}

// Returns false only for an id outside the rows handled here; true means the command was taken,
// even when it ended in an error. The kit rows are settled first because they need no channel. The
// others are sorted by id range, their channel suffix is read once, and one of three methods
// carries out the row.
bool MainWindow::SCPIHandleCorrectionCommand(Scpi* parser)
{
    const int id = parser->commandId;

    // Kit rows: no channel (the numbered node of SELect is accepted and
    // ignored).
    switch (id) {
    // Both queries read the kit list afresh. The catalogue submits one value for each kit, so an
    // empty list adds nothing to the reply, while the count then replies 0.
    case SCPI_SENS_CORR_CKIT_CAT_Q:
    case SCPI_SENS_CORR_CKIT_COUN_Q: {
        QList<VNACalKitListInfo> kits;
        ReadCalKitInfo(kits);
        if (id == SCPI_SENS_CORR_CKIT_COUN_Q) {
            parser->SubmitReply(static_cast<int>(kits.size()));
        } else {
            for (const VNACalKitListInfo& kit : kits)
                parser->SubmitReply(kit.name);
        }
        return true;
    }
    // The kit goes straight into remoteCalibration, so it can be chosen before METHod, which keeps
    // it while resetting everything else. A name that is not found leaves the earlier choice in
    // place.
    case SCPI_SENS_CORR_COLL_CKIT_SEL: {
        QString name;
        if (!parser->GetNextParameterString(name, false))
            return true;
        bool found = false;
        const VNACalKit kit = GetCalKitFromName(name, found);
        if (found)
            remoteCalibration.SetCalKit(kit);
        else
            SysErr::AddSystemError(ERR_OPERATION_FAILED, QStringLiteral("Unable to find specified cal kit."));
        return true;
    }
    case SCPI_SENS_CORR_COLL_CKIT_SEL_Q:
        // Nothing chosen yet adds no value.
        if (!remoteCalibration.kit.name.isEmpty())
            parser->SubmitReply(remoteCalibration.kit.name);
        return true;
    default:
        break;
    }

    // Rows are recognised by the numeric order of their ids, so each group must stay contiguous
    // between the two ends named here. Moving an id out of its range makes this handler stop
    // recognising it, and an unrelated id placed inside would be routed here.
    const bool calibrationRow = id >= SCPI_SENS_CORR_STAT && id <= SCPI_SENS_CORR_CSET_ETER_Q;
    const bool remoteCalRow = id >= SCPI_SENS_CORR_COLL_METH && id <= SCPI_SENS_CORR_COLL_SAVE;
    const bool fixtureRow = id >= SCPI_SENS_CORR_DEEMB_STAT && id <= SCPI_SENS_CORR_EMB_PORT_CLE;
    if (!calibrationRow && !remoteCalRow && !fixtureRow)
        return false;

    // The remote calibration rows and the calibration set rows ask for an enabled channel. The
    // correction and interpolation switches and the fixture rows do not, so they can be set up on
    // a channel beforehand.
    const bool mustBeEnabled = remoteCalRow || (id >= SCPI_SENS_CORR_CSET_ACT && id <= SCPI_SENS_CORR_CSET_ETER_Q);
    int ch = 0;
    // From here on ch is taken as valid: the methods below pass it to GetChannel and dereference
    // the result without a test.
    if (!SCPIChannelSuffix(parser, ch, mustBeEnabled))
        return true;
    // The order of these tests is free because the id ranges do not overlap; what is neither a
    // remote calibration row nor a fixture row must be a calibration row.
    if (remoteCalRow)
        SCPIRemoteCalibrationCommand(parser, ch);
    else if (fixtureRow)
        SCPIFixtureCommand(parser, ch);
    else
        SCPICalibrationSetCommand(parser, ch);
    return true;
}

// Changes go through the window's own operations, such as calEnabledChanged and calLoad, while
// queries read the channel directly. Without loaded corrections the name and date reply "empty"
// and the type replies "none", but the error-term query replies nothing and queues an error.
void MainWindow::SCPICalibrationSetCommand(Scpi* parser, int ch)
{
    VNAChannel& channel = *GetChannel(ch);
    const VNACalibration& cal = channel.calibration;
    bool on = false;
    switch (parser->commandId) {
    case SCPI_SENS_CORR_STAT:
        if (parser->GetNextParameterBool(on))
            calEnabledChanged(ch, on);
        break;
    case SCPI_SENS_CORR_STAT_Q:
        parser->SubmitReply(channel.CalibrationEnabled.load());
        break;
    case SCPI_SENS_CORR_INT_STAT:
        if (parser->GetNextParameterBool(on))
            calInterpolateChanged(ch, on);
        break;
    case SCPI_SENS_CORR_INT_STAT_Q:
        parser->SubmitReply(channel.InterpolationEnabled.load());
        break;
    case SCPI_SENS_CORR_CSET_ACT: {
        QString file;
        // Both parameters are read before either result is judged, so a missing file name does not
        // keep the flag from being read.
        const bool haveFile = parser->GetNextParameterFileName(file);
        const bool haveFlag = parser->GetNextParameterBool(on);
        if (!haveFile || !haveFlag)
            break;
        // A load that cannot start leaves the channel and its sweep alone.
        if (!QFileInfo(file).isFile()) {
            SysErr::AddSystemError(ERR_OPERATION_FAILED, scpiStrUnableToReadFile);
            break;
        }
        calLoad(ch, file, true, on);
        break;
    }
    case SCPI_SENS_CORR_CSET_DEAC:
        calUnload(ch);
        break;
    case SCPI_SENS_CORR_CSET_ACT_Q:
        parser->SubmitReply(cal.CorrectionsLoaded());
        break;
    case SCPI_SENS_CORR_CSET_NAME_Q:
        parser->SubmitReply(cal.CorrectionsLoaded() ? cal.name : QStringLiteral("empty"));
        break;
    case SCPI_SENS_CORR_CSET_DATE_Q:
        parser->SubmitReply(cal.CorrectionsLoaded() ? QLocale::c().toString(cal.DateOfCal, kCalDateFormat)
                                                    : QStringLiteral("empty"));
        break;
    case SCPI_SENS_CORR_CSET_TYPE_Q:
        if (!cal.CorrectionsLoaded())
            parser->SubmitReply("none");
        else if (const QString text = CalTypeText(cal.CalType); !text.isEmpty())
            parser->SubmitReply(text);
        break;
    case SCPI_SENS_CORR_CSET_ETER_Q: {
        if (!cal.CorrectionsLoaded()) {
            SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Calibration not active."));
            break;
        }
        const QString badTerm = QStringLiteral("Expected error term string.");
        QString name;
        // A missing parameter and an unknown term name queue the same error, so the client cannot
        // tell the two apart.
        if (!parser->GetNextParameterString(name, true)) {
            SysErr::AddSystemError(ERR_INVALID_PARAMETER, badTerm);
            break;
        }
        bool known = false;
        // The name is resolved before the lock is taken, so traceMutex is held only while the
        // values are copied.
        const CalSetErrTerm term = ScpiParamToErrTerm(name, known);
        if (!known) {
            SysErr::AddSystemError(ERR_INVALID_PARAMETER, badTerm);
            break;
        }
        QVector<std::complex<double>> values;
        {
            // The measurement thread rebuilds the terms under this lock.
            MutexLocker lock(traceMutex);
            cal.GetCalSetStd(values, CalSetViewerErrorTerms, CalSetStdS11Load, term);
        }
        // The reply is formed after the lock is released, from the local copy. A term that yields
        // no values adds nothing to the reply and queues no error here.
        if (!values.isEmpty())
            parser->SubmitReply(values);
        break;
    }
    default:
        break;
    }
}

// One switch serves both networks. The id is reduced to a row number within its own network, and
// the network then travels as an argument to SetFixtureEnabled, LoadFixture and ClearFixture. The
// queries read the matching member of the channel through net.
void MainWindow::SCPIFixtureCommand(Scpi* parser, int ch)
{
    const int id = parser->commandId;
    // The caller has already limited the id to the two fixture groups, and the embedding ids
    // follow the de-embedding ones, so a single comparison tells them apart.
    const bool embedding = id >= SCPI_SENS_CORR_EMB_STAT;
    const FixtureNetwork network = embedding ? FixtureEmbedding : FixtureDeembedding;
    // The offset from the network's first id is its FixtureRow. For example,
    // SCPI_SENS_CORR_EMB_STAT + 2 gives 2, which is LoadPort, and so does
    // SCPI_SENS_CORR_DEEMB_STAT + 2. Both id groups therefore have to list their rows in the
    // enum's order.
    const int row = id - (embedding ? SCPI_SENS_CORR_EMB_STAT : SCPI_SENS_CORR_DEEMB_STAT);
    // The rows of each network, in table order.
    enum FixtureRow { SetState, QueryState, LoadPort, QueryPort, ClearPort };
    const VNADeembed& net = embedding ? GetChannel(ch)->embedding : GetChannel(ch)->deembedding;

    bool on = false;
    int port = 0;
    switch (row) {
    case SetState:
        if (parser->GetNextParameterBool(on))
            SetFixtureEnabled(ch, network, on);
        break;
    case QueryState:
        parser->SubmitReply(net.Enabled());
        break;
    case LoadPort: {
        // The file name is taken before the port is judged, so a bad port
        // still consumes it.
        int n = -1;
        // The raw suffix is read here instead of through SCPIPortSuffix, as in the rows below, so
        // that judging the port can wait until the file name has been read.
        if (!parser->GetNextCommandSuffix(n, -1)) {
            SysErr::AddSystemError(ERR_INVALID_PORT_SUFFIX, scpiStrSuffixMissing);
            break;
        }
        QString file;
        // Without a file name the command ends here, before the port is judged, so a bad port then
        // adds no error from this method.
        if (!parser->GetNextParameterFileName(file))
            break;
        if (n != 1 && n != 2) {
            SysErr::AddSystemError(ERR_INVALID_PORT_SUFFIX, scpiStrInvalidSuffix);
            break;
        }
        // The client counts ports from 1 and the fixture operations from 0, so port 2 is passed on
        // as 1.
        LoadFixture(ch, network, n - 1, file);
        break;
    }
    case QueryPort:
        // The port delivered here is already zero-based: 0 stands for port 1 and selects P1Loaded,
        // anything else P2Loaded.
        if (SCPIPortSuffix(parser, port))
            parser->SubmitReply(port == 0 ? net.P1Loaded() : net.P2Loaded());
        break;
    case ClearPort:
        if (SCPIPortSuffix(parser, port))
            ClearFixture(ch, network, port);
        break;
    default:
        break;
    }
}

// Each acquire query replies whether its standard was stored. The flag starts as false and only a
// dialog's measuring call can change it, so a refused step replies false and has its reason in the
// error queue. A query that lacks a required parameter ends without a reply.
void MainWindow::SCPIRemoteCalibrationCommand(Scpi* parser, int ch)
{
    switch (parser->commandId) {
    case SCPI_SENS_CORR_COLL_METH:
        SCPIRemoteCalMethod(parser, ch);
        break;
    case SCPI_SENS_CORR_COLL_ACQ_SHOR_Q:
    case SCPI_SENS_CORR_COLL_ACQ_OPEN_Q:
    case SCPI_SENS_CORR_COLL_ACQ_LOAD_Q: {
        // The port has to be sent for a SOL calibration too, although its value is not used there;
        // the standard is the second parameter in either case.
        int port = 0;
        int standard = 0;
        // The second read is skipped when the first one fails, and both failures leave the case
        // before any reply is submitted.
        if (!parser->GetNextParameterInt(port, true) || !parser->GetNextParameterInt(standard, true))
            break;
        const RemoteStep step = parser->commandId == SCPI_SENS_CORR_COLL_ACQ_SHOR_Q  ? RemoteStep::Short
                                : parser->commandId == SCPI_SENS_CORR_COLL_ACQ_OPEN_Q ? RemoteStep::Open
                                                                                      : RemoteStep::Load;
        bool stored = false;
        if (!RemoteStepMayRun()) {
            // The reason is queued; the reply is false.
        } else if (SOLCalDlg* d = solCalDialog.data()) {
            // The method fixed the port.
            stored = step == RemoteStep::Short  ? d->MeasShort(standard)
                     : step == RemoteStep::Open ? d->MeasOpen(standard)
                                                : d->MeasLoad(standard);
        } else if (SOLTCalDlg* two = soltCalDialog.data()) {
            // The client's port starts at 1 and the dialog's at 0, so port 2 is measured as index
            // 1. The standard number is passed on unchanged.
            stored = step == RemoteStep::Short  ? two->MeasShort(port - 1, standard)
                     : step == RemoteStep::Open ? two->MeasOpen(port - 1, standard)
                                                : two->MeasLoad(port - 1, standard);
        }
        parser->SubmitReply(stored);
        break;
    }
    case SCPI_SENS_CORR_COLL_ACQ_THRU_Q: {
        int standard = 0;
        if (!parser->GetNextParameterInt(standard, true))
            break;
        bool stored = false;
        // A SOL calibration is turned down before RemoteStepMayRun is asked, so the client reads
        // this error even while a step is running or the device is disconnected. The reply is
        // still submitted, as false.
        if (!solCalDialog.isNull())
            SysErr::AddSystemError(ERR_OPERATION_FAILED,
                                   QStringLiteral("Attempting to measure THRU on SOL calibration."));
        else if (RemoteStepMayRun())
            if (SOLTCalDlg* d = soltCalDialog.data())
                stored = d->MeasThru(standard);
        parser->SubmitReply(stored);
        break;
    }
    // This row takes no parameter, so unlike the other acquire queries it submits a reply on every
    // path.
    case SCPI_SENS_CORR_COLL_ACQ_ISO_Q: {
        bool stored = false;
        if (!solCalDialog.isNull())
            SysErr::AddSystemError(ERR_OPERATION_FAILED,
                                   QStringLiteral("Attempting to measure ISO on SOL calibration."));
        else if (RemoteStepMayRun())
            if (SOLTCalDlg* d = soltCalDialog.data())
                stored = d->MeasIso();
        parser->SubmitReply(stored);
        break;
    }
    case SCPI_SENS_CORR_COLL_SAVE:
        SCPIRemoteCalSave(parser, ch);
        break;
    default:
        break;
    }
}

// Called before an acquire step touches a dialog. The checks stop at the first failure and so
// queue one reason at most: no dialog, then a step in progress, then no device. The frame has to
// be tested first because the busy check dereferences it.
bool MainWindow::RemoteStepMayRun()
{
    CalMeasurementFrame* frame = RemoteCalFrame();
    if (!frame) {
        SysErr::AddSystemError(ERR_OPERATION_FAILED, kNotActive);
        return false;
    }
    // The operator may have started a step from the dialog; its event loop
    // lets this line in.
    if (frame->Busy()) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Calibration step already in progress."));
        return false;
    }
    // A step would wait for sweeps that never come.
    if (!device.Connected()) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Device not connected."));
        return false;
    }
    return true;
}

// Every refusal comes before the first change, so a rejected METHod leaves remoteCalibration, the
// measurement thread and the ownership as they were. After that the order is reset, stop the
// thread, take ownership, create the dialog, open it. SCPIRemoteCalSave or
// remoteCalClosedByOperator later gives the ownership back.
void MainWindow::SCPIRemoteCalMethod(Scpi* parser, int ch)
{
    if (RemoteCalibrationRunning()) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Remote calibration already in progress."));
        return;
    }
    // An operator's dialog sweeps the instrument itself.
    if (m_core->DialogOwnsInstrument()) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, scpiStrInstrumentInUse);
        return;
    }
    QString method;
    if (!parser->GetNextParameterString(method, true))
        return;
    // Two-port calibrations are stored with port index 1.
    VNACalType type = VNACalTypeSOLT;
    int calPort = 1;
    if (method == QLatin1String("solr")) {
        type = VNACalTypeSOLR;
    } else if (method == QLatin1String("solt")) {
        type = VNACalTypeSOLT;
    } else if (method == QLatin1String("sol")) {
        // Only "sol" reads a port. The client's 1 or 2 is stored as index 0 or 1, so "sol" with
        // port 2 gives calPort 1.
        int port = 0;
        if (!parser->GetNextParameterInt(port, true))
            return;
        if (port != 1 && port != 2) {
            SysErr::AddSystemError(ERR_INVALID_PARAMETER, QStringLiteral("Expected valid port number."));
            return;
        }
        type = VNACalTypeSOL;
        calPort = port - 1;
    } else {
        SysErr::AddSystemError(ERR_INVALID_PARAMETER, QStringLiteral("Expected calibration method."));
        return;
    }
    // Its steps would wait for sweeps that never come.
    if (!device.Connected()) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Device not connected."));
        return;
    }

    // Nothing of an earlier remote calibration may complete this one: only
    // the chosen kit carries over.
    const VNACalKit kit = remoteCalibration.kit;
    remoteCalibration = VNACalibration();
    remoteCalibration.SetCalKit(kit);
    remoteCalibration.SetCalType(type, calPort);
    // The channel's sweep settings are copied now, and SAVE writes them back beside the
    // calibration, so the channel sweeps as it did when the standards were measured, even if its
    // stimulus was changed in between.
    remoteCalibration.SetStimulus(GetChannel(ch)->Stimulus);

    // The measurement thread has to be stopped before the dialog exists, because the dialog sweeps
    // the same device with a worker of its own.
    MeasStop();
    // Kept in a member because the ownership has to outlast this call. A local scope object would
    // release it as soon as the method returned, while the dialog was still open.
    m_remoteCalOwner = std::make_unique<InstrumentOwnershipScope>(*m_core);
    KVDialog* dialog = nullptr;
    if (type == VNACalTypeSOL) {
        // The dialog works on remoteCalibration, the same object SAVE later stamps, stores and
        // installs. Assigning a new value to it under an open dialog would discard the measured
        // standards.
        auto* d = new SOLCalDlg(device, remoteCalibration, this);
        d->Frame().SetRemote(true);
        connect(d, &SOLCalDlg::dialogClosed, this, &MainWindow::remoteCalClosedByOperator);
        solCalDialog = d;
        dialog = d;
    } else {
        // "solt" and "solr" share this dialog; what tells them apart is the type already set in
        // remoteCalibration, so SetCalType has to come before this.
        auto* d = new SOLTCalDlg(device, remoteCalibration, this);
        d->Frame().SetRemote(true);
        connect(d, &SOLTCalDlg::dialogClosed, this, &MainWindow::remoteCalClosedByOperator);
        soltCalDialog = d;
        dialog = d;
    }
    // Closing it must not end a hidden program, where it is the only window.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    // open() returns at once, where exec() would block, so this command can finish and later
    // acquire lines can be handled while the dialog is up.
    dialog->open();
}

// Connected to dialogClosed of both dialogs. The ownership is released before calRemoteCalClosed
// runs, the same order as in SAVE, which releases it before starting the measurement again.
void MainWindow::remoteCalClosedByOperator()
{
    m_remoteCalOwner.reset();
    calRemoteCalClosed();
}

// A refusal leaves the dialog and its data as they are, so the client can acquire what is missing
// and send SAVE again. Past the checks the dialog is closed and deleted, the ownership released,
// the data stamped and written, then installed in the channel, and the measurement restarted.
void MainWindow::SCPIRemoteCalSave(Scpi* parser, int ch)
{
    QString file;
    // The file name is optional. It is read before the state is checked, so a refused SAVE has
    // still consumed it.
    if (!parser->GetNextParameterFileName(file))
        file = GetMyDocumentsPath() + kDefaultRemoteCalFile;

    CalMeasurementFrame* frame = RemoteCalFrame();
    if (!frame) {
        SysErr::AddSystemError(ERR_OPERATION_FAILED, kNotActive);
        return;
    }
    // RemoteStepMayRun is not used here because it also demands a connected device, while a
    // finished calibration can be saved without one.
    if (frame->Busy()) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Calibration step already in progress."));
        return;
    }
    // The frame was found, so one of the dialogs exists: when the SOL pointer is empty, the SOLT
    // one can be dereferenced.
    const bool finished = solCalDialog ? solCalDialog->HasFinished() : soltCalDialog->HasFinished();
    if (!finished) {
        SysErr::AddSystemError(ERR_OPERATION_FAILED, QStringLiteral("Calibration not complete. Cannot save."));
        return;
    }
    // Deleting the dialog joins its sweeping worker before the measurement
    // thread may start again.
    KVDialog* dialog = solCalDialog ? static_cast<KVDialog*>(solCalDialog.data()) : soltCalDialog.data();
    // The pointers are cleared before the dialog is accepted and deleted, so anything that runs
    // meanwhile and asks RemoteCalibrationRunning is told no. The local pointer keeps the address
    // for the two calls below.
    solCalDialog.clear();
    soltCalDialog.clear();
    dialog->accept();
    delete dialog;
    m_remoteCalOwner.reset();

    // A reference, so the stamps below go into remoteCalibration itself, and the file and the
    // channel receive the same values.
    VNACalibration& cal = remoteCalibration;
    // Without a device the temperature, and likewise the serial number below, is stored as 0
    // instead of failing the save.
    cal.Temp = device.Connected() ? device.GetTemp() : 0.0;
    cal.DateOfCal = QDateTime::currentDateTime();
    cal.SerialNumber = device.Connected() ? device.GetSerialNumber() : 0;
    // baseName() stops at the first dot, so a file called "bench.v2.vnacal" gives the name
    // "bench".
    cal.name = QFileInfo(file).baseName();
    cal.loaded = true;
    {
        // Written whole or not at all, with no key of an older file left.
        ApplicationSettings settings(file, ApplicationSettings::Replace);
        cal.Save(settings);
        if (settings.Sync() != QSettings::NoError)
            SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, QStringLiteral("Unable to save file"));
    }

    // What was measured is installed even when the file could not be
    // written.
    {
        // Calibration and stimulus change under one lock, so a reader holding traceMutex cannot
        // see the new terms with the old sweep settings. The channel is the one named by SAVE,
        // which need not be the one named by METHod. The lock ends before the panels are refreshed
        // and the thread is started.
        MutexLocker lock(traceMutex);
        VNAChannel* channel = GetChannel(ch);
        channel->calibration = cal;
        channel->Stimulus = cal.stimulus;
    }
    UpdateControlPanels();
    // Balances the MeasStop in SCPIRemoteCalMethod, and has to stay after the dialog's deletion
    // and the release of the ownership.
    MeasStart();
}
