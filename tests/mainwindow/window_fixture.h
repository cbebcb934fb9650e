#pragma once
// A main window built against the emulated instrument, in a clean
// preferences file, hidden unless a test says otherwise. Each instrument
// holds an ideal factory calibration, as a calibrated unit would, unless a
// test clears m_factoryCal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <memory>
#include <string>

#include "box_recorder.h"
#include "application_settings.h"
#include "color_prefs.h"
#include "cal_synthetic.h"
#include "error_queue.h"
#include "factory_cal_blob.h"
#include "factory_cal_support.h"
#include "hidden.h"
#include "kvemu_client.h"
#include "main_window.h"
#include "preferences.h"
#include "program_look.h"
#include "test_env.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_status_bar.h"

// A file in the test's throw-away home.
inline QString TempPath(const QString& name)
{
    return QDir(testenv::TempHome()).filePath(name);
}

// Commands with that leading word in the instrument's log so far (the whole
// run with kWholeCommandLog in the emulator's configuration).
inline constexpr char kWholeCommandLog[] = "KV7100_EMU_LOG_LIMIT=1000000\n";
inline int LoggedCommands(const std::string& word)
{
    const std::string log = kvemu::CommandLog(0);
    const std::string needle = word + " ";
    int n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++n;
    return n;
}

// The text a status bar field shows.
inline QString StatusText(MainWindow& w, VNAStatusBar::Field field)
{
    return w.vnaStatusBar->Label(field)->text();
}

class WindowTest : public kvemu::EmulatorTest {
protected:
    // No instrument unless a test chooses one.
    std::string Config() const override { return "KV7100_EMU_DEVICES=" + m_devices + "\n"; }

    void SetUp() override
    {
        // The version check goes to a loopback port nothing listens on.
        qputenv("TRACEBENCH_DOWNLOAD_HOST", "127.0.0.1:9");
        QFile::remove(GetPreferencesIniPath());
        ResetPreferences();
        InstallProgramLook(); // as the program's main does
        Hidden::Set(true);
        SysErr::ClearErrors();
        kvemu::EmulatorTest::SetUp();
        QDir(GetFactoryCalFolder()).removeRecursively();
        if (m_factoryCal) {
            const QByteArray blob = IdealFactoryCalBlob();
            const int devices = m_devices.empty() ? 0 : int(QString::fromStdString(m_devices).split(';').size());
            for (int device = 0; device < devices; ++device)
                factorycal::PutBlob(blob, device);
        }
    }

    // A two-port calibration that changes nothing, over the instrument's range.
    static QByteArray IdealFactoryCalBlob()
    {
        constexpr quint64 kDate = 1700000000;
        VNACalibration cal = synth::TwoPortRecord(VNACalTypeSOLT, synth::Boxes::Ideal(), synth::Linear(1e6, 50e9, 11));
        cal.DateOfCal = QDateTime::fromSecsSinceEpoch(qint64(kDate), Qt::UTC);
        const QString path = QDir(testenv::TempHome()).filePath(QStringLiteral("ideal-factory.vnacal"));
        QFile::remove(path);
        {
            ApplicationSettings settings(path);
            cal.Save(settings);
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return FactoryCalBlob::Build(file.readAll(), kDate).value_or(QByteArray());
    }

    void TearDown() override
    {
        Close();
        Hidden::Set(false);
        SysErr::ClearErrors();
        kvemu::EmulatorTest::TearDown();
        QFile::remove(GetPreferencesIniPath());
        ResetPreferences();
    }

    // The process-wide preferences as a fresh start reads them.
    static void ResetPreferences()
    {
        Preferences::Get()->Clear(); // empties the file, keeps the values
        Preferences::DestroyInstance();
        QFile::remove(GetPreferencesIniPath());
    }

    MainWindow& Open()
    {
        m_window = std::make_unique<MainWindow>();
        return *m_window;
    }

    // Edits channel fields the way the program does: with the measurement
    // thread stopped, restarting it only when it ran.
    template <typename Edit>
    static void WhileStopped(MainWindow& w, Edit&& edit)
    {
        const bool running = w.measRunning;
        w.MeasStop();
        edit();
        if (running)
            w.MeasStart();
    }

    void Close()
    {
        if (!m_window)
            return;
        m_window->close();
        m_window.reset();
        QApplication::processEvents();
    }

    std::string m_devices;
    bool m_factoryCal = true;
    std::unique_ptr<MainWindow> m_window;
};

// The same on one emulated instrument, which the window opens.
class InstrumentWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        m_devices = "10000001";
        WindowTest::SetUp();
    }
};

// The same, the instrument sweeping at its real pace.
class SweepingWindowTest : public WindowTest {
protected:
    std::string Config() const override { return WindowTest::Config() + "KV7100_EMU_SPEED=1\n"; }

    void SetUp() override
    {
        m_devices = "10000001";
        WindowTest::SetUp();
    }

    // The window measuring channels 1 and 2, 101 points each at 100 kHz.
    MainWindow& OpenSweepingTwoChannels()
    {
        MainWindow& w = Open();
        EXPECT_TRUE(w.device.Connected());
        w.MeasStop();
        w.channels[1]->Enabled = true;
        for (VNAChannel* ch : {w.channels[0], w.channels[1]}) {
            ch->Stimulus.SweepPoints = 101;
            ch->Stimulus.IFBW = 100e3;
        }
        w.MeasStart();
        EXPECT_TRUE(w.measRunning);
        return w;
    }
};
