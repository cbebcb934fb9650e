#pragma once
// A main window built against the emulated instrument, in a clean
// preferences file, hidden unless a test says otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>

#include <memory>
#include <string>

#include "box_recorder.h"
#include "color_prefs.h"
#include "error_queue.h"
#include "hidden.h"
#include "kvemu_client.h"
#include "main_window.h"
#include "preferences.h"
#include "program_look.h"
#include "vna_lib.h"
#include "vna_status_bar.h"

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

    void Close()
    {
        if (!m_window)
            return;
        m_window->close();
        m_window.reset();
        QApplication::processEvents();
    }

    std::string m_devices;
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
