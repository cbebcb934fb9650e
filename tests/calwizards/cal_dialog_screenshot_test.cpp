// What the calibration dialogs show at their initial size, saved for a person
// to look at. The measurement dialogs are built over an instrument that is
// not connected: their worker only waits.
#include <memory>

#include <gtest/gtest.h>

#include "cal_setup_dlg.h"
#include "calibration_properties_dialog.h"
#include "screenshot.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "vna_cal_std_picker.h"
#include "vna_calibration.h"
#include "vna_device.h"
#include "vna_sliding_load_dlg.h"

namespace {

// Builds a calibration with the given type and zero-based port, a small kit and fixed names, so
// that the dialogs have text to show.
VNACalibration ScreenshotCal(VNACalType type, int port)
{
    VNACalibration cal;
    cal.SetCalType(type, port);
    VNACalKit kit;
    kit.name = QStringLiteral("Bench Kit");
    kit.Description = QStringLiteral("3.5mm lab kit");
    kit.Connector = VNAConnector3_5mm;
    const struct {
        int id;
        VNAStandard type;
        VNAGender gender;
        const char* desc;
        CalClass cls;
    } standards[] = {
        {1, VNAStandardShort, VNAGenderMale, "Short M", CalClassShort},
        {2, VNAStandardShort, VNAGenderFemale, "Short F", CalClassShort},
        {3, VNAStandardThru, VNAGenderMale, "Flush thru", CalClassThru},
    };
    // A standard enters the kit in two steps, as an entry in the list and as an ID in its class;
    // the ID ties the two together.
    for (const auto& s : standards) {
        CalKitStandardInfo info;
        info.ID = s.id;
        info.Type = s.type;
        info.Gender = s.gender;
        info.Description = QString::fromLatin1(s.desc);
        kit.standards.append(info);
        kit.PutStandardInClass(s.id, s.cls);
    }
    cal.SetCalKit(kit);
    cal.SerialNumber = 20000001;
    cal.name = QStringLiteral("bench");
    // 5400 seconds put the calibration an hour and a half into the past.
    cal.DateOfCal = QDateTime::currentDateTime().addSecs(-5400);
    return cal;
}

TEST(CalDialogScreenshots, EveryDialogShowsItsWholeText)
{
    VNADevice device;
    struct Shot {
        const char* name;
        VNACalType type;
        int port;
    };
    // The port is zero-based while the picture name counts from 1: cal_sol_port2 uses port 1.
    const Shot measurement[] = {
        {"cal_sol_port1", VNACalTypeSOL, 0},
        {"cal_sol_port2", VNACalTypeSOL, 1},
        {"cal_solt", VNACalTypeSOLT, 0},
        {"cal_solr", VNACalTypeSOLR, 0},
    };
    for (const Shot& s : measurement) {
        SCOPED_TRACE(s.name);
        // Declared before the dialog pointer, so the dialog is destroyed first and cannot outlive
        // the calibration it was built with.
        VNACalibration cal = ScreenshotCal(s.type, s.port);
        std::unique_ptr<QDialog> dlg;
        // SOLCalDlg serves the one-port type; SOLT and SOLR share the other dialog.
        if (s.type == VNACalTypeSOL)
            dlg = std::make_unique<SOLCalDlg>(device, cal);
        else
            dlg = std::make_unique<SOLTCalDlg>(device, cal);
        screenshot::SaveAndCheck(dlg.get(), QString::fromLatin1(s.name));
    }
    // One calibration supplies both the standards listed in the picker and the content of the
    // properties dialog.
    VNACalibration cal = ScreenshotCal(VNACalTypeSOL, 1);
    CalSetupDlg setup;
    screenshot::SaveAndCheck(&setup, QStringLiteral("cal_setup"));
    VNACalStdPicker picker(cal.kit.standards);
    screenshot::SaveAndCheck(&picker, QStringLiteral("cal_std_picker"));
    VNASlidingLoadDlg slide(3);
    screenshot::SaveAndCheck(&slide, QStringLiteral("cal_sliding_load"));
    CalibrationPropertiesDialog properties(cal);
    screenshot::SaveAndCheck(&properties, QStringLiteral("cal_properties"));
}

} // namespace
