// The factory calibration written to the instrument's flash, on the emulator:
// the refusals, the cancels, and a whole run whose calibration the next
// connection takes from the cache and applies.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <sstream>

#include "error_queue.h"
#include "interpolation.h"
#include "factory_fixture.h"
#include "mutex_locker.h"
#include "touchstone.h"
#include "vna_channel.h"
#include "vna_lib.h"

namespace factorytest {
namespace {

// First page of the flash area that holds the factory calibration.
constexpr int kAreaFirstPage = 3072;
// One past the last page, so the area is pages 3072 to 19455. With the 256-byte pages used for the
// raw flash read in the last test, that is 4 MiB starting at byte 786432.
constexpr int kAreaEndPage = kAreaFirstPage + 16384;

class FactoryCalTest : public FactoryTest {
protected:
    // The assertion returns from this helper alone; on a failure the calling test is marked failed
    // but goes on.
    static void SetTemperature(double t) { ASSERT_EQ(kvemu::Emulator()->set(0, "temperature", t), 0); }

    // A blob in flash, as a programmed unit has.
    static void ProgramFlash(MainWindow& w)
    {
        // A default-constructed calibration is enough here, since the tests using it need a blob
        // to be present and never apply its corrections.
        VNACalibration cal;
        // The inner scope ends the settings object before WriteFactoryCal is given the same path.
        const QString path = QDir::current().filePath(QStringLiteral("blob.vnacal"));
        {
            ApplicationSettings file(path);
            cal.Save(file);
        }
        // The sweep is stopped while the flash is written and queried, then started again so the
        // test goes on with a measuring window. A failed assertion in between returns with the
        // measurement still stopped.
        w.MeasStop();
        ASSERT_TRUE(w.device.WriteFactoryCal(path, QDateTime::fromSecsSinceEpoch(1700000000)));
        ASSERT_TRUE(w.device.HasFactoryCalOnFlash());
        w.MeasStart();
    }

    static QStringList QueuedErrors()
    {
        QStringList out;
        // Taking an error also removes it, which is what ends the loop; a second call returns an
        // empty list unless something new was queued.
        while (SysErr::GetErrorCount() > 0)
            out << SysErr::GetNextErrorAsString();
        return out;
    }

    // Reads of the calibration's pages logged from command index `from` on;
    // the date comes from the area's first page, which does not count.
    static int CalibrationReadsSince(long from)
    {
        std::istringstream log(kvemu::CommandLog(0));
        std::string line;
        int reads = 0;
        while (std::getline(log, line)) {
            long index = -1;
            long page = -1;
            // Both numbers must parse, so lines of other commands drop out before the -1 defaults
            // are compared. With `from` = 50, "cmd 57: flash-read 3073" counts, while page 3072 or
            // command 49 does not.
            if (std::sscanf(line.c_str(), "cmd %ld: flash-read %ld", &index, &page) == 2 && index >= from
                && page > kAreaFirstPage && page < kAreaEndPage)
                ++reads;
        }
        return reads;
    }

    static QString CachePath() { return GetFactoryCalFileName(kSerial); }
};

TEST_F(FactoryCalTest, TemperatureWindowIsInclusive)
{
    MainWindow& w = OpenShown();
    // Values on both sides of each limit: 37.0 and 47.0 must reach the setup dialog, 36.9 and 47.1
    // must be stopped before it.
    const struct {
        double temp;
        bool runs;
    } cases[] = {{36.9, false}, {37.0, true}, {47.0, true}, {47.1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temp);
        SetTemperature(c.temp);
        Operator op;
        // Declining the setup dialog ends an in-range run before it calibrates, so the flash stays
        // blank and the next case is judged by temperature alone.
        op.acceptSetup = false;
        w.calPerformFactoryCal();
        EXPECT_EQ(op.setupDialogs, c.runs ? 1 : 0);
        if (c.runs)
            EXPECT_TRUE(op.boxes.isEmpty()) << op.Titles().join(", ").toStdString(); // cancel is silent
        else
            EXPECT_EQ(op.Titles(), QStringList{"Temperature Warning"});
        // Checked after the refusals and the cancels alike: either way the window must be left
        // measuring.
        EXPECT_TRUE(w.measRunning);
    }
}

TEST_F(FactoryCalTest, OutOfRangeWithACalibrationInFlashWarnsTwiceTemperatureFirst)
{
    MainWindow& w = OpenShown();
    ProgramFlash(w);
    SetTemperature(30.0);
    {
        Operator op;
        w.calPerformFactoryCal();
        EXPECT_EQ(op.setupDialogs, 0);
        // Two titles show that the temperature refusal does not end the checks; the flash is still
        // examined and reported in the same call.
        ASSERT_EQ(op.Titles(), (QStringList{"Temperature Warning", "Cannot Perform Action"}));
        EXPECT_EQ(op.boxes[0].text, "VNA temperature not settled, wait and try again.");
    }
    // Hidden: nobody sees the boxes, the queue tells.
    Hidden::Set(true);
    // Emptied first so that the two errors counted below come from this call.
    SysErr::ClearErrors();
    Operator op;
    w.calPerformFactoryCal();
    EXPECT_TRUE(op.boxes.isEmpty());
    const QStringList errors = QueuedErrors();
    ASSERT_EQ(errors.size(), 2) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors[0].startsWith("-200,") && errors[0].endsWith("VNA temperature not settled, wait and try again."))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains("Device already has factory calibration.")) << errors[1].toStdString();
}

TEST_F(FactoryCalTest, NotConnectedWarnsOnly)
{
    MainWindow& w = OpenShown();
    w.DisconnectDevice();
    Operator op;
    w.calPerformFactoryCal();
    ASSERT_EQ(op.Titles(), QStringList{"Invalid Operation"});
    EXPECT_EQ(op.boxes[0].text, "Device not connected. Cannot perform factory calibration. Aborting.");
    EXPECT_EQ(op.setupDialogs, 0);
    EXPECT_FALSE(w.measRunning);
}

TEST_F(FactoryCalTest, CancellingTheTwoPortDialogAborts)
{
    MainWindow& w = OpenShown();
    Operator op;
    // With no two-port to present, the operator cancels at that step: one measuring dialog has
    // been shown by then, and neither the cache file nor the flash may have been written.
    op.twoPort = nullptr;
    w.calPerformFactoryCal();
    EXPECT_EQ(op.measureDialogs, 1);
    EXPECT_EQ(op.Titles(), QStringList{"Aborted"});
    EXPECT_FALSE(QFile::exists(CachePath()));
    EXPECT_FALSE(w.device.HasFactoryCalOnFlash());
    EXPECT_TRUE(w.measRunning);
}

// A two-port of known S-parameters presented between the ports.
QString WriteKnownTwoPort(const QString& path)
{
    // The factory sweep's range, but with 201 points, so the reader has to interpolate between
    // them.
    VNAStimulus stim = GetFactoryCalConfig();
    stim.SweepPoints = 201;
    SParameters s;
    s.Resize(stim.SweepPoints);
    for (int i = 0; i < s.Size(); ++i) {
        // t runs from 0 to 1 over the sweep, taking |S11| from 0.2 to 0.3 and |S21| from 0.7 to
        // 0.5. S21 turns 20 radians in all, 0.1 per step, which keeps interpolation close. S11 and
        // S22 differ, so swapped ports would show.
        const double t = double(i) / (s.Size() - 1);
        s.S11[i] = std::polar(0.2 + 0.1 * t, 1.0 - 6.0 * t);
        s.S21[i] = std::polar(0.7 - 0.2 * t, -20.0 * t);
        s.S12[i] = s.S21[i];
        s.S22[i] = std::polar(0.3, -2.0 - 5.0 * t);
    }
    QString error;
    // An ASSERT cannot be used here because it returns void and this function returns a value.
    EXPECT_TRUE(StoreSNPFile(path, stim, s, false, 0, error)) << error.toStdString();
    return path;
}

TEST_F(FactoryCalTest, AWholeRunReachesFlashAndTheNextConnectionUsesTheCache)
{
    MainWindow& w = OpenShown();
    {
        Operator op;
        w.calPerformFactoryCal();
        ASSERT_EQ(op.Titles(), QStringList{"Success"});
    }
    EXPECT_TRUE(w.measRunning);
    // The serial is padded with spaces to eight characters, so 1234 gets four in front.
    EXPECT_TRUE(CachePath().endsWith(QStringLiteral("/kv7100_    1234.vnacal"))) << CachePath().toStdString();
    ASSERT_TRUE(QFile::exists(CachePath())) << CachePath().toStdString();
    VNACalibration cache;
    {
        bool ok = false;
        QString error;
        ApplicationSettings file(CachePath());
        cache.Load(file, ok, error);
        ASSERT_TRUE(ok) << error.toStdString();
    }
    EXPECT_EQ(cache.SerialNumber, kSerial);
    EXPECT_EQ(cache.CalType, VNACalTypeSOLT);
    EXPECT_EQ(cache.stimulus.SweepPoints, 1601);
    EXPECT_NEAR(cache.Temp, 40.0, 0.01);
    bool present = false;
    unsigned long flashDate = 0;
    w.MeasStop();
    ASSERT_TRUE(w.device.GetFactoryCalDate(present, flashDate));
    ASSERT_TRUE(present);
    // The flash and the cache must carry the same date to the second, so that the next connection
    // can take the cache for the flash copy.
    EXPECT_EQ(qint64(flashDate), cache.DateOfCal.toSecsSinceEpoch());

    // A second run is refused: the flash holds one.
    w.MeasStart();
    {
        Operator op;
        w.calPerformFactoryCal();
        EXPECT_EQ(op.Titles(), QStringList{"Cannot Perform Action"});
        EXPECT_EQ(op.setupDialogs, 0);
    }

    // Reconnecting takes the cache as current: the flash copy is not read.
    w.DisconnectDevice();
    // The index is taken after disconnecting, so the reads of the calibration run itself are left
    // out of the count.
    const long before = kvemu::Emulator()->command_count(0);
    ASSERT_TRUE(w.core().RunConnectWorker());
    EXPECT_TRUE(w.factoryCalOnDevice);
    EXPECT_EQ(CalibrationReadsSince(before), 0);

    // With no user calibration the factory one corrects a known two-port.
    const VNAStimulus stim = GetFactoryCalConfig();
    VNAChannel* ch = w.GetChannel(0);
    ASSERT_TRUE(ch->factoryCalibration.CorrectionsLoaded());
    // Loaded corrections become valid once built for a stimulus; this has to be the one the sweep
    // below is configured with.
    ch->factoryCalibration.BuildCorrections(stim);
    ASSERT_TRUE(ch->factoryCalibration.valid);
    ASSERT_TRUE(Preferences::Get()->UseFactoryCal);
    Present("between = " + WriteKnownTwoPort(WorkPath("known.s2p")).toStdString() + "\n");
    VNADevice copy = w.device;
    copy.Configure(stim, true, true, true, true, false, false);
    const SParameters corrected = ch->ApplyCorrections(copy.GetSweep());
    QVector<double> freqs;
    SParameters known;
    QString error;
    ASSERT_TRUE(LoadS2PFile(WorkPath("known.s2p"), false, freqs, known, error)) << error.toStdString();
    ASSERT_EQ(corrected.Size(), stim.SweepPoints);
    double worst = 0;
    // The known values are interpolated to each sweep frequency, and `worst` keeps the largest
    // complex distance over all four parameters, so an error in phase counts as much as one in
    // magnitude.
    for (int i = 0; i < stim.SweepPoints; ++i) {
        const double f = stim.StartFreq + i * stim.StepSize();
        for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}) {
            const auto want = InterpolateArray(freqs, known.GetSParam(m), f);
            worst = std::max(worst, std::abs(corrected.GetSParam(m)[i] - want));
        }
    }
    EXPECT_LT(worst, 1e-3);
}

TEST_F(FactoryCalTest, AFlashFaultFailsAndKeepsTheCache)
{
    MainWindow& w = OpenShown();
    // Page 3080 lies inside the area but past its first page, so the date page itself is not
    // corrupted.
    ASSERT_EQ(kvemu::Emulator()->inject(("flash_read_corrupt=" + std::to_string(kAreaFirstPage + 8)).c_str()), 0);
    Operator op;
    w.calPerformFactoryCal();
    EXPECT_EQ(op.Titles(), QStringList{"Failure"});
    // No cache was put there beforehand, so the file shows that the run saves it before the flash
    // step and does not delete it on failure.
    EXPECT_TRUE(QFile::exists(CachePath()));
}

TEST_F(FactoryCalTest, ACacheThatCannotBeSavedLeavesFlashBlank)
{
    MainWindow& w = OpenShown();
    // An older cache the store refuses to rewrite (a section it will not
    // parse): it stays as it was and must not go into flash as the new one.
    const QByteArray older = "[Bad]\nValue=@Variant(\\0\\0\\0\\t@\\0\\0\\0)\n";
    // Opening a file for writing does not create its folder, and no run has made it yet.
    QDir().mkpath(GetFactoryCalFolder());
    {
        QFile file(CachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    Operator op;
    w.calPerformFactoryCal();
    EXPECT_EQ(op.Titles(), QStringList{"Failure"});
    w.MeasStop();
    EXPECT_FALSE(w.device.HasFactoryCalOnFlash());
    // Read from the emulator's memory, not through the device: 16 pages from the start of the
    // area. Erased flash reads 0xFF, so a partly written blob would show even where no valid
    // calibration is found.
    const std::vector<uint8_t> area = kvemu::Flash(0, long(kAreaFirstPage) * 256, 4096);
    EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0xFF; }));
    QFile file(CachePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), older);
}

} // namespace
} // namespace factorytest
