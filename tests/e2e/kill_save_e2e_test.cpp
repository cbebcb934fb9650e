// SIGKILL at a random moment while files are saved: through remote control
// (a screenshot, the instrument state, a Touchstone export and a remote
// calibration) and by the save_loop helper (the writers no remote command
// reaches). Afterwards each file is its old contents or a complete new
// version, and the next save succeeds. "Complete" is byte for byte where the
// writer's output is fixed, and apart from the date line for Touchstone; a
// screenshot carries the time and a calibration its measured numbers, so
// those are complete when a PNG ends and decodes at the window's size, and a
// calibration holds every key with a value of the full size. TB_KILL_RUNS
// sets the kills per kind (a few here; `make soak` asks for many). Only
// processes started here are killed, by their PID.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <random>
#include <sys/types.h>

#include "connection_switch.h"
#include "ideal_kit.h"
#include "scpi_program.h"

namespace {

using scpitest::Options;
using scpitest::Program;

constexpr int kDefaultRuns = 3;
// The helper saves this often before it would end by itself: far more than a kill lets it.
constexpr int kEndlessSaves = 1000000;
// Lines of saves sent at once to the program, each saving both files twice.
constexpr int kBurstLines = 40;

int Runs()
{
    bool ok = false;
    const int runs = qEnvironmentVariableIntValue("TB_KILL_RUNS", &ok);
    return ok && runs > 0 ? runs : kDefaultRuns;
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool Copy(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The text with the writer's time stamp line blanked: the one line a
// Touchstone file takes from the clock.
QByteArray WithoutDate(QByteArray text)
{
    const int at = text.indexOf("\n!Date:");
    if (at >= 0) {
        const int end = text.indexOf('\n', at + 1);
        text.remove(at + 1, (end < 0 ? text.size() : end) - at - 1);
    }
    return text;
}

// A PNG that ends with its end chunk and decodes to the reference's size:
// a screenshot carries the time of day, so no two are the same bytes.
bool CompletePng(const QByteArray& bytes, QSize size)
{
    static const QByteArray kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    QImage image;
    return bytes.endsWith(kEnd) && image.loadFromData(bytes, "PNG") && image.size() == size;
}

void KillByPid(QProcess& process)
{
    ASSERT_NE(process.processId(), 0);
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(scpitest::kHangGuardMs));
}

std::mt19937 SeededRandom()
{
    const unsigned seed = std::random_device{}();
    std::printf("kill moments from seed %u\n", seed);
    return std::mt19937(seed);
}

// --- the helper's writers -------------------------------------------------------

struct HelperRun {
    bool ok = false;
    qint64 ms = 0;
};

HelperRun RunHelper(const QString& kind, const QString& path, int saves)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(TB_SAVE_LOOP), {kind, path, QString::number(saves)});
    const bool ended = p.waitForFinished(scpitest::kHangGuardMs);
    if (!ended)
        KillByPid(p);
    return {ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, t.elapsed()};
}

TEST(KillDuringSave, HelperWritersLeaveTheOldOrTheNewFile)
{
    QTemporaryDir dir(testenv::TempHome() + QStringLiteral("/kill-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    std::mt19937 random = SeededRandom();
    const int runs = Runs();
    for (const char* name : {"kit", "limit", "ripple", "segment", "csv", "touchstone"}) {
        const QString kind = QString::fromLatin1(name);
        SCOPED_TRACE(name);
        const bool dated = kind == QLatin1String("touchstone");
        const auto same = [dated](const QByteArray& a, const QByteArray& b) {
            return dated ? WithoutDate(a) == WithoutDate(b) : a == b;
        };
        // Version A after one save, B after two; the time of those two
        // (start-up included) spreads the kill moments.
        const QString refA = dir.filePath(kind + ".a");
        const QString refB = dir.filePath(kind + ".b");
        ASSERT_TRUE(RunHelper(kind, refA, 1).ok);
        const HelperRun two = RunHelper(kind, refB, 2);
        ASSERT_TRUE(two.ok);
        const QByteArray a = Read(refA);
        const QByteArray b = Read(refB);
        ASSERT_FALSE(same(a, b)) << "the two versions must differ";

        const QString target = dir.filePath(kind + ".target");
        ASSERT_TRUE(Copy(refB, target));
        std::uniform_int_distribution<int> moment(0, int(two.ms * 3 / 2) + 1);
        for (int run = 0; run < runs; ++run) {
            const QByteArray old = Read(target);
            QProcess loop;
            loop.start(QStringLiteral(TB_SAVE_LOOP), {kind, target, QString::number(kEndlessSaves)});
            ASSERT_TRUE(loop.waitForStarted(scpitest::kHangGuardMs));
            const int ms = moment(random);
            QThread::msleep(ulong(ms));
            KillByPid(loop);
            ASSERT_FALSE(HasFatalFailure());
            const QByteArray now = Read(target);
            EXPECT_TRUE(now == old || same(now, a) || same(now, b))
                << "killed after " << ms << " ms: " << now.size() << " bytes, versions of " << a.size() << " and "
                << b.size();
            // The next save succeeds and writes version A whole, and no second
            // name of the killed save's old file stays beside it.
            EXPECT_TRUE(RunHelper(kind, target, 1).ok);
            EXPECT_TRUE(same(Read(target), a));
            const QFileInfo t(target);
            const QStringList left = QDir(t.absolutePath())
                                         .entryList({QLatin1Char('.') + t.fileName() + QStringLiteral(".keep-*")},
                                                    QDir::Files | QDir::Hidden | QDir::System);
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        }
    }
}

// --- through remote control ---------------------------------------------------------

class KillDuringRemoteSave : public ::testing::Test {
protected:
    void Start(Program& p, const QString& devices = QString())
    {
        Options o;
        o.devices = devices;
        p.Start(o);
    }

    static QString Quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

    QTemporaryDir m_dir{testenv::TempHome() + QStringLiteral("/kill-XXXXXX")};
};

// A file the program saves on a remote command, in two versions.
struct RemoteKind {
    const char* name;
    const char* file;
    // Instruments of the emulator; none when empty.
    const char* devices;
    // Sent once after the start, before any save.
    void (*setup)(Program& p);
    // The line that saves version 0 or 1 to path.
    QString (*save)(const QString& path, int version);
    // Whether bytes are a complete file of the kind; a and b are the two
    // versions the same program run saved.
    bool (*complete)(const QByteArray& bytes, const QByteArray& a, const QByteArray& b);
    // The two versions differ.
    bool distinct;
    // A later run saves the same bytes.
    bool repeatable;
};

const RemoteKind kRemoteKinds[] = {
    // A screenshot carries the time of day: complete is a whole PNG of the
    // window's size.
    {"screenshot", "shot.png", "", [](Program&) {},
     [](const QString& path, int) { return ":SYST:IMAG:SAV \"" + path + '"'; },
     [](const QByteArray& bytes, const QByteArray& a, const QByteArray&) {
         return CompletePng(bytes, QImage::fromData(a, "PNG").size());
     },
     false, false},
    // The instrument state, its averaging count alternating.
    {"state", "bench state.ini", "", [](Program&) {},
     [](const QString& path, int version) {
         return QStringLiteral(":SENS1:AVER:COUN %1;:SYST:PRES:USER:SAVE \"%2\"").arg(2 + version).arg(path);
     },
     [](const QByteArray& bytes, const QByteArray& a, const QByteArray& b) { return bytes == a || bytes == b; },
     true, true},
    // A one-port export of a held 16001-point sweep with a short at port 1,
    // of port 1 and of port 2 in turn. Another run's sweep differs in the
    // last bits.
    {"touchstone", "sweep.s1p", "10000001",
     [](Program& p) {
         ASSERT_TRUE(kvemu::WriteConnectionFile(p.ConnectionFile(), "port1 = short\n"));
         ASSERT_EQ(p.Query(":SENS1:SWE:MODE hold;:SENS1:SWE:POIN 16001;:INIT1;*OPC?"), "1");
     },
     [](const QString& path, int version) {
         return QStringLiteral(":SENS1:EXP:SNP \"%1\",%2").arg(path).arg(1 + version);
     },
     [](const QByteArray& bytes, const QByteArray& a, const QByteArray& b) {
         return WithoutDate(bytes) == WithoutDate(a) || WithoutDate(bytes) == WithoutDate(b);
     },
     true, false},
};

// Each run starts the program, saves version 0 and then 1 (so the save
// after a kill is seen to work, and gives the versions), sends a burst of
// saves alternating the versions and kills the program inside it.
TEST_F(KillDuringRemoteSave, FilesAreOldOrNewAndTheNextSaveWorks)
{
    ASSERT_TRUE(m_dir.isValid());
    std::mt19937 random = SeededRandom();
    const int runs = Runs();
    for (const RemoteKind& kind : kRemoteKinds) {
        SCOPED_TRACE(kind.name);
        const QString target = m_dir.filePath(QString::fromLatin1(kind.file));
        QFile::remove(target);
        QByteArray firstA;
        qint64 saveMs = 0;
        for (int run = 0; run <= runs; ++run) {
            SCOPED_TRACE(run);
            Program p;
            Start(p, QString::fromLatin1(kind.devices));
            ASSERT_FALSE(HasFatalFailure());
            kind.setup(p);
            ASSERT_FALSE(HasFatalFailure());
            QElapsedTimer t;
            t.start();
            ASSERT_EQ(p.Query(kind.save(target, 0) + QStringLiteral(";:SYST:ERR?")), "0,No Error;");
            const qint64 ms = t.elapsed();
            const QByteArray a = Read(target);
            if (run == 0) {
                saveMs = ms;
                firstA = a;
            }
            ASSERT_EQ(p.Query(kind.save(target, 1) + QStringLiteral(";:SYST:ERR?")), "0,No Error;");
            const QByteArray b = Read(target);
            EXPECT_TRUE(kind.complete(a, a, b) && kind.complete(b, a, b) && !a.isEmpty());
            if (kind.repeatable) {
                EXPECT_TRUE(kind.complete(firstA, a, b)) << "a later run saves other bytes";
            }
            if (kind.distinct) {
                ASSERT_FALSE(WithoutDate(a) == WithoutDate(b)) << "the two versions must differ";
            }
            if (run == runs) {
                if (!kind.distinct) {
                    // The last one, to be looked at.
                    QDir().mkpath(QStringLiteral(TB_E2E_ARTIFACT_DIR));
                    Copy(target, QStringLiteral(TB_E2E_ARTIFACT_DIR "/kill-save-") + kind.file);
                }
                p.Finish();
                break;
            }

            QByteArray burst;
            for (int line = 0; line < kBurstLines; ++line)
                burst += (kind.save(target, line % 2) + QLatin1Char('\n')).toUtf8();
            p.client().SendRaw(burst);
            const int killMs = std::uniform_int_distribution<int>(0, int(saveMs * 4) + 1)(random);
            QThread::msleep(ulong(killMs));
            KillByPid(p.Process());
            ASSERT_FALSE(HasFatalFailure());
            const QByteArray now = Read(target);
            EXPECT_TRUE(now == b || kind.complete(now, a, b))
                << "killed after " << killMs << " ms: " << now.size() << " bytes, versions of " << a.size()
                << " and " << b.size();
        }
    }
}

// A one-port calibration of port 1 with the ideal kit, ready to save.
void CalibratePortOne(Program& p)
{
    EXPECT_EQ(p.Query(":SENS:CORR:COLL:CKIT:SEL " + e2ekit::kKit + ";:INIT;*OPC?"), "1");
    p.Send(":SENS:CORR:COLL:METH sol,1");
    const struct {
        const char* standard;
        const char* query;
    } steps[] = {{"short", ":SENS:CORR:COLL:ACQ:SHOR? 1,1"},
                 {"open", ":SENS:CORR:COLL:ACQ:OPEN? 1,2"},
                 {"load", ":SENS:CORR:COLL:ACQ:LOAD? 1,3"}};
    for (const auto& step : steps) {
        ASSERT_TRUE(kvemu::WriteConnectionFile(p.ConnectionFile(), std::string("port1 = ") + step.standard + "\n"));
        EXPECT_EQ(p.Query(step.query), "1") << step.standard;
    }
    EXPECT_EQ(p.Query("SYST:ERR?"), "0,No Error;");
}

// A calibration file's keys, each with the size of its value: what a
// complete file of the same calibration has, whatever the measured numbers
// (they differ from sweep to sweep in their last bits).
QStringList CalShape(const QString& path)
{
    QStringList shape;
    if (!QFile::exists(path))
        return {QStringLiteral("<missing>")};
    QSettings ini(path, QSettings::IniFormat);
    for (const QString& key : ini.allKeys()) {
        const QVariant v = ini.value(key);
        shape << key + QLatin1Char(' ') +
                     (v.type() == QVariant::ByteArray ? QString::number(v.toByteArray().size()) : QStringLiteral("value"));
    }
    return shape;
}

TEST_F(KillDuringRemoteSave, RemoteCalibrationIsOldOrNewAndTheNextSaveWorks)
{
    ASSERT_TRUE(m_dir.isValid());
    std::mt19937 random = SeededRandom();
    const int runs = Runs();
    const QString cal = m_dir.filePath(QStringLiteral("port1.vnacal"));
    const QString save = ":SENS:CORR:COLL:SAVE " + Quoted(cal);
    QStringList reference;
    qint64 saveMs = 0;
    for (int run = 0; run <= runs; ++run) {
        SCOPED_TRACE(run);
        Program p;
        e2ekit::InstallIdealKit(p);
        Start(p, QStringLiteral("10000001"));
        ASSERT_FALSE(HasFatalFailure());
        // The next save works, and writes what the first did.
        CalibratePortOne(p);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(p.Query(save + ";:SYST:ERR?"), "0,No Error;");
        if (run == 0) {
            saveMs = t.elapsed();
            reference = CalShape(cal);
            ASSERT_GT(reference.size(), 10);
        }
        EXPECT_EQ(CalShape(cal), reference);
        if (run == runs) {
            p.Finish();
            break;
        }

        const QByteArray old = Read(cal);
        CalibratePortOne(p);
        ASSERT_FALSE(HasFatalFailure());
        p.Send(save);
        const int ms = std::uniform_int_distribution<int>(0, int(saveMs * 2) + 1)(random);
        QThread::msleep(ulong(ms));
        KillByPid(p.Process());
        ASSERT_FALSE(HasFatalFailure());
        const QByteArray now = Read(cal);
        EXPECT_TRUE(now == old || CalShape(cal) == reference)
            << "killed after " << ms << " ms: a calibration file of " << now.size() << " bytes";
    }
}

} // namespace
