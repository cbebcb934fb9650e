// Connecting through the window: the busy dialog, the factory-calibration
// outcomes as boxes or (hidden) queued errors, connecting by serial, the
// File > Connect menu, and the corrections a factory calibration brings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCryptographicHash>
#include <QMenu>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <complex>
#include <functional>

#include "dialog_driver.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "screenshot.h"
#include "vna_channel.h"
#include "window_fixture.h"

namespace {

// Title / text of every message box shown while it lives; each is
// closed with its first button, the first of each title saved as a picture.
class BoxCloser {
public:
    BoxCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible() || box->buttons().isEmpty())
                    continue;
                if (!m_pictured.contains(box->windowTitle())) {
                    m_pictured << box->windowTitle();
                    screenshot::SaveAndCheck(box, "connect_box_" + box->windowTitle().replace(' ', '_'));
                }
                seen << box->windowTitle() + " / " + box->text();
                box->buttons().first()->click();
            }
        });
        m_timer.start(5);
    }
    QStringList seen;

private:
    QTimer m_timer;
    QStringList m_pictured;
};

// Every -200 text queued, oldest first; the queue is emptied.
QStringList QueuedOperationErrors()
{
    QStringList texts;
    for (const SystemError& e : ErrorQueue::Global()->Snapshot())
        texts << QString::number(e.code) + " " + e.message;
    SysErr::ClearErrors();
    return texts;
}

QString CalText(MainWindow& w)
{
    return StatusText(w, VNAStatusBar::CalibrationField).trimmed();
}

// The blob with its payload changed and the digest made to match it again.
QByteArray Rehashed(QByteArray blob, const std::function<void(QByteArray&)>& change)
{
    const int payloadAt = FactoryCalBlob::HeaderBytes + FactoryCalBlob::HashBytes;
    QByteArray payload = blob.mid(payloadAt);
    change(payload);
    qToLittleEndian<quint32>(quint32(payload.size()), blob.data() + FactoryCalBlob::PayloadLengthOffset);
    return blob.left(FactoryCalBlob::HeaderBytes) + QCryptographicHash::hash(payload, QCryptographicHash::Sha3_256) +
           payload;
}

class ConnectWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        m_devices = "10000001";
        m_factoryCal = false;
        WindowTest::SetUp();
    }
};

// What a window start makes of the instrument's factory calibration, shown
// in boxes, or queued as -200 when hidden; a failure leaves the channels
// without one and the instrument open.
TEST_F(ConnectWindowTest, FactoryCalibrationOutcomesAsBoxesOrQueuedErrors)
{
    const QByteArray good = IdealFactoryCalBlob();
    QByteArray flipped = good;
    flipped[100] = char(flipped[100] ^ 0x04);
    QByteArray pastArea = good;
    qToLittleEndian<quint32>(quint32(FactoryCalBlob::AreaBytes), pastArea.data() + FactoryCalBlob::PayloadLengthOffset);
    const QByteArray notZlib = Rehashed(good, [](QByteArray& p) { p = QByteArray::fromHex("00000100") + QByteArray(60, 'z'); });
    const QByteArray overBound = Rehashed(good, [](QByteArray& p) {
        qToBigEndian<quint32>(FactoryCalBlob::MaxFileBytes + 1, p.data());
    });

    struct Row {
        const char* name;
        std::function<void()> setup;
        const char* text;  // the box's or the queued error's text; null: none
        bool boxed;        // shown as "Factory Cal Error" when not hidden
    };
    const Row rows[] = {
        {"good", [&] { factorycal::PutBlob(good); }, nullptr, false},
        {"blank flash", [] {}, "Missing factory calibration.", true},
        {"flipped payload byte", [&] { factorycal::PutBlob(flipped); }, "Invalid factory cal data.", true},
        {"date query failing",
         [&] {
             factorycal::PutBlob(good);
             ASSERT_EQ(emu->inject("flash_read_fail=3072"), 0);
         },
         "Error reading factory calibration data.", true},
        {"header reaching past the area", [&] { factorycal::PutBlob(pastArea); },
         "Error reading factory calibration data.", true},
        {"payload not zlib", [&] { factorycal::PutBlob(notZlib); }, "Invalid factory calibration data.", false},
        {"declared length over the bound", [&] { factorycal::PutBlob(overBound); },
         "Invalid factory calibration data.", false},
    };
    for (const Row& row : rows) {
        for (bool hidden : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (hidden ? ", hidden" : ", shown"));
            ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_DEVICES=10000001\n"), 0);
            QDir(GetFactoryCalFolder()).removeRecursively();
            SysErr::ClearErrors();
            row.setup();
            Hidden::Set(hidden);
            BoxCloser boxes;
            MainWindow& w = Open();

            ASSERT_TRUE(w.device.Connected());
            EXPECT_TRUE(w.measRunning);
            const QStringList queued = QueuedOperationErrors();
            if (!row.text) {
                EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
                EXPECT_TRUE(queued.isEmpty()) << queued.join('\n').toStdString();
            } else if (hidden || !row.boxed) {
                EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
                EXPECT_EQ(queued, QStringList{QStringLiteral("-200 ") + row.text});
            } else {
                EXPECT_EQ(boxes.seen, QStringList{QStringLiteral("Factory Cal Error / ") + row.text});
                EXPECT_TRUE(queued.isEmpty()) << queued.join('\n').toStdString();
            }
            EXPECT_EQ(w.factoryCalOnDevice.load(), row.text == nullptr);
            const char* label = row.text ? "Cal:None" : "Cal:Factory";
            EXPECT_TRUE(WaitUntil([&] { return CalText(w) == label; })) << CalText(w).toStdString();
            {
                MutexLocker lock(w.traceMutex);
                for (VNAChannel* ch : w.channels)
                    EXPECT_EQ(ch->factoryCalibration.CorrectionsLoaded(), row.text == nullptr);
            }
            Close();
        }
    }
}

// The busy dialog shows while a slow worker reads the whole flash area in
// real time, and the window goes on painting meanwhile.
TEST_F(ConnectWindowTest, BusyDialogShowsWhileTheWindowPaints)
{
    factorycal::PutBlob(IdealFactoryCalBlob());
    Hidden::Set(false);
    MainWindow& w = Open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.DisconnectDevice();
    QDir(GetFactoryCalFolder()).removeRecursively(); // so the flash is read
    ASSERT_EQ(emu->set(-1, "speed", 1), 0);

    QStringList dialogs;
    std::atomic<int> paints{0};
    struct PaintCounter : QObject {
        explicit PaintCounter(std::atomic<int>& n) : count(n) {}
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && o->isWidgetType() && !qobject_cast<QProgressDialog*>(static_cast<QWidget*>(o)->window()))
                ++count;
            return false;
        }
        std::atomic<int>& count;
    } counter(paints);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* busy = qobject_cast<KVProgressDialog*>(top);
            if (!busy || !busy->isVisible())
                continue;
            if (dialogs.isEmpty()) {
                screenshot::SaveAndCheck(busy, "connect_busy_dialog");
                qApp->installEventFilter(&counter);
            }
            dialogs << busy->labelText();
            w.update(); // a repaint the nested loop must serve
        }
    });
    watch.start(20);
    w.ConnectDevice();
    watch.stop();
    qApp->removeEventFilter(&counter);

    ASSERT_FALSE(dialogs.isEmpty()) << "no busy dialog";
    EXPECT_EQ(dialogs.first(), "Connecting Device");
    EXPECT_GT(paints.load(), 0);
    EXPECT_TRUE(w.device.Connected());
    EXPECT_TRUE(w.factoryCalOnDevice.load());
    ASSERT_EQ(emu->set(-1, "speed", 0), 0);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<KVProgressDialog*>(top) && top->isVisible()) << "the busy dialog stayed";
}

class TwoInstrumentsWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        m_devices = "10000001;20000002";
        WindowTest::SetUp();
    }

    // Whether every enabled channel's factory corrections are built.
    static bool FactoryCorrectionsBuilt(MainWindow& w)
    {
        MutexLocker lock(w.traceMutex);
        for (VNAChannel* ch : w.channels)
            if (ch->Enabled && !ch->factoryCalibration.valid)
                return false;
        return true;
    }
};

// By serial, hidden and not: a present serial connects and measures; an
// absent one, or another while connected, gives "No device found." and
// leaves the open instrument as it was; the same serial again refreshes
// the factory calibration with the thread running, and the thread builds it.
TEST_F(TwoInstrumentsWindowTest, ConnectBySerial)
{
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        Hidden::Set(hidden);
        MainWindow& w = Open();
        w.DisconnectDevice();
        BoxCloser boxes;
        // The "No device found." report, by box or queued.
        const auto notFound = [&] {
            const QStringList queued = QueuedOperationErrors();
            if (hidden) {
                EXPECT_TRUE(boxes.seen.isEmpty());
                EXPECT_EQ(queued, QStringList{"-200 No device found."});
            } else {
                EXPECT_TRUE(WaitUntil([&] { return !boxes.seen.isEmpty(); }));
                EXPECT_EQ(boxes.seen, QStringList{"Device Status / No device found."});
                EXPECT_TRUE(queued.isEmpty());
            }
            boxes.seen.clear();
        };

        w.ConnectDevice(30000003);
        EXPECT_FALSE(w.device.Connected());
        notFound();

        w.ConnectDevice(20000002);
        ASSERT_TRUE(w.device.Connected());
        EXPECT_EQ(w.device.GetSerialNumber(), 20000002);
        EXPECT_EQ(StatusText(w, VNAStatusBar::DeviceNameField).trimmed(), "KV7100");
        EXPECT_TRUE(StatusText(w, VNAStatusBar::SerialField).contains("20000002"));
        EXPECT_TRUE(w.measRunning);
        EXPECT_TRUE(WaitUntil([&] { return FactoryCorrectionsBuilt(w); }));

        w.ConnectDevice(10000001);
        EXPECT_EQ(w.device.GetSerialNumber(), 20000002);
        EXPECT_TRUE(StatusText(w, VNAStatusBar::SerialField).contains("20000002"));
        EXPECT_TRUE(w.measRunning);
        notFound();

        // Measuring: the sweep is stopped before the flash is read (strict
        // mode fails the test otherwise), and the fresh copy gets built.
        ASSERT_TRUE(WaitUntil([] { return kvemu::Get(1, "captures") > 0; }));
        QDir(GetFactoryCalFolder()).removeRecursively();
        w.ConnectDevice(20000002);
        EXPECT_TRUE(w.factoryCalOnDevice.load());
        EXPECT_TRUE(w.measRunning);
        EXPECT_TRUE(WaitUntil([&] { return FactoryCorrectionsBuilt(w); }));
        EXPECT_TRUE(QFile::exists(GetFactoryCalFileName(20000002)));
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(QueuedOperationErrors().isEmpty());
        Close();
    }
}

QStringList MenuEntries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << a->text() + (a->isEnabled() ? "" : " (disabled)") + (a->data().isValid() ? " = " + a->data().toString() : "");
    return out;
}

// File > Connect: enabled exactly when unconnected, listing the attached
// instruments that are not open; choosing one connects it.
TEST_F(TwoInstrumentsWindowTest, ConnectMenu)
{
    MainWindow& w = Open();
    ASSERT_EQ(w.device.GetSerialNumber(), 10000001);
    QMenu* menu = w.connectMenu;
    ASSERT_NE(menu, nullptr);
    w.aboutToShowFileMenu();
    EXPECT_FALSE(menu->menuAction()->isEnabled());
    emit menu->aboutToShow();
    EXPECT_EQ(MenuEntries(menu), QStringList{"KV7100: 20000002 = 20000002"});

    w.DisconnectDevice();
    w.aboutToShowFileMenu();
    EXPECT_TRUE(menu->menuAction()->isEnabled());
    emit menu->aboutToShow();
    EXPECT_EQ(MenuEntries(menu), (QStringList{"KV7100: 10000001 = 10000001", "KV7100: 20000002 = 20000002"}));
    menu->popup(QPoint(0, 0));
    screenshot::SaveAndCheck(menu, "connect_menu");
    menu->hide();

    menu->actions().at(1)->trigger();
    EXPECT_TRUE(w.device.Connected());
    EXPECT_EQ(w.device.GetSerialNumber(), 20000002);
    EXPECT_TRUE(w.measRunning);
    w.aboutToShowFileMenu();
    EXPECT_FALSE(menu->menuAction()->isEnabled());
}

TEST_F(WindowTest, ConnectMenuWithoutInstruments)
{
    MainWindow& w = Open();
    w.aboutToShowFileMenu();
    EXPECT_TRUE(w.connectMenu->menuAction()->isEnabled());
    emit w.connectMenu->aboutToShow();
    EXPECT_EQ(MenuEntries(w.connectMenu), QStringList{"No Devices Found (disabled)"});
}

// A factory calibration measured through the emulator's imperfect test set
// and written to its flash: after a connect the open at port 1 reads 1 and
// the status bar says so; with "UseFactoryCal" off the data are raw.
class FactoryCorrectionWindowTest : public WindowTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=default\nKV7100_EMU_CONNECT=" +
               ConnectionFile().toStdString() + "\n";
    }

    static QString ConnectionFile() { return QDir(testenv::TempHome()).filePath(QStringLiteral("ports.txt")); }

    void SetUp() override
    {
        m_devices = "10000001";
        m_factoryCal = false;
        factorycal::Attach(ConnectionFile(), "");
        WindowTest::SetUp();
    }

    void TearDown() override
    {
        Preferences::Get()->UseFactoryCal = true;
        WindowTest::TearDown();
    }

    // Port 1's S11 of channel 1 after a few passes of the measurement thread.
    static double WorstDistanceFromOne(MainWindow& w)
    {
        std::atomic<int> passes{0};
        QObject context;
        QObject::connect(&w.core(), &AcquisitionCore::updateDiagnosticsSignal, &context,
                         [&](double, double, double, int) { ++passes; });
        EXPECT_TRUE(WaitUntil([&] { return passes >= 3; }));
        MutexLocker lock(w.traceMutex);
        const CplxVector& s11 = w.channels[0]->MeasWork.S11;
        double worst = s11.isEmpty() ? 1e9 : 0.0;
        for (const auto& x : s11)
            worst = std::max(worst, std::abs(x - 1.0));
        return worst;
    }
};

TEST_F(FactoryCorrectionWindowTest, CorrectionsAfterConnecting)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    EXPECT_EQ(QueuedOperationErrors(), QStringList{"-200 Missing factory calibration."});
    w.MeasStop();
    VNAStimulus& s = w.activeChannel->Stimulus;
    s.StartFreq = 100e6;
    s.StopFreq = 6e9;
    s.SweepPoints = 21;
    s.IFBW = 100e3;
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QString path = QDir(testenv::TempHome()).filePath(QStringLiteral("factory.vnacal"));
    factorycal::MeasureOnePort(w.device, s, ConnectionFile(), date, path);
    ASSERT_TRUE(w.device.WriteFactoryCal(path, date));

    factorycal::Attach(ConnectionFile(), "port1 = open\n");
    w.ConnectDevice();
    ASSERT_TRUE(w.factoryCalOnDevice.load()) << QueuedOperationErrors().join('\n').toStdString();
    EXPECT_TRUE(WaitUntil([&] { return CalText(w) == "Cal:Factory"; })) << CalText(w).toStdString();
    EXPECT_LT(WorstDistanceFromOne(w), 1e-3);

    Preferences::Get()->UseFactoryCal = false;
    w.stimulusUpdated();
    EXPECT_TRUE(WaitUntil([&] { return CalText(w) == "Cal:Factory (Disabled)"; })) << CalText(w).toStdString();
    EXPECT_GT(WorstDistanceFromOne(w), 0.05);
    EXPECT_TRUE(QueuedOperationErrors().isEmpty());
}

} // namespace
