/*
 * Turns raw measurements of the module's four states into a cal kit of data-based standards. The
 * base class drives the sequence: a press of Measure reaches Measure() through RunPass(), and a
 * completed pass goes on to PassDone(), which names, builds and saves the kit and closes the
 * dialog. The two halves meet in m_standardMeas, indexed by module state, so BuildCalKit() needs a
 * completed Measure() before it. Corrections are applied while the kit is built, and the stored
 * measurements stay raw.
 */
#include "ucal_char_dlg.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "calkit_manager.h"
#include "error_queue.h"
#include "frequency.h"
#include "maury_ucal.h"
#include "message_boxes.h"
#include "vna_cal_util_gui.h"
#include "vna_calibration.h"
#include "vna_calkit_catalogue.h"
#include "vna_device.h"
#include "vna_lib.h"

namespace {

// Used as numbers too: BuildCalKit() passes them to GetPortGender() and stores them as UCalPort.
enum ModulePort : int { PortA = 0, PortB = 1 };

// The kit's standards: ID, description, class, module port, the state
// measured, and which corrected parameter is the reflection (port B from
// S22); the thru keeps all four.
struct KitRow {
    int id;
    const char* description;
    CalClass cls;
    int port;
    MauryUCal::State state;
    bool reflectOnly;
};
// Seven standards come from four measurements: rows 1 and 4 both read the Short measurement, 2 and
// 5 the Open, 3 and 6 the Load. The ids must stay distinct, because the kit's classes refer to
// standards by ID.
constexpr KitRow kKitRows[] = {
    {1, "Port A Short", CalClassShort, PortA, MauryUCal::Short, true},
    {2, "Port A Open", CalClassOpen, PortA, MauryUCal::Open, true},
    {3, "Port A Load", CalClassLoad, PortA, MauryUCal::Load, true},
    {4, "Port B Short", CalClassShort, PortB, MauryUCal::Short, true},
    {5, "Port B Open", CalClassOpen, PortB, MauryUCal::Open, true},
    {6, "Port B Load", CalClassLoad, PortB, MauryUCal::Load, true},
    {7, "Thru", CalClassThru, PortA, MauryUCal::Thru, false},
};

QString FrequencyText(double hz)
{
    return Frequency(hz).GetFreqString();
}

} // namespace

// m_cal is kept as a reference, so the calibration has to outlive the dialog.
UCalCharDlg::UCalCharDlg(VNADevice& device, const VNACalibration& cal, MauryUCal& module, QWidget* parent)
    : UCalMeasureDialog(device, cal, module, parent), m_cal(cal)
{
    setWindowTitle(tr("uCal User Characterization"));
    resize(CalUtil::GetDefaultCalDlgSize(font()));
    auto* layout = new QVBoxLayout(this);
    const QString names[3] = {tr("Short"), tr("Open"), tr("Load")};
    QGridLayout* portA = AddStatusGroup(layout, tr("Port A"));
    // LabelShortA + i relies on the Label enum listing short, open and load in the same order as
    // names.
    for (int i = 0; i < 3; ++i)
        m_status[LabelShortA + i] = AddStatusRow(portA, i, names[i]);
    m_status[LabelThru] = AddStatusRow(AddStatusGroup(layout, QString()), 0, tr("Thru"));
    QGridLayout* portB = AddStatusGroup(layout, tr("Port B"));
    for (int i = 0; i < 3; ++i)
        m_status[LabelShortB + i] = AddStatusRow(portB, i, names[i]);

    auto* moduleGroup = new QGroupBox(tr("uCal Module"), this);
    auto* moduleForm = new QFormLayout(moduleGroup);
    moduleForm->addRow(new KVLabel(m_module.GetDisplayName(), moduleGroup));
    moduleForm->addRow(tr("Temp:"), m_temp);
    moduleForm->addRow(tr("Temp Status:"), m_tempStatus);
    layout->addWidget(moduleGroup);

    const VNAStimulus& stim = m_cal.stimulus;
    auto* calGroup = new QGroupBox(tr("Current Calibration"), this);
    auto* calForm = new QFormLayout(calGroup);
    calForm->addRow(tr("Cal Kit"), new KVLabel(m_cal.kit.GetDisplayName(), calGroup));
    calForm->addRow(tr("Start"), new KVLabel(FrequencyText(stim.StartFreq), calGroup));
    calForm->addRow(tr("Stop"), new KVLabel(FrequencyText(stim.StopFreq), calGroup));
    calForm->addRow(tr("Points"), new KVLabel(QString::number(stim.SweepPoints), calGroup));
    // The points include both ends, so the span divides by one less: 1 GHz to 2 GHz with 201
    // points gives 1 GHz / 200 = 5 MHz. Fewer than two points give 0 and avoid dividing by zero.
    const double step = stim.SweepPoints < 2 ? 0.0 : (stim.StopFreq - stim.StartFreq) / (stim.SweepPoints - 1);
    calForm->addRow(tr("Step Size"), new KVLabel(FrequencyText(step), calGroup));
    layout->addWidget(calGroup);
    AddButtonRow(layout);

    // The callback captures this copy by value because it runs later in the worker, after the
    // constructor's locals are gone. Begin() comes last so that the widgets exist before the
    // worker starts.
    const VNAStimulus stimulus = stim;
    Begin([stimulus](VNADevice& d) { d.Configure(stimulus, true, true, true, true, false, false); });
}

UCalCharDlg::~UCalCharDlg()
{
    // Stops the worker while the members of this class still exist; the base destructor runs after
    // they are gone. It calls Stop() again, so Stop() has to tolerate a second call.
    m_frame.Stop();
    qDebug() << "UCalCharDlg destructor end";
}

// Measures the three reflections, then the thru, and gives up at the first step that fails. One
// reflection measurement covers both module ports, which is why it updates two labels.
bool UCalCharDlg::Measure()
{
    const VNAStimulus& stimulus = m_cal.stimulus;
    const auto measure = [&](MauryUCal::State state, bool thru, const QList<KVLabel*>& labels) {
        // An unconfirmed switch is not a reason to stop; a module gone is.
        if (!SwitchModule(state))
            return false;
        SParametersRaw meas;
        const bool ok = m_frame.MeasureStandard(meas, labels, [&](VNADevice& d) {
            d.Configure(stimulus, true, true, true, true, thru, false);
        });
        // Stored even when the step failed: the false result keeps PassDone() from running, and
        // the next pass overwrites the entry.
        m_standardMeas[state] = meas;
        return ok && !Ended();
    };
    // The state doubles as an offset into the labels, so Short, Open and Load must be 0, 1 and 2:
    // Open gives LabelShortA + 1 = LabelOpenA and LabelShortB + 1 = LabelOpenB.
    for (MauryUCal::State state : {MauryUCal::Short, MauryUCal::Open, MauryUCal::Load}) {
        if (!measure(state, false, {m_status[LabelShortA + state], m_status[LabelShortB + state]}))
            return false;
    }
    return measure(MauryUCal::Thru, true, {m_status[LabelThru]});
}

VNACalKit UCalCharDlg::BuildCalKit(const QString& name) const
{
    VNACalKit kit;
    kit.name = name;
    kit.Description = tr("User characterization");
    kit.Connector = VNAConnectorOther;
    kit.IsUCal = true;
    kit.IsFactoryUCal = false;
    const int points = m_cal.stimulus.SweepPoints;
    const QVector<double> freqs = m_cal.stimulus.GetFreqVector();
    for (const KitRow& row : kKitRows) {
        // The whole two-port measurement is corrected before a single reflection is picked from
        // it.
        const SParameters corrected = m_cal.ApplyCorrections(m_standardMeas[row.state], false);
        CalKitStandardInfo std;
        std.ID = row.id;
        std.Type = VNAStandardData;
        std.Description = QString::fromLatin1(row.description);
        std.Gender = m_module.GetPortGender(row.port);
        std.UCalPort = row.port;
        // first() and last() must not be called on an empty vector, hence the zero range for a
        // stimulus without points.
        std.FMin = freqs.isEmpty() ? 0.0 : freqs.first();
        std.FMax = freqs.isEmpty() ? 0.0 : freqs.last();
        std.Z0 = 50.0;
        std.DataFreqs = freqs;
        std.DataReflectOnly = row.reflectOnly;
        std.data.Resize(points);
        if (row.reflectOnly) {
            // A reflection standard keeps its data in S11 whichever port it belongs to: "Port B
            // Load" takes the corrected S22 and stores it as S11.
            std.data.S11 = row.port == PortA ? corrected.S11 : corrected.S22;
        } else {
            std.data.S11 = corrected.S11;
            std.data.S21 = corrected.S21;
            std.data.S12 = corrected.S12;
            std.data.S22 = corrected.S22;
        }
        kit.standards.append(std);
        kit.PutStandardInClass(std.ID, row.cls);
    }
    return kit;
}

void UCalCharDlg::BuildAndSaveCalKit()
{
    const QString model = m_module.Model();
    QString name = model.isEmpty() ? tr("User uCal Kit") : model + tr(" User");
    // Asks until the name is usable or the user cancels, offering the rejected name again for
    // editing. Trimming comes before the checks, so a name of blanks counts as empty.
    for (;;) {
        bool ok = false;
        name = GetCalKitName(this, ok, name).trimmed();
        if (!ok)
            return;
        // The name becomes a file name in the kit folder.
        if (!name.isEmpty() && IsValidFileName(name))
            break;
        ShowMessageBoxWarning(this, tr("Error"), CalKitManager::InvalidNameText());
    }
    const VNACalKit kit = BuildCalKit(name);
    // The write needs the folder; mkpath() creates missing parents too and does nothing when the
    // folder is already there.
    QDir().mkpath(UserCalKitFolder());
    const QString path = CalKitManager::UserKitPath(name);
    if (!CalKitManager::WriteKitFile(path, kit)) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, path);
        ShowMessageBoxWarning(this, tr("Error"), tr("Unable to save file."));
        return;
    }
    QMessageBox::information(this, tr("Saved"), tr("Cal kit \"%1\" saved successfully.").arg(name));
}

void UCalCharDlg::PassDone()
{
    BuildAndSaveCalKit();
    accept();
}

bool UCalCharDlg::AskCancel()
{
    return ShowMessageBoxQuestion(this, tr("Question"),
                                  tr("Characterization incomplete, are you sure you wish to cancel?"))
           == QMessageBox::Yes;
}

// Replaces the frame's question with this dialog's own. reject() ends in done(), which sets
// m_ended, and a pass in progress sees that through Ended() after its current step.
void UCalCharDlg::askUserBeforeRejecting()
{
    if (AskCancel())
        reject();
}

void UCalCharDlg::closeEvent(QCloseEvent* event)
{
    // A close during a measurement would leave the step running.
    if (m_frame.Busy() || !AskCancel()) {
        event->ignore();
        return;
    }
    // Accepting the event closes the window without passing through done(), so the flag has to be
    // set here.
    m_ended = true;
    event->accept();
}
