// The connect workers and the factory-calibration refresh of AcquisitionCore.
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "acquisition_core.h"
#include "application_settings.h"
#include "error_queue.h"
#include "factory_cal_blob.h"
#include "mutex_locker.h"
#include "vna_calibration.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "worker_event_loop.h"

namespace {
constexpr char kConnectThreadName[] = "VNA Open Device Thread";
} // namespace

bool AcquisitionCore::RunConnectWorker()
{
    return RunConnectWorker([this] { return ConnectDeviceInThread(); });
}

bool AcquisitionCore::RunConnectWorker(int serial)
{
    return RunConnectWorker([this, serial] { return ConnectDeviceBySerialInThread(serial); });
}

// Measuring stops before body touches the device, and resumes only if it ran before and a device
// is open afterwards. The test is on the device and not on the result: when body refuses because
// another serial is open, it returns false, yet that device goes on measuring.
bool AcquisitionCore::RunConnectWorker(const std::function<bool()>& body)
{
    const bool wasMeasuring = measRunning.load();
    MeasStop();
    bool connected = false;
    // The lambda writes the local connected by reference, so this call must not return before body
    // has finished.
    RunWorkerInEventLoop(kConnectThreadName, [&] { connected = body(); });
    if (wasMeasuring && device.Connected())
        MeasStart();
    return connected;
}

// True means the device is open, not that a factory calibration was found: a failure there is
// reported on its own and does not undo the connection.
bool AcquisitionCore::ConnectDeviceInThread()
{
    if (device.IsDemoMode() || !device.Connect())
        return false;
    LoadFactoryCalInThread();
    return true;
}

bool AcquisitionCore::ConnectDeviceBySerialInThread(int serial)
{
    // Connect(serial) is true at once for any open device: only the serial
    // asked for counts.
    if (device.IsDemoMode())
        return false;
    // With serial 7 open and 9 asked for, this returns false and leaves device 7 connected.
    if (device.Connected() && device.GetSerialNumber() != serial)
        return false;
    if (!device.Connect(serial))
        return false;
    LoadFactoryCalInThread();
    return true;
}

// Chooses between the cache file and the flash by their dates in seconds. A cache dated 1000
// serves a flash date of 1000, while a flash date of 1001 causes a full read. Every early return
// leaves the channels with the calibration they had, even if the cache itself loaded well.
void AcquisitionCore::LoadFactoryCalInThread()
{
    if (!device.Connected() || device.IsDemoMode())
        return;
    VNACalibration cal;
    const QString path = GetFactoryCalFileName(device.GetSerialNumber());
    const quint64 diskDate = LoadFactoryCalCache(path, cal);

    // Cleared first, so that the two error returns below leave it false.
    factoryCalOnDevice = false;
    bool present = false;
    unsigned long flashDate = 0;
    if (!device.GetFactoryCalDate(present, flashDate)) {
        FactoryCalErrorBox(tr("Error reading factory calibration data."));
        return;
    }
    if (!present) {
        FactoryCalErrorBox(tr("Missing factory calibration."));
        return;
    }
    factoryCalOnDevice = true;

    if (diskDate >= quint64(flashDate)) {
        qDebug() << "Factory cal on disk up to date.";
    } else {
        qDebug() << "Newer factory cal on flash, reading factory cal.";
        if (!ReadFactoryCalFromFlash(path, cal)) {
            factoryCalOnDevice = false;
            return;
        }
    }

    {
        // Held only for the copies: the device and file work above is done by now, so other users
        // of traceMutex do not wait for it.
        MutexLocker lock(traceMutex);
        for (VNAChannel* ch : channels)
            ch->factoryCalibration = cal;
    }
}

void AcquisitionCore::FactoryCalErrorBox(const QString& text)
{
    emit threadShowMessageBoxSignal(tr("Factory Cal Error"), text);
}

// Returns the date of the cached calibration, or 0 when there is no usable cache, which makes a
// flash date above 0 count as newer.
quint64 AcquisitionCore::LoadFactoryCalCache(const QString& path, VNACalibration& cal)
{
    if (path.isEmpty() || !QFile::exists(path))
        return 0;
    bool ok = false;
    QString error;
    ApplicationSettings settings(path);
    cal.Load(settings, ok, error);
    // A null date has no defined seconds; a date before the epoch counts as none.
    if (!ok || !cal.DateOfCal.isValid())
        return 0;
    // Without the clamp, a date 5 seconds before 1970 would wrap to 18446744073709551611 and pass
    // as newer than the flash.
    return quint64(std::max<qint64>(0, cal.DateOfCal.toSecsSinceEpoch()));
}

bool AcquisitionCore::ReadFactoryCalFromFlash(const QString& path, VNACalibration& cal)
{
    std::vector<uint8_t> buffer(size_t(FactoryCalBlob::AreaBytes), 0);
    if (!device.ReadFactoryCal(buffer)) {
        FactoryCalErrorBox(tr("Error reading factory calibration data."));
        return false;
    }
    const FactoryCalBlob::Parsed blob = FactoryCalBlob::Parse(
        QByteArray::fromRawData(reinterpret_cast<const char*>(buffer.data()), int(buffer.size())));
    switch (blob.failure) {
    case FactoryCalBlob::Failure::None:
        break;
    case FactoryCalBlob::Failure::OutOfBounds:
        FactoryCalErrorBox(tr("Error reading factory calibration data."));
        return false;
    case FactoryCalBlob::Failure::HashMismatch:
        FactoryCalErrorBox(tr("Invalid factory cal data."));
        return false;
    case FactoryCalBlob::Failure::InvalidData:
        SysErr::AddSystemError(ERR_OPERATION_FAILED, tr("Invalid factory calibration data."));
        return false;
    }
    return StoreFactoryCalFile(path, blob.file, cal);
}

bool AcquisitionCore::StoreFactoryCalFile(const QString& path, const QByteArray& file, VNACalibration& cal)
{
    // Without a home folder nothing is cached: the file is loaded through a
    // temporary folder that goes with this call.
    QTemporaryDir scratch;
    QString target = path;
    if (target.isEmpty()) {
        if (!scratch.isValid()) {
            SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, scratch.path());
            return false;
        }
        target = scratch.filePath(QStringLiteral("factory.vnacal"));
    } else {
        QDir().mkpath(GetFactoryCalFolder());
    }
    // Whole or not at all: a half-written cache would be loaded next time,
    // and a failed write must not let the older cache pass as the new one.
    QSaveFile out(target);
    // write gives -1 on error or a smaller count when short, and both differ from the file size.
    // Without a commit the previous target stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, target);
        return false;
    }
    // Loading into a separate object keeps cal, which may hold the older cache, unchanged unless
    // the new file loads.
    VNACalibration fresh;
    bool ok = false;
    QString error;
    {
        ApplicationSettings settings(target);
        fresh.Load(settings, ok, error);
    }
    if (!ok) {
        SysErr::AddSystemError(ERR_OPERATION_FAILED, tr("Invalid factory calibration data."));
        return false;
    }
    cal = fresh;
    return true;
}
