// Remote commands: the common commands, the error queue, local mode, image
// and print, closing, the version, instruments, the factory-calibration
// preference and the instrument-state files.
#include "main_window.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "error_queue.h"
#include "preferences.h"
#include "scpi_def.h"
#include "scpi_errors.h"
#include "scpi_remote_dialog.h"

namespace {
const QString kSoftwareVersion = QStringLiteral("1.0.14");
} // namespace

// Returns true for each command id listed here, even when the command failed, and false just for
// an id it does not know. Failures therefore reach the client through the error queue or the
// reply, not through the return value.
bool MainWindow::SCPIHandleSystemCommand(Scpi* parser)
{
    switch (parser->commandId) {
    case SCPI_IDN_Q: {
        // The identity keeps four comma-separated fields in both cases. Without a device the two
        // pieces join to "Kelvane,,,", so a client that splits at the commas still finds the empty
        // model, serial and firmware fields.
        QString identity = QStringLiteral("Kelvane,");
        if (device.Connected())
            identity += QStringLiteral("%1,%2,%3")
                            .arg(device.GetDeviceName())
                            .arg(device.GetSerialNumber())
                            .arg(device.GetFirmwareVersion());
        else
            identity += QStringLiteral(",,");
        parser->SubmitReply(identity);
        return true;
    }
    case SCPI_OPC_Q:
        // The "1" must follow the wait, because the client takes its arrival as the sign that
        // pending work is complete.
        WaitForOPC();
        parser->SubmitReply("1");
        return true;
    case SCPI_RST:
        Preset(false);
        return true;
    case SCPI_SYST_ERR_COUN_Q:
        parser->SubmitReply(SysErr::GetErrorCount());
        return true;
    case SCPI_SYST_ERR_NEXT_Q:
        parser->SubmitReply(SysErr::GetNextErrorAsString());
        return true;
    case SCPI_SYST_ERR_CLEA:
        SysErr::ClearErrors();
        return true;
    case SCPI_SYST_COMM_GTL:
        scpiRemoteDialog->done(0);
        return true;
    case SCPI_SYST_IMAG_SAV: {
        QString file;
        // Without a usable file name nothing is saved, yet the command still counts as handled.
        if (parser->GetNextParameterFileName(file))
            saveAsImage(file);
        return true;
    }
    case SCPI_SYST_PRIN:
        printScreen(false);
        return true;
    case SCPI_SYST_CLOS:
        close();
        return true;
    case SCPI_SYST_VER_Q:
        // This is the program's own version and needs no device; the firmware version is part of
        // the identity reply.
        parser->SubmitReply(kSoftwareVersion);
        return true;
    case SCPI_SYST_DEV_ACT_Q:
        parser->SubmitReply(device.Connected());
        return true;
    case SCPI_SYST_DEV_COUN_Q:
        // An open device makes the count 0, in step with the list query below, which refuses to
        // list while a device is open.
        parser->SubmitReply(device.Connected() ? 0 : int(VNADevice::GetDeviceList().size()));
        return true;
    case SCPI_SYST_DEV_LIST_Q:
        if (device.Connected()) {
            SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Device already open"));
            return true;
        }
        // Submits one reply per serial number, so an empty device list submits none.
        for (int serial : VNADevice::GetDeviceList())
            parser->SubmitReply(QString::number(serial));
        return true;
    case SCPI_SYST_DEV_CURR_Q:
        parser->SubmitReply(device.Connected() ? QString::number(device.GetSerialNumber()) : QStringLiteral("0"));
        return true;
    case SCPI_SYST_DEV_CON_Q: {
        if (device.Connected()) {
            // The query gets its 0 as well as the queued error, so a client waiting for an answer
            // is not left hanging.
            parser->SubmitReply(0);
            SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Device already connected"));
            return true;
        }
        int serial = 0;
        if (!parser->GetNextParameterInt(serial, true))
            return true;
        // The serial is looked up in a fresh device list first, so ConnectDevice is not called for
        // an instrument that is not there.
        const std::vector<int> list = VNADevice::GetDeviceList();
        if (std::find(list.begin(), list.end(), serial) == list.end()) {
            parser->SubmitReply(0);
            SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Device not found"));
            return true;
        }
        ConnectDevice(serial);
        // Asks the device after the attempt instead of assuming success, so a failed connection is
        // reported as such.
        parser->SubmitReply(device.Connected());
        return true;
    }
    case SCPI_SYST_DEV_DISC_Q:
        DisconnectDevice();
        // The answer is 1 whether or not a device was connected before.
        parser->SubmitReply(1);
        return true;
    case SCPI_SYST_PREF_FCAL_STAT: {
        bool on = false;
        // The preference changes only after a successful parse; otherwise the initial false would
        // switch the factory calibration off.
        if (parser->GetNextParameterBool(on))
            Preferences::Get()->UseFactoryCal = on;
        return true;
    }
    case SCPI_SYST_PREF_FCAL_STAT_Q:
        parser->SubmitReply(Preferences::Get()->UseFactoryCal.load());
        return true;
    case SCPI_SYST_PRES_USER_SAVE: {
        // A failed write is queued by the save itself.
        QString file;
        if (parser->GetNextParameterFileName(file))
            SaveInstrumentState(file);
        return true;
    }
    case SCPI_SYST_PRES_USER_LOAD: {
        QString file;
        if (!parser->GetNextParameterFileName(file))
            return true;
        // The load passes over a missing file in silence; a client would
        // take that for success.
        if (!QFileInfo(file).isFile()) {
            SysErr::AddSystemError(ERR_OPERATION_FAILED, scpiStrUnableToReadFile);
            return true;
        }
        LoadInstrumentState(file);
        return true;
    }
    default:
        return false;
    }
}
