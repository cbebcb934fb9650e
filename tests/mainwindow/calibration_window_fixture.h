#pragma once
// The window on the emulated instrument with the operator's calibration kit
// (data-based standards from the very files the emulator presents at the
// ports), a fresh kit folder and calibration folder, and the connection file
// through which a test swaps standards and devices.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QObject>
#include <QTemporaryDir>

#include <complex>
#include <optional>

#include "application_settings.h"
#include "connection_switch.h"
#include "dialog_driver.h"
#include "every_poll.h"
#include "mutex_locker.h"
#include "preferences.h"
#include "touchstone.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"
#include "vna_calkit_catalogue.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_meas.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace calwindow {


using Cplx = std::complex<double>;

inline const QString kKitName = QStringLiteral("Bench Kit");
constexpr int kPoints = 21;

// A file of constant S-parameters between two frequencies that cover every sweep.
inline QString WriteNetwork(const QString& path, Cplx s11, Cplx s21 = 0.0, Cplx s12 = 0.0, Cplx s22 = 0.0)
{
    SParameters data;
    data.S11 = {s11, s11};
    data.S21 = {s21, s21};
    data.S12 = {s12, s12};
    data.S22 = {s22, s22};
    QString error;
    EXPECT_TRUE(StoreSNPFile(path, QVector<double>{1e6, 50e9}, data, path.endsWith(".s1p"), 0, error))
        << error.toStdString();
    return path;
}

inline CalKitStandardInfo DataStandard(int id, const QString& file)
{
    CalKitStandardInfo s;
    s.ID = id;
    s.Type = VNAStandardData;
    s.Description = QFileInfo(file).baseName();
    s.DataFileName = QFileInfo(file).baseName();
    bool onePort = false;
    QString error;
    EXPECT_TRUE(LoadS2PFile(file, true, s.DataFreqs, s.data, onePort, error)) << error.toStdString();
    s.DataReflectOnly = onePort;
    return s;
}

struct Standards {
    QString shortFile, openFile, loadFile;
};

// An operator's kit: data-based short, open and load (the very files the
// emulator presents) and a flush thru; a load given replaces the data load.
inline void WriteKit(const QString& folder, const Standards& files, const QString& name = kKitName,
                     std::optional<CalKitStandardInfo> load = std::nullopt)
{
    VNACalKit kit;
    kit.name = name;
    kit.Description = QStringLiteral("bench standards");
    kit.standards = {DataStandard(1, files.shortFile), DataStandard(2, files.openFile),
                     DataStandard(3, files.loadFile)};
    CalKitStandardInfo thru;
    thru.ID = 4;
    thru.Type = VNAStandardThru;
    thru.Description = QStringLiteral("flush thru");
    kit.standards.append(thru);
    kit.PutStandardInClass(1, CalClassShort);
    kit.PutStandardInClass(2, CalClassOpen);
    if (load) {
        kit.standards[2] = *load;
        kit.PutStandardInClass(load->ID, CalClassLoad);
    } else {
        kit.PutStandardInClass(3, CalClassLoad);
    }
    kit.PutStandardInClass(4, CalClassThru);
    ApplicationSettings settings(QDir(folder).filePath(name + calKitFileExt));
    kit.Save(settings);
    ASSERT_EQ(settings.Sync(), QSettings::NoError);
}

inline const QString kSlidingKitName = QStringLiteral("Sliding Kit");
constexpr int kSlidingLoadId = 5;

// The operator's kit with a sliding load (kSlidingLoadId) in place of the
// fixed one, as kSlidingKitName.
inline void WriteSlidingKit(const QString& folder, const Standards& files)
{
    CalKitStandardInfo slide;
    slide.ID = kSlidingLoadId;
    slide.Type = VNAStandardSlidingLoad;
    slide.Description = QStringLiteral("sliding load");
    WriteKit(folder, files, kSlidingKitName, slide);
}

// Presses the button with this text inside the group box with this title.
inline bool PressIn(QWidget* dialog, const QString& group, const QString& text)
{
    for (QGroupBox* box : dialog->findChildren<QGroupBox*>())
        if (box->title() == group)
            return PressButton(box, text);
    return false;
}

inline void Activate(QComboBox* combo, int index)
{
    ASSERT_GE(index, 0);
    ChooseItem(combo, index);
}

class CalWindowTest : public WindowTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_ERRORS=" + m_errors + "\nKV7100_EMU_NOISE=0\n"
               "KV7100_EMU_CONNECT=" +
               m_connect.toStdString() + "\n";
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_connect = m_dir.filePath("connect.txt");
        ASSERT_TRUE(kvemu::WriteConnectionFile(m_connect, ""));
        m_devices = "10000001";
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        Hidden::Set(false);
        Preferences::Get()->ShowStdSelectorOneStd = false;
        const QString kits = m_dir.filePath("kits");
        ASSERT_TRUE(QDir().mkpath(kits));
        SetDefaultUserDirectory(userCalKitDirectoryKey, kits);
        SetDefaultUserDirectory("DefaultCalSetSaveDirectory", m_dir.path());
        m_std.shortFile = WriteNetwork(m_dir.filePath("short.s1p"), -1.0);
        m_std.openFile = WriteNetwork(m_dir.filePath("open.s1p"), 1.0);
        m_std.loadFile = WriteNetwork(m_dir.filePath("load.s1p"), 0.0);
        WriteKit(kits, m_std);
    }

    // The standards and devices at the ports, as the operator swaps them.
    void Attach(const QString& description) { ASSERT_TRUE(kvemu::WriteConnectionFile(m_connect, description.toStdString())); }

    // The active trace shows meas: the thread sweeps the ports the traces need.
    MainWindow& OpenMeasuring(VNASweepType sweep, VNATraceMeas meas = VNATraceMeasS11)
    {
        MainWindow& w = Open();
        EXPECT_TRUE(w.device.Connected());
        w.MeasStop();
        {
            MutexLocker lock(w.traceMutex);
            w.GetActiveTrace()->SetMeas(meas);
        }
        VNAStimulus& s = w.activeChannel->Stimulus;
        s.SweepType = sweep;
        s.StartFreq = 10e6;
        s.StopFreq = 6e9;
        s.SweepPoints = kPoints;
        s.IFBW = 10e3;
        w.MeasStart();
        return w;
    }

    // Changes the active channel's calibration as the window does: with the
    // measurement thread stopped.
    static void ChangeCalibration(MainWindow& w, const std::function<void(VNACalibration&)>& change)
    {
        w.MeasStop();
        change(w.activeChannel->calibration);
        w.MeasStart();
    }

    // The corrected data of a whole sweep of what is attached now: of the
    // active channel unless one is named; data picks the stage (MeasWork:
    // after the fixtures).
    SParameters MeasureCorrected(MainWindow& w, const QString& description, int channel = -1,
                                 SParameters VNAChannel::*data = &VNAChannel::MeasCal)
    {
        w.MeasStop();
        Attach(description);
        // The thread reports its diagnostics after each whole sweep.
        int sweeps = 0;
        QObject context;
        QObject::connect(&w, &MainWindow::updateDiagnosticsSignal, &context, [&] { ++sweeps; },
                         Qt::QueuedConnection);
        w.MeasStart();
        EXPECT_TRUE(WaitUntil([&] { return sweeps >= 2; }, 120000));
        w.MeasStop();
        const VNAChannel* ch = channel < 0 ? w.activeChannel : w.GetChannel(channel);
        SParameters out = ch->*data;
        w.MeasStart();
        return out;
    }

    QTemporaryDir m_dir;
    QString m_connect;
    std::string m_errors = "default";
    Standards m_std;
};

// Answers each file dialog with the next path of the list; an empty path,
// or none left, cancels it.
class FileAnswers {
public:
    explicit FileAnswers(QStringList paths) : m_paths(std::move(paths))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QFileDialog*>(w);
                if (!d || !d->isVisible())
                    continue;
                ++asked;
                const QString path = m_paths.isEmpty() ? QString() : m_paths.takeFirst();
                if (path.isEmpty()) {
                    d->reject();
                    continue;
                }
                d->setOption(QFileDialog::DontConfirmOverwrite);
                d->selectFile(path);
                static_cast<QDialog*>(d)->accept();
            }
        });
        m_timer.start();
    }
    int asked = 0;

private:
    QStringList m_paths;
    QTimer m_timer;
};

} // namespace calwindow
