// The production tools: the factory calibration written to the instrument's
// flash, system verification with an airline, and the characterization of
// calibration kits and adapters. Nothing in the menus or the command set
// reaches them; production scripts call the slots. Output files are relative
// to the working directory.
#include "main_window.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>

#include <cmath>

#include "application_settings.h"
#include "cal_setup_dlg.h"
#include "calkit_select_dialog.h"
#include "characterization_math.h"
#include "error_queue.h"
#include "format_conversion.h"
#include "hidden.h"
#include "interpolation.h"
#include "message_boxes.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "time_domain.h"
#include "touchstone.h"
#include "vna_calibration.h"
#include "vna_calkit.h"
#include "vna_lib.h"
#include "vna_lib_gui.h"
#include "worker_event_loop.h"

namespace {

constexpr char kWriteThreadName[] = "VNA Write Factory Cal to Device Thread";

// The factory calibration is taken only at the settled working temperature.
constexpr double kFactoryCalTemp = 42.0;
// Both ends count as settled: 37.0 and 47.0 pass, 47.1 is refused.
constexpr double kFactoryCalTempTolerance = 5.0;
// Verification and kit characterization ask below this.
constexpr double kWarmTemp = 40.0;

// Time gates of system verification, seconds from the reference plane.
constexpr double kDirectivityGateStart = -0.2e-9;
constexpr double kDirectivityGateStop = 0.4e-9;
// This window opens 0.5 ns after the directivity gate has closed, so the two never take in the
// same reflection. The directivity gate lies around the reference plane at zero, this one well
// beyond it.
constexpr double kLoadMatchGateStart = 0.9e-9;
constexpr double kLoadMatchGateStop = 1.3e-9;

// Kit characterization: sweeps per standard (only the last is kept) and the
// smoothing apertures of the standards, points.
constexpr int kKitSweeps = 5;
constexpr int kReflectAperture = 71;
constexpr int kLoadAperture = 9;
constexpr double kFemaleThruDelayPs = 64.845;
constexpr double kMaleThruDelayPs = 82.157;
constexpr double kThruLossGohmPerS = 2.7;

const QString kAdapterFileA = QStringLiteral("AdapterCharA.vnacal");
const QString kAdapterFileB = QStringLiteral("AdapterCharB.vnacal");
const QString kAdapterResult = QStringLiteral("adapter_char.s2p");
const QString kKitCalFile = QStringLiteral("CalKitCharacterization.vnacal");

// A refusal or failure: a box, or in hidden mode (where the box stays away)
// the same text in the error queue, so a scripted run still learns of it.
void Refuse(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    if (Hidden::Get()) {
        QString line = text;
        // Several messages are written for a box and contain line breaks; the queue gets them as
        // one line.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        SysErr::AddSystemError(ERR_OPERATION_FAILED, line);
        return;
    }
    ShowMessageBox(parent, title, text, icon);
}

// The date of a new calibration, whole seconds: the flash blob keeps seconds,
// and the cache file must compare equal to it.
QDateTime CalibrationStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Going through whole seconds drops the fraction: 12:00:00.750 becomes 12:00:00.000. With the
    // milliseconds left in, a date read back from flash would differ from the one in the file.
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch());
}

// Writes the calibration into path as a whole new file; false when the file
// could not be written.
bool SaveCalibrationFile(const QString& path, const VNACalibration& cal)
{
    ApplicationSettings settings(path);
    // Without this, keys of an earlier calibration that the new one does not write would survive
    // in the file and mix with it. Sync then forces the write, so that its status covers what Save
    // has just set.
    settings.Clear();
    cal.Save(settings);
    return settings.Sync() == QSettings::NoError;
}

// False, with cal not loaded, when the file is missing or does not read.
bool LoadCalibrationFile(const QString& path, VNACalibration& cal)
{
    // Tested first because opening settings on a missing path is not an error in itself; the
    // caller would get an empty set instead of a clear refusal.
    if (!QFile::exists(path))
        return false;
    bool ok = false;
    QString error;
    ApplicationSettings settings(path);
    cal.Load(settings, ok, error);
    if (!ok)
        qDebug() << "Cannot load calibration" << path << error;
    return ok;
}

// The standard's response, gated in place on the stimulus's linear grid.
Characterization::CplxVector Gated(Characterization::CplxVector s, const VNAStimulus& stim, double start,
                                   double stop)
{
    // s is the function's own copy, so the caller's sweep stays ungated and can still be used for
    // other results. The start and stop times are in seconds, the grid is given by its first
    // frequency and step.
    GateSParamConv(s, stim.StartFreq, stim.StepSize(), start, stop, VNAGateTypeBandpass, VNAGateShapeNormal);
    return s;
}

// The calibration setup dialog with the type fixed; cal gets the stimulus and
// the dialog's type, port and kit. False when the operator cancelled.
bool SetUpCalibration(QWidget* parent, VNACalType type, const VNAStimulus& stim, VNACalibration& cal)
{
    CalSetupDlg setup(parent);
    setup.SetCalType(type);
    setup.SetSelectCalTypeEnabled(false);
    // Nothing is written to cal before the dialog is accepted, so a cancelled setup leaves it as
    // the caller passed it.
    if (setup.exec() != QDialog::Accepted)
        return false;
    cal.SetStimulus(stim);
    cal.SetCalType(setup.GetCalType(), setup.GetPort());
    cal.SetCalKit(setup.GetCalKit());
    return true;
}

// Runs a measurement dialog on cal; true when it was accepted. The dialog is
// gone on return, its sweeping worker joined, so the device is free again.
template <typename Dialog>
bool MeasureCalibration(QWidget* parent, VNADevice& device, VNACalibration& cal)
{
    Dialog measure(device, cal, parent);
    return measure.exec() == QDialog::Accepted;
}

} // namespace

// Records the conditions of the calibration from the connected device and marks it as loaded. The
// factory path must call this before it builds the cache file name, which is made from the serial
// number set here.
void MainWindow::StampCalibration(VNACalibration& cal)
{
    cal.Temp = device.GetTemp();
    cal.DateOfCal = CalibrationStamp();
    cal.SerialNumber = device.GetSerialNumber();
    cal.loaded = true;
}

// True means refused and already reported, so the caller just returns. The callers ask before
// MeasStop, which is why that early return needs no matching MeasStart.
bool MainWindow::RefuseUnconnected()
{
    if (device.Connected())
        return false;
    Refuse(this, QMessageBox::Warning, tr("Invalid Operation"),
           tr("Device not connected. Cannot perform factory calibration. Aborting."));
    return true;
}

bool MainWindow::RefuseNoInstrument(const VNADevice& copy)
{
    // The demo device counts as connected and gets past RefuseUnconnected, so it is turned away
    // here, where real measurements are needed.
    if (copy.Connected() && !copy.IsDemoMode())
        return false;
    Refuse(this, QMessageBox::Critical, tr("Device Not Connected"),
           tr("Device must be connected to run this test. Aborting."));
    return true;
}

bool MainWindow::ColdAndDeclined()
{
    if (device.GetTemp() >= kWarmTemp)
        return false;
    return ShowMessageBoxQuestion(this, tr("Temperature Warning"),
                                  tr("VNA temperature not in range, would you like to proceed?"))
           == QMessageBox::No;
}

// One operator step: prompt, sweep, correct. The result holds corrected S-parameters on the points
// of the calibration's own stimulus. Called with the measurement stopped, it leaves it stopped
// again, so calls can follow one another.
SParameters MainWindow::MeasureForTool(VNADevice& copy, const VNACalibration& cal, const QString& prompt,
                                       const ToolSweep& sweep)
{
    // The normal measurement runs while the box is open, so the window stays live as the operator
    // makes the connection. It has to stop before Configure, because copy drives the same
    // instrument and the two would sweep against each other.
    MeasStart();
    ShowMessageBox(this, tr("User Action Required"), prompt);
    MeasStop();
    copy.Configure(cal.stimulus, true, true, sweep.port2, sweep.hdr, false, false);
    SParametersRaw raw;
    // Each pass reads into the same raw, so earlier sweeps only give the connection time to settle
    // and nothing is averaged. With a count of 5, four sweeps are discarded and the fifth is
    // corrected.
    for (int i = 0; i < sweep.count; ++i)
        copy.GetSweep(raw);
    return cal.ApplyCorrections(raw, false);
}

// --- Factory calibration ---------------------------------------------------------

void MainWindow::calPerformFactoryCal()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    if (RefuseUnconnected())
        return;
    MeasStop();
    const double temp = device.GetTemp();
    // Taken on the absolute difference, so too hot is refused like too cold: a reading of 36.5 is
    // 5.5 away and fails, 38 is 4 away and passes.
    const bool tempOk = std::abs(temp - kFactoryCalTemp) <= kFactoryCalTempTolerance;
    if (!tempOk)
        Refuse(this, QMessageBox::Warning, tr("Temperature Warning"),
               tr("VNA temperature not settled, wait and try again."));
    const bool onFlash = device.HasFactoryCalOnFlash();
    if (onFlash)
        Refuse(this, QMessageBox::Warning, tr("Cannot Perform Action"),
               tr("Device already has factory calibration. Cannot proceed. Use the programmer to clear the "
                  "current factory calibration."));
    // The two conditions are checked separately above, so an operator who fails both learns of
    // both at once. Either one skips the calibration but still reaches the MeasStart below, which
    // has to pair with the MeasStop above.
    if (tempOk && !onFlash)
        PerformFactoryCalibration();
    MeasStart();
}

// Runs setup, measurement, stamping, cache file and flash in that order, each step only after the
// one before has succeeded. Expects the measurement stopped and the temperature and flash already
// checked by calPerformFactoryCal, which also restarts measuring afterwards.
void MainWindow::PerformFactoryCalibration()
{
    VNACalibration cal;
    if (!SetUpCalibration(this, VNACalTypeSOLT, GetFactoryCalConfig(), cal))
        return;
    if (!MeasureCalibration<SOLTCalDlg>(this, device, cal)) {
        ShowMessageBoxInformation(this, tr("Aborted"), tr("Factory calibration cancelled."));
        return;
    }
    StampCalibration(cal);

    const QString failureTitle = tr("Failure");
    const QString failureText = tr("Factory calibration did not complete successfully.");
    // The flash gets only what the cache file holds: a cache that was not
    // written would leave an older file of that name to go into flash.
    const QString path = GetFactoryCalFileName(cal.SerialNumber);
    // The order within the test matters: an empty path stops everything, the folder must exist
    // before the file can be written, and only a file that synced without error lets the flash
    // write go ahead.
    if (path.isEmpty() || !QDir().mkpath(GetFactoryCalFolder()) || !SaveCalibrationFile(path, cal)) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, path);
        Refuse(this, QMessageBox::NoIcon, failureTitle, failureText);
        return;
    }

    KVProgressDialog progress(tr("Writing factory calibration to flash, please wait."), this);
    if (!Hidden::Get()) {
        progress.reset();
        progress.show();
    }
    bool written = false;
    const QDateTime date = cal.DateOfCal;
    // The write runs on a worker while this thread handles events, which keeps the progress dialog
    // painted. The lambda holds references to path, date and written, so these locals must outlive
    // the worker; written is read only once the call has returned.
    RunWorkerInEventLoop(kWriteThreadName, [&] { WriteFactoryCalToDeviceInThread(path, date, written); });
    if (written)
        ShowMessageBox(this, tr("Success"), tr("Factory calibration completed successfully."));
    else
        Refuse(this, QMessageBox::NoIcon, failureTitle, failureText);
}

void MainWindow::WriteFactoryCalToDeviceInThread(const QString& path, const QDateTime& date, bool& result)
{
    result = device.WriteFactoryCal(path, date);
}

// --- System verification ---------------------------------------------------------

void MainWindow::calPerformSystemVerification()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    if (RefuseUnconnected())
        return;
    // From here on each path ends in MeasStart, also when the operator declines a cold instrument
    // or PerformSystemVerification gives up halfway. That function can therefore return from
    // anywhere without restarting the measurement itself.
    MeasStop();
    if (!ColdAndDeclined())
        PerformSystemVerification();
    MeasStart();
}

// Takes or reloads a two-port calibration, then measures an airline ending in a load, a short and
// an open, and as a thru, and writes one CSV per residual error. Each result is saved as soon as
// its data is there, so an abort later on keeps the files already written.
void MainWindow::PerformSystemVerification()
{
    VNADevice copy = device;
    if (RefuseNoInstrument(copy))
        return;
    const bool port1 = ShowModalYesNoMessageBox(this, tr("Question"), tr("Are you testing port 1? Select No for port 2."));
    const bool loadLast = ShowModalYesNoMessageBox(this, tr("Question"), tr("Would you like to load the last calibration performed"));
    // The tested port decides which reflection is evaluated in all steps below and which prefix
    // the files carry, so results for both ports can sit in the same folder.
    const VNATraceMeas reflection = port1 ? VNATraceMeasS11 : VNATraceMeasS22;
    const QString prefix = port1 ? QStringLiteral("P1_") : QStringLiteral("P2_");

    const VNAStimulus stim = GetSystemVerificationConfig();
    const QVector<double> freqs = stim.GetFreqVector();
    // The serial is padded with spaces to eight places: 71234 gives three spaces and then the
    // number. The calibration is looked for under this same name on a later run, so a changed
    // format would no longer find earlier ones.
    const QString folder = QString::asprintf("SystemVerification_%8d/", copy.GetSerialNumber());
    const QString calPath = folder + QStringLiteral("system_verification_cal.vnacal");
    const QString resultPath = folder + prefix;

    const QString errorTitle = tr("Error");
    const QString abortText = tr("System verification aborted.");
    VNACalibration cal;
    if (loadLast) {
        if (!QFile::exists(calPath)) {
            Refuse(this, QMessageBox::Critical, tr("File not found"), tr("Previous cal file not found, aborting."));
            return;
        }
        if (!LoadCalibrationFile(calPath, cal)) {
            Refuse(this, QMessageBox::Critical, errorTitle, abortText);
            return;
        }
    } else {
        if (!SetUpCalibration(this, VNACalTypeSOLT, stim, cal)) {
            Refuse(this, QMessageBox::Critical, errorTitle, abortText);
            return;
        }
        if (!MeasureCalibration<SOLTCalDlg>(this, copy, cal)) {
            Refuse(this, QMessageBox::Critical, errorTitle,
                   tr("Did not finish calibration.\nCannot complete system verification, aborting."));
            return;
        }
        // The result files go into the same folder.
        QDir().mkpath(folder);
        SaveCalibrationFile(calPath, cal);
    }
    StampCalibration(cal);
    cal.BuildCorrections(stim);
    // Uncorrected data must not end up in files called corrected.
    if (!cal.valid) {
        Refuse(this, QMessageBox::Critical, errorTitle, abortText);
        return;
    }

    // Both ports are swept because the thru step needs S21 and port 2 may be the one under test.
    // One sweep per step is enough here, unlike the kit characterization.
    const ToolSweep sweep{true, true, 1};
    const SParameters directivity =
        MeasureForTool(copy, cal, tr("Directivity\nConnect the airline + load to port 1, then press OK."), sweep);
    // With the load at the far end of the airline, its own reflection arrives later than the gate
    // closes, so what remains near the reference plane is the residual directivity.
    SaveDataAsCSV(resultPath + QStringLiteral("corrected_directivity.csv"), freqs,
                  Characterization::LogMagDb(Gated(directivity.GetSParam(reflection), stim,
                                                   kDirectivityGateStart, kDirectivityGateStop)));

    const SParameters shorted = MeasureForTool(
        copy, cal, tr("Source Match - Step 1\nConnect the airline + short to port 1, then press OK."), sweep);
    const SParameters opened = MeasureForTool(
        copy, cal, tr("Source Match - Step 2\nConnect the airline + open to port 1, then press OK."), sweep);
    const auto& gammaShort = shorted.GetSParam(reflection);
    const auto& gammaOpen = opened.GetSParam(reflection);
    SaveDataAsCSV(resultPath + QStringLiteral("corrected_source_match.csv"), freqs,
                  Characterization::SourceMatchDb(gammaOpen, gammaShort));
    // Computed from the same short and open sweeps as the source match, but needed only at the
    // end, where the airline's own loss is taken out for the reflection tracking.
    const Characterization::CplxVector roundTrip = Characterization::ReflectionRoundTrip(gammaOpen, gammaShort);

    const SParameters thru =
        MeasureForTool(copy, cal, tr("Load Match\nConnect the airline as a thru, then press OK."), sweep);
    // The airline now joins the two ports, so the reflection from the opposite port arrives after
    // the trip along the line and back. The later gate picks it out and leaves out what is
    // reflected at the near connection.
    SaveDataAsCSV(resultPath + QStringLiteral("corrected_load_match.csv"), freqs,
                  Characterization::LogMagDb(
                      Gated(thru.GetSParam(reflection), stim, kLoadMatchGateStart, kLoadMatchGateStop)));

    const QString airline = GetFileNameOpen(this, tr("Select airline s2p file"), tr("SnP File (*.s1p *.s2p)"),
                                            QStringLiteral("DefaultSystemVerSaveDirectory"), QString());
    // Cancelling here costs only the two tracking files; directivity, source match and load match
    // are already on disk.
    if (airline.isEmpty()) {
        Refuse(this, QMessageBox::Warning, tr("Warning"),
               tr("Unable to save transmission and reflection tracking without airline s2p file."));
        return;
    }
    QVector<double> airlineFreqs;
    SParameters airlineData;
    QString error;
    if (!LoadS2PFile(airline, false, airlineFreqs, airlineData, error)) {
        QMessageBox::warning(this, tr("Error Parsing SnP File"), error);
        return;
    }
    // The file dialog also offers one-port files, and those can load without an error. They have
    // no S21, and both tracking results below are built on it.
    if (IsS1PFile(airline)) {
        QMessageBox::warning(this, tr("Invalid file type"), tr("s2p file required for airline."));
        return;
    }
    Characterization::CplxVector airlineS21;
    // The airline file has its own frequency points, while thru and roundTrip are on freqs. The
    // curves are combined point by point, so the airline must be brought onto the same grid first.
    InterpolateArray(airlineFreqs, airlineData.S21, freqs, airlineS21);
    SaveDataAsCSV(resultPath + QStringLiteral("corrected_trans_tracking.csv"), freqs,
                  Characterization::LogMagDb(Characterization::TransmissionTracking(thru.S21, airlineS21)));
    SaveDataAsCSV(resultPath + QStringLiteral("corrected_refl_tracking.csv"), freqs,
                  Characterization::LogMagDb(Characterization::ReflectionTracking(roundTrip, airlineS21)));
}

// --- Kit characterization ----------------------------------------------------------

void MainWindow::calDatabaseCalKit()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    if (RefuseUnconnected())
        return;
    MeasStop();
    if (!ColdAndDeclined())
        CharacterizeCalKit();
    MeasStart();
}

// Calibrates port 1, measures the kit's short, open and load, and stores them as data-based
// standards together with two thrus in a new kit file. Cancelling any dialog ends it before the
// results folder is created. The caller stops and restarts the measurement.
void MainWindow::CharacterizeCalKit()
{
    VNADevice copy = device;
    if (RefuseNoInstrument(copy))
        return;
    const QString errorTitle = tr("Error");
    bool entered = false;
    const QString serial =
        QInputDialog::getText(this, tr("Serial Number"), tr("Enter the serial number of the calibration kit"),
                              QLineEdit::Normal, QString(), &entered);
    // The serial becomes a folder name: a separator would write elsewhere.
    if (!entered || serial.isEmpty() || serial.contains(QLatin1Char('/')) || serial.contains(QLatin1Char('\\'))) {
        Refuse(this, QMessageBox::Critical, errorTitle, tr("Invalid or cancelled serial number. Aborting"));
        return;
    }
    QString model;
    {
        CalKitSelectDialog select(this);
        if (select.exec() != QDialog::Accepted) {
            Refuse(this, QMessageBox::Critical, errorTitle, tr("Cancelled, aborting cal kit characterization."));
            return;
        }
        model = select.CalKitName();
    }
    // Any model other than the female one is treated as male. The choice runs through the file
    // names, the description, the gender of each standard and the delay of the defined thru.
    const bool female = model == QLatin1String(CalKitFemaleModelStr);
    const VNAGender gender = female ? VNAGenderFemale : VNAGenderMale;

    const VNAStimulus stim = GetCalKitCharacterizationConfig();
    const QVector<double> freqs = stim.GetFreqVector();
    const QString abortText = tr("Cannot complete cal kit characterization, aborting.");
    VNACalibration cal;
    if (!SetUpCalibration(this, VNACalTypeSOL, stim, cal)) {
        Refuse(this, QMessageBox::Critical, errorTitle, abortText);
        return;
    }
    if (!MeasureCalibration<SOLCalDlg>(this, copy, cal)) {
        Refuse(this, QMessageBox::Critical, errorTitle,
               tr("Did not finish calibration.\nCannot complete cal kit characterization, aborting."));
        return;
    }
    StampCalibration(cal);
    SaveCalibrationFile(kKitCalFile, cal);
    cal.BuildCorrections(stim);

    struct Measured {
        CalClass cls;
        QString name;
        QString prompt;
        QString saveError;
        int aperture;
        SParameters data;
    };
    // The table drives both loops below: the first fills data in place, the second writes the
    // files and standards. The order here is thus the order of the prompts and of the IDs in the
    // kit.
    Measured standards[] = {
        {CalClassShort, tr("Short"), tr("Meas Short\nConnect the short to port 1, then press enter"),
         tr("Error saving short data:"), kReflectAperture, {}},
        {CalClassOpen, tr("Open"), tr("Meas Open\nConnect the open to port 1, then press enter"),
         tr("Error saving open data:"), kReflectAperture, {}},
        {CalClassLoad, tr("Load"), tr("Meas Load\nConnect the load to port 1, then press enter"),
         tr("Error saving load data:"), kLoadAperture, {}},
    };
    const ToolSweep sweep{false, false, kKitSweeps};
    for (Measured& m : standards) {
        m.data = MeasureForTool(copy, cal, m.prompt, sweep);
        // Smoothed before anything is stored, so the s1p file and the data kept in the kit are the
        // same curve. The load gets 9 points against 71 for short and open. Only S11 is treated,
        // as these are one-port standards.
        m.data.S11 = CalStdSmoothing(m.data.S11, m.aperture, m.aperture);
    }

    // A model M with serial 123 is stored under _results/M SN 123/, with the s1p files in SNP/
    // below it and the kit file named after the folder.
    const QString kitName = model + QStringLiteral(" SN ") + serial;
    const QString kitFolder = QStringLiteral("_results/") + kitName + QStringLiteral("/");
    const QString snpFolder = kitFolder + QStringLiteral("SNP/");
    QDir().mkpath(snpFolder);

    const QString genderText = VNAGenderToString(gender);
    VNACalKit kit;
    kit.Description = female ? QStringLiteral("Kelvane (f) Databased Calibration Kit")
                             : QStringLiteral("Kelvane (m) Databased Calibration Kit");
    kit.Connector = VNAConnector2_92mm;
    const auto add = [&kit](CalKitStandardInfo info, CalClass cls) {
        // The ID is drawn before the standard is appended and then used to enter it in its class,
        // so list and class refer to the same number. info comes by value, so the caller's
        // variable keeps its old ID.
        info.ID = kit.GetNextID();
        kit.standards.append(info);
        kit.PutStandardInClass(info.ID, cls);
    };
    for (const Measured& m : standards) {
        const QString path = snpFolder + genderText + QStringLiteral(" ") + m.name + QStringLiteral(".s1p");
        QString error;
        // A failed s1p file gives a warning but does not end the run: the measured data also goes
        // into the kit itself through info.data.
        if (!StoreSNPFile(path, stim, m.data, true, 0, error))
            Refuse(this, QMessageBox::Warning, tr("Warning"), m.saveError + error);
        CalKitStandardInfo info;
        info.Type = VNAStandardData;
        info.Gender = gender;
        info.Description = genderText + QStringLiteral(" ") + m.name;
        info.DataFileName = path;
        info.DataFreqs = freqs;
        info.DataReflectOnly = true;
        info.data = m.data;
        add(info, m.cls);
    }
    CalKitStandardInfo defined;
    defined.Type = VNAStandardThru;
    defined.Gender = gender;
    defined.Description = QStringLiteral("Defined Thru");
    defined.Delay = female ? kFemaleThruDelayPs : kMaleThruDelayPs;
    defined.Loss = kThruLossGohmPerS;
    // The defined thru is added ahead of the flush one, so it gets its ID and its place in the
    // thru class first. The flush thru sets no delay or loss and keeps the defaults of both.
    add(defined, CalClassThru);
    CalKitStandardInfo flush;
    flush.Type = VNAStandardThru;
    flush.Gender = gender;
    flush.Description = QStringLiteral("Flush Thru");
    add(flush, CalClassThru);

    bool kitWritten = false;
    {
        ApplicationSettings file(kitFolder + kitName + QStringLiteral(".kvk"));
        file.Clear();
        kit.Save(file);
        // Written to disk and checked before the completion message, which would otherwise
        // announce results that were never stored. The inner scope closes the settings object
        // before the outcome is reported.
        kitWritten = file.Sync() == QSettings::NoError;
    }
    if (!kitWritten) {
        Refuse(this, QMessageBox::Critical, errorTitle, abortText);
        return;
    }
    ShowMessageBoxInformation(this, tr("Complete"), tr("Characterization complete. Results stored at ") + kitFolder);
}

// --- Adapter characterization ------------------------------------------------------

void MainWindow::adapterCharacterization()
{
    VNACalibration a;
    VNACalibration b;
    if (!LoadCalibrationFile(kAdapterFileA, a) || !LoadCalibrationFile(kAdapterFileB, b)) {
        qDebug() << "Adapter characterization needs" << kAdapterFileA << "and" << kAdapterFileB;
        return;
    }
    // Both sets of terms on A's points. The two must have been taken at one
    // stimulus: B built for A's is then exact, anything else is refused.
    a.BuildCorrections(a.stimulus);
    b.BuildCorrections(a.stimulus);
    const auto terms = [](const VNACalibration& cal) {
        Characterization::OnePortTerms t;
        // A calibration that is invalid, or valid only by interpolation, hands back terms that
        // were never filled. The size comparison below then refuses them, because they do not have
        // one entry per sweep point.
        if (!cal.valid || cal.interpolating)
            return t;
        cal.GetCalSetStd(t.directivity, CalSetViewerErrorTerms, CalSetStdS11Short, CalSetErrFwdDirectivity);
        cal.GetCalSetStd(t.sourceMatch, CalSetViewerErrorTerms, CalSetStdS11Short, CalSetErrFwdPort1Match);
        cal.GetCalSetStd(t.reflectionTracking, CalSetViewerErrorTerms, CalSetStdS11Short,
                         CalSetErrFwdReflectionTracking);
        return t;
    };
    const Characterization::OnePortTerms termsA = terms(a);
    const Characterization::OnePortTerms termsB = terms(b);
    SParameters adapter;
    // The size is tested first, so the calculation is not reached with terms that do not cover all
    // of A's points. The file is then written with A's stimulus, whose points the result shares.
    if (termsA.Size() != a.stimulus.SweepPoints
        || !Characterization::AdapterSParameters(termsA, termsB, adapter)) {
        qDebug() << "Adapter characterization: the calibrations do not serve the same points";
        return;
    }
    QString error;
    if (!StoreSNPFile(kAdapterResult, a.stimulus, adapter, false, 0, error))
        qDebug() << "Adapter characterization:" << error;
}
