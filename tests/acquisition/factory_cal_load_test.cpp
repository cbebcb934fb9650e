// Connecting and the factory-calibration refresh against the emulator's
// flash; the boxes are caught at the core's signal.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <mutex>
#include <random>

#include "acquisition_core.h"
#include "application_settings.h"
#include "cal_synthetic.h"
#include "error_queue.h"
#include "factory_cal_blob.h"
#include "factory_cal_support.h"
#include "kvemu_client.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_lib.h"

namespace {

// Must match the serial in the emulator configurations below, since the cache file's name is
// derived from it.
constexpr int kSerial = 10000001;
using factorycal::kAreaOffset;
// The date stored in the flash in most tests; a cache counts as old or current relative to it.
constexpr quint64 kFlashDate = 1700000000;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loadable calibration file dated date.
QByteArray CalFile(quint64 date, double gain = 1.0)
{
    synth::Boxes boxes;
    // Changing the gain gives a file with the same date but other contents, which lets a test tell
    // two equally dated calibrations apart.
    boxes.e10 *= gain;
    VNACalibration cal = synth::OnePortRecord(boxes, synth::Linear(1e6, 6e9, 11), 0);
    cal.DateOfCal = QDateTime::fromSecsSinceEpoch(qint64(date), Qt::UTC);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.vnacal"));
    {
        // The settings object ends with this block, so whatever it still writes on destruction is
        // in the file before it is read back.
        ApplicationSettings settings(path);
        cal.Save(settings);
    }
    return ReadAll(path);
}

// Unlike FactoryCalBlob::Build, this takes the payload length as given and accepts any bytes as
// payload. The digest fits the payload actually passed, so a blob with an honest length gets past
// the digest check and fails only in decompression.
QByteArray WithDigest(quint32 payloadLength, const QByteArray& payload)
{
    QByteArray blob(16, '\0');
    qToLittleEndian<quint64>(kFlashDate, blob.data());
    qToLittleEndian<quint32>(32, blob.data() + 8);
    qToLittleEndian<quint32>(payloadLength, blob.data() + 12);
    return blob + QCryptographicHash::hash(payload, QCryptographicHash::Sha3_256) + payload;
}

// Records the core's boxes in the thread that emits them. The window's
// blocking hand-over is its own connection's; the thread sanitizer cannot
// see through Qt's semaphore, so the record takes a lock instead.
struct BoxCatcher {
    explicit BoxCatcher(AcquisitionCore& core)
    {
        QObject::connect(
            &core, &AcquisitionCore::threadShowMessageBoxSignal, &context,
            [this](const QString& title, const QString& text) {
                std::lock_guard<std::mutex> lock(mutex);
                shown << title + " / " + text;
            },
            Qt::DirectConnection);
    }
    // Returns a copy taken under the lock, so the caller can compare it while further boxes
    // arrive.
    QStringList Boxes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    // Receiver of the connection: when the catcher goes, the connection goes with it, so a catcher
    // made inside a loop records only its own pass.
    QObject context;
    std::mutex mutex;
    QStringList shown;
};

// Starts each test with no cache folder and an empty error queue, and keeps a calibration file
// dated kFlashDate ready in file. Tests put a blob in the emulated flash, run the connect worker,
// and look at the channels, the cache file, the boxes and the error queue.
class FactoryCalLoadTest : public kvemu::EmulatorTest {
protected:
    void SetUp() override
    {
        kvemu::EmulatorTest::SetUp();
        QDir(GetFactoryCalFolder()).removeRecursively();
        SysErr::ClearErrors();
        cachePath = GetFactoryCalFileName(kSerial);
        file = CalFile(kFlashDate);
    }

    // The measurement thread uses the device, so it stops before the disconnect, and both come
    // before the emulator is taken down.
    void TearDown() override
    {
        core.MeasStop();
        core.device.Disconnect();
        kvemu::EmulatorTest::TearDown();
    }

    // The device argument is an index into the configured list of serials: with 10000001;20000002,
    // index 1 is 20000002.
    static void PutBlob(const QByteArray& blob, int device = 0) { factorycal::PutBlob(blob, device); }

    // A failed assertion here returns from this helper only; the calling test goes on without the
    // cache file.
    void PutCache(const QByteArray& bytes)
    {
        QDir().mkpath(GetFactoryCalFolder());
        QFile out(cachePath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Whether the area was read beyond the date query (both start at its
    // first page; the log keeps only the last commands, so a read of the
    // whole area shows by its last page).
    bool AreaRead() const
    {
        const std::string log = kvemu::CommandLog(0);
        // The word boundary keeps longer page numbers that begin with 3072 from matching.
        static const QRegularExpression read(QStringLiteral("flash-read 3072\\b"));
        int firstPage = 0;
        for (auto it = read.globalMatch(QString::fromStdString(log)); it.hasNext(); it.next())
            ++firstPage;
        // One read of the first page is the date query alone. A second one, or a read of page
        // 19454, means the whole area was fetched.
        return firstPage > 1 || log.find("flash-read 19454") != std::string::npos;
    }

    // Every channel's factory calibration is the one dated date.
    bool ChannelsHold(const QDateTime& date)
    {
        MutexLocker lock(core.traceMutex);
        for (VNAChannel* ch : core.channels)
            if (ch->factoryCalibration.DateOfCal != date)
                return false;
        return true;
    }

    // Stamps the channels with a date no blob or cache file here uses, so a calibration that was
    // left alone can be told from one that was loaded.
    void MarkChannels()
    {
        for (VNAChannel* ch : core.channels)
            ch->factoryCalibration.DateOfCal = kPrevious;
    }

    const QDateTime kPrevious = QDateTime::fromSecsSinceEpoch(42, Qt::UTC);
    AcquisitionCore core;
    QString cachePath;
    QByteArray file;
};

// Runs one connect per row, each from a freshly reset emulator, and checks all visible outcomes
// together: box, queued error, flag, channel dates, flash reads and cache file.
TEST_F(FactoryCalLoadTest, RefreshScenarios)
{
    // Absent means no cache file. IsFile means the exact bytes of the calibration in flash, Kept
    // means the same as before the connect, and IsOther means the text that is no calibration.
    enum class Cache { Absent, IsFile, Kept, IsOther };
    struct Row {
        const char* name;
        std::function<void()> setup;
        const char* box;     // "Factory Cal Error" text, or null
        int error;           // queued code, or 0
        bool loaded;         // channels hold the flash's calibration
        bool areaRead;
        Cache cache;
    };
    const QByteArray good = FactoryCalBlob::Build(file, kFlashDate).value();
    // Drops the 16-byte header and the 32-byte digest, leaving the qCompress output.
    const QByteArray payload = good.mid(48);
    QByteArray flipped = good;
    // Byte 100 lies 52 bytes into the payload, so the header stays valid and only the digest check
    // can notice the change.
    flipped[100] = char(flipped[100] ^ 0x04);
    QByteArray overBound = payload;
    qToBigEndian<quint32>(FactoryCalBlob::MaxFileBytes + 1, overBound.data());
    // The longest payload that fits: 48 bytes of header and digest plus this length equal
    // AreaBytes. One more byte reaches past the area.
    const quint32 fullArea = quint32(FactoryCalBlob::AreaBytes - 48);
    const QByteArray fullPayload(int(fullArea), '\x11');

    // Written to the cache as it came, as any file the flash holds.
    const QByteArray kNotCal("[x]\ny=1\n");
    // The kind of fault decides how it is reported. A failed read, a length out of bounds, a wrong
    // digest or blank flash gives a box; a blob with a valid digest whose contents cannot be used,
    // or a cache that cannot be written, gives a queued error and no box.
    const Row rows[] = {
        {"cache as new as the flash",
         [&] {
             // The cached file has the flash's date but another gain, so its bytes differ. Kept
             // therefore shows that the connect did not replace it, and areaRead that only the
             // date was queried.
             PutBlob(good);
             PutCache(CalFile(kFlashDate, 0.5));
         },
         nullptr, 0, true, false, Cache::Kept},
        {"no cache", [&] { PutBlob(good); }, nullptr, 0, true, true, Cache::IsFile},
        {"cache older than the flash",
         [&] {
             // One second older is enough to make the connect fetch the area and rewrite the
             // cache.
             PutBlob(good);
             PutCache(CalFile(kFlashDate - 1));
         },
         nullptr, 0, true, true, Cache::IsFile},
        {"unreadable cache",
         [&] {
             PutBlob(good);
             PutCache("not a calibration");
         },
         nullptr, 0, true, true, Cache::IsFile},
        {"flipped payload byte", [&] { PutBlob(flipped); }, "Invalid factory cal data.", 0,
         false, true, Cache::Absent},
        {"blank flash", [] {}, "Missing factory calibration.", 0, false, false, Cache::Absent},
        {"date query failing",
         [&] {
             // A good blob is stored first, so the error comes from the failing page read and not
             // from blank flash, which has its own message.
             PutBlob(good);
             ASSERT_EQ(emu->inject("flash_read_fail=3072"), 0);
         },
         "Error reading factory calibration data.", 0, false, false, Cache::Absent},
        {"header reaching past the area",
         [&] { PutBlob(WithDigest(fullArea + 1, payload)); },
         "Error reading factory calibration data.", 0, false, true, Cache::Absent},
        {"blob filling the area exactly",
         [&] { PutBlob(WithDigest(fullArea, fullPayload)); }, nullptr, ERR_OPERATION_FAILED, false, true,
         Cache::Absent},
        {"payload not zlib",
         [&] { PutBlob(WithDigest(64, QByteArray::fromHex("00000100") + QByteArray(60, 'z'))); },
         nullptr, ERR_OPERATION_FAILED, false, true, Cache::Absent},
        {"declared length over the bound",
         [&] { PutBlob(WithDigest(quint32(overBound.size()), overBound)); }, nullptr,
         ERR_OPERATION_FAILED, false, true, Cache::Absent},
        {"uncompressed file not a calibration",
         [&] { PutBlob(FactoryCalBlob::Build(kNotCal, kFlashDate).value()); },
         nullptr, ERR_OPERATION_FAILED, false, true, Cache::IsOther},
        {"cache path not writable",
         [&] {
             // The blob itself is good, yet the channels keep their previous calibration when the
             // cache cannot be written. Reading a folder as a file gives an empty array before and
             // after, so Kept compares equal.
             PutBlob(good);
             QDir().mkpath(cachePath); // a folder where the file belongs
         },
         nullptr, ERR_UNABLE_TO_SAVE_FILE, false, true, Cache::Kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core.device.Disconnect();
        // The reset also blanks the flash and clears the command log. The blank flash row relies
        // on this with its empty setup, and AreaRead would otherwise count reads of earlier rows.
        ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_DEVICES=10000001\n"), 0);
        QDir(GetFactoryCalFolder()).removeRecursively();
        SysErr::ClearErrors();
        // Set to the opposite of the expected value, so the check passes only if the connect
        // itself writes the flag.
        core.factoryCalOnDevice = !row.loaded;
        MarkChannels();
        row.setup();
        // Taken after the setup, so that Kept compares with the cache the row has just put there.
        const QByteArray cacheBefore = ReadAll(cachePath);
        BoxCatcher catcher(core);

        // The connect succeeds in each row: trouble with the factory calibration is reported but
        // does not cost the connection.
        EXPECT_TRUE(core.RunConnectWorker());

        EXPECT_EQ(catcher.Boxes(),
                  row.box ? QStringList{QStringLiteral("Factory Cal Error / ") + row.box} : QStringList());
        const QList<SystemError> errors = ErrorQueue::Global()->Snapshot();
        EXPECT_EQ(errors.size(), row.error ? 1 : 0);
        if (row.error && !errors.isEmpty()) {
            EXPECT_EQ(errors[0].code, row.error);
        }
        EXPECT_EQ(core.factoryCalOnDevice.load(), row.loaded);
        if (row.loaded) {
            EXPECT_TRUE(ChannelsHold(QDateTime::fromSecsSinceEpoch(qint64(kFlashDate), Qt::UTC)));
        } else {
            EXPECT_TRUE(ChannelsHold(kPrevious));
        }
        EXPECT_EQ(AreaRead(), row.areaRead);
        switch (row.cache) {
        case Cache::Absent:
            EXPECT_FALSE(QFile::exists(cachePath));
            break;
        case Cache::IsFile:
            EXPECT_EQ(ReadAll(cachePath), file);
            break;
        case Cache::Kept:
            EXPECT_EQ(ReadAll(cachePath), cacheBefore);
            break;
        case Cache::IsOther:
            EXPECT_EQ(ReadAll(cachePath), kNotCal);
            break;
        }
        EXPECT_EQ(kvemu::Get(-1, "violations"), 0) << kvemu::Violations();
    }
}

// With HOME unset there is no place for a cache, but the calibration still reaches the channels.
// This differs from a cache path that exists and refuses the write, where nothing is loaded.
TEST_F(FactoryCalLoadTest, WithoutAHomeFolderNothingIsCached)
{
    PutBlob(FactoryCalBlob::Build(file, kFlashDate).value());
    MarkChannels();
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    const bool connected = core.RunConnectWorker();
    // Restored before the checks, so the last one looks at the usual folder, which SetUp removed;
    // its absence shows that nothing was cached there.
    qputenv("HOME", home);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(core.factoryCalOnDevice.load());
    EXPECT_TRUE(ChannelsHold(QDateTime::fromSecsSinceEpoch(qint64(kFlashDate), Qt::UTC)));
    EXPECT_FALSE(QDir(GetFactoryCalFolder()).exists());
}

class ConnectBySerialTest : public FactoryCalLoadTest {
protected:
    std::string Config() const override { return "KV7100_EMU_DEVICES=10000001;20000002\n"; }
};

// Covers an unknown serial, a chosen one, a different one while connected, and the same one again.
// One catcher spans them all, so the single box expected at the end also shows that the refused
// connects and the refresh opened none.
TEST_F(ConnectBySerialTest, OnlyTheSerialAskedForCounts)
{
    BoxCatcher catcher(core);
    EXPECT_FALSE(core.RunConnectWorker(30000003));
    EXPECT_FALSE(core.device.Connected());

    ASSERT_TRUE(core.RunConnectWorker(20000002));
    EXPECT_EQ(core.device.GetSerialNumber(), 20000002);
    // Another serial while connected fails and leaves the open one alone.
    EXPECT_FALSE(core.RunConnectWorker(10000001));
    EXPECT_EQ(core.device.GetSerialNumber(), 20000002);
    // The same serial again refreshes the factory calibration.
    PutBlob(FactoryCalBlob::Build(file, kFlashDate).value(), 1);
    // Marked after the first connect, so the date checked below can only come from the second
    // connect to the same serial.
    MarkChannels();
    EXPECT_TRUE(core.RunConnectWorker(20000002));
    EXPECT_TRUE(core.factoryCalOnDevice.load());
    EXPECT_TRUE(ChannelsHold(QDateTime::fromSecsSinceEpoch(qint64(kFlashDate), Qt::UTC)));
    // The first connect met blank flash.
    EXPECT_EQ(catcher.Boxes(), QStringList({"Factory Cal Error / Missing factory calibration."}));
}

TEST_F(FactoryCalLoadTest, ConnectWhileMeasuringStopsTheThreadAndRestartsIt)
{
    // Connects through the device object and not the worker, so no factory calibration has been
    // loaded before the measurement starts.
    ASSERT_TRUE(core.device.Connect());
    core.MeasStart();
    ASSERT_TRUE(core.measRunning.load());
    PutBlob(FactoryCalBlob::Build(file, kFlashDate).value());
    BoxCatcher catcher(core);

    // A flash read during a sweep would be refused and end in a box.
    EXPECT_TRUE(core.RunConnectWorker());
    EXPECT_TRUE(catcher.Boxes().isEmpty()) << catcher.Boxes().join('\n').toStdString();
    EXPECT_TRUE(core.factoryCalOnDevice.load());
    EXPECT_TRUE(ChannelsHold(QDateTime::fromSecsSinceEpoch(qint64(kFlashDate), Qt::UTC)));
    // The thread was running before the connect, so it has to be running again afterwards.
    EXPECT_TRUE(core.measRunning.load());
}

// Takes the path opposite to the other tests: the device object writes the blob, and the next
// connect must bring back the same date and, in the cache, the same bytes.
TEST_F(FactoryCalLoadTest, WrittenCalibrationComesBackOnTheNextConnect)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("factory.vnacal"));
    {
        // The block closes the file, which flushes its buffer, before WriteFactoryCal opens it by
        // path.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(qint64(kFlashDate), Qt::UTC);
    ASSERT_TRUE(core.device.Connect());
    ASSERT_TRUE(core.device.WriteFactoryCal(path, date));
    core.device.Disconnect();

    BoxCatcher catcher(core);
    ASSERT_TRUE(core.RunConnectWorker());
    EXPECT_TRUE(catcher.Boxes().isEmpty());
    EXPECT_TRUE(ChannelsHold(date));
    EXPECT_EQ(ReadAll(cachePath), file);
}

// Each row gives the writer one reason to refuse, then compares the whole flash area before and
// after the attempt.
TEST_F(FactoryCalLoadTest, WriterRefusalsLeaveTheFlashAlone)
{
    QTemporaryDir dir;
    const QString calPath = dir.filePath(QStringLiteral("factory.vnacal"));
    const QString noisePath = dir.filePath(QStringLiteral("noise.vnacal"));
    {
        // Both files are closed at the end of this block, so their full contents are on disk when
        // the rows use them.
        QFile out(calPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
        // Random bytes do not compress: this is past the area once compressed.
        QFile noise(noisePath);
        ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
        std::mt19937 random(3);
        QByteArray bytes(int(FactoryCalBlob::AreaBytes), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random());
        noise.write(bytes);
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(qint64(kFlashDate), Qt::UTC);
    // Dated five seconds earlier than the calibration offered for writing, so the two blobs differ
    // and an overwrite would show in the comparison.
    const QByteArray stored = FactoryCalBlob::Build(CalFile(kFlashDate - 5), kFlashDate - 5).value();

    struct Row {
        const char* name;
        bool connect;
        QString path;
        bool blobStored;
    };
    const Row rows[] = {
        {"not connected", false, calPath, false},
        {"unreadable file", true, dir.filePath(QStringLiteral("absent.vnacal")), false},
        {"compressed size past the area", true, noisePath, false},
        {"a blob already stored", true, calPath, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core.device.Disconnect();
        ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_DEVICES=10000001\n"), 0);
        // Stored after the reset, which would otherwise wipe it, and before the connect.
        if (row.blobStored)
            PutBlob(stored);
        if (row.connect) {
            ASSERT_TRUE(core.device.Connect());
        }
        const std::vector<uint8_t> before = kvemu::Flash(0, kAreaOffset, FactoryCalBlob::AreaBytes);
        EXPECT_FALSE(core.device.WriteFactoryCal(row.path, date));
        // Comparing to a bool first makes a failure print true or false instead of the area's
        // bytes.
        EXPECT_EQ(kvemu::Flash(0, kAreaOffset, FactoryCalBlob::AreaBytes) == before, true);
    }
}

} // namespace
