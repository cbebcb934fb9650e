#pragma once
// The program as a child process driven over remote control: `tracebench
// --hidden` through scripts/emulate.sh, offscreen, in a throw-away HOME below
// the test home with its own preferences file naming a port the test leases,
// on the emulator as the options say. The launcher runs without the uCal
// module, so it execs the program and the child's PID is the program's. Start() connects (retrying while the program
// comes up) and checks the error queue is empty; Query() sends one line and
// reads one reply line; Finish() ends the program with "SYST:CLOS" and
// expects status 0, and the destructor kills whatever is left by its PID, so
// nothing outlives a test. The child's stderr is printed when a test failed,
// and a "QObject::connect" line in it fails the test.
//
// The test program defines TB_EMULATE_SCRIPT and TB_BUILD_DIR.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <ostream>
#include <sys/types.h>
#include <unistd.h>

#include "number_locale.h"
#include "port_lease.h"
#include "test_env.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace scpitest {

// Only against a hang: the suite runs under sanitizers on a loaded machine.
constexpr int kHangGuardMs = 180000;
// How long one connect attempt keeps retrying.
constexpr int kConnectWindowMs = 10000;
constexpr int kConnectRetryMs = 100;

// One client connection with line reads.
class Client {
public:
    // Retries until timeoutMs; false when nothing answered.
    bool Connect(quint16 port, int timeoutMs = kConnectWindowMs, const QString& host = QStringLiteral("127.0.0.1"))
    {
        QElapsedTimer t;
        t.start();
        do {
            m_socket = std::make_unique<QTcpSocket>();
            m_socket->connectToHost(host, port);
            if (m_socket->waitForConnected(kConnectRetryMs * 10))
                return true;
            QThread::msleep(kConnectRetryMs);
        } while (t.elapsed() < timeoutMs);
        return false;
    }

    void SendRaw(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        m_socket->waitForBytesWritten(kHangGuardMs);
    }
    void Send(const QString& line) { SendRaw(line.toUtf8() + '\n'); }

    // The next reply line without its line feed; a null text when none came
    // within timeoutMs or the connection ended.
    QString ReadLine(int timeoutMs = kHangGuardMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_socket->canReadLine()) {
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0 || !m_socket->waitForReadyRead(left))
                return QString();
        }
        QByteArray line = m_socket->readLine();
        line.chop(1);
        return QString::fromUtf8(line);
    }

    QString Query(const QString& line)
    {
        Send(line);
        return ReadLine();
    }

    // True when the program closed the connection within timeoutMs.
    bool WaitClosed(int timeoutMs = kHangGuardMs)
    {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            return true;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            m_socket->waitForReadyRead(kConnectRetryMs);
            m_socket->readAll();
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                return true;
        }
        return false;
    }

    void Disconnect()
    {
        if (m_socket) {
            m_socket->disconnectFromHost();
            if (m_socket->state() != QAbstractSocket::UnconnectedState)
                m_socket->waitForDisconnected(kHangGuardMs);
        }
    }

    QTcpSocket& Socket() { return *m_socket; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
};

struct Options {
    // KV7100_EMU_DEVICES: empty for none.
    QString devices;
    // KV7100_EMU_SPEED 1 (real time) instead of instant.
    bool realTime = false;
    // Start under a decimal-comma LC_ALL.
    bool decimalComma = false;
    // Check the queue is empty after connecting.
    bool expectEmptyQueue = true;
    // Further environment entries for the child.
    QProcessEnvironment extra;
};

class Program {
public:
    Program() : m_home(testenv::TempHome() + QStringLiteral("/e2e-XXXXXX")) {}

    ~Program()
    {
        m_client.reset();
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
            m_process.waitForFinished(kHangGuardMs);
        }
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "--- program stderr ---\n%s\n", qPrintable(Stderr()));
    }

    QString Home() const { return m_home.path(); }
    QString PreferencesPath() const { return m_home.filePath(QStringLiteral("Documents/Kelvane/vna/Preferences.ini")); }
    QString EmulatorLog() const { return m_home.filePath(QStringLiteral("emulator.log")); }
    QString ConnectionFile() const { return m_home.filePath(QStringLiteral("connection.txt")); }
    quint16 Port() const { return m_port; }

    // Writes a preferences key before Start.
    void SetPreference(const QString& key, const QVariant& value)
    {
        QDir().mkpath(QFileInfo(PreferencesPath()).path());
        QSettings ini(PreferencesPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Preferences/") + key, value);
    }

    // Launches the program and connects the first client.
    void Start(const Options& options = {})
    {
        ASSERT_TRUE(m_home.isValid());
        m_lease = std::make_unique<testenv::PortLease>();
        m_port = m_lease->Port();
        ASSERT_NE(m_port, 0) << "no loopback port to lease";
        for (const char* dir : {"Documents", ".config", ".local/share", ".cache"})
            QDir().mkpath(m_home.filePath(QString::fromLatin1(dir)));
        SetPreference(QStringLiteral("SCPIPrefs/Port"), m_port);
        QFile connection(ConnectionFile());
        ASSERT_TRUE(connection.open(QIODevice::WriteOnly));
        connection.write("# nothing at the ports\n");
        connection.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", m_home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TRACEBENCH_DOWNLOAD_HOST", "127.0.0.1:9"); // nothing listens there
        env.insert("KV7100_EMU_DEVICES", options.devices);
        env.insert("KV7100_EMU_SPEED", options.realTime ? "1" : "0");
        env.insert("KV7100_EMU_ERRORS", "ideal");
        env.insert("KV7100_EMU_NOISE", "0");
        env.insert("KV7100_EMU_CONNECT", ConnectionFile());
        env.insert("KV7100_EMU_LOG", EmulatorLog());
        env.insert("ARGS", "--hidden");
        env.insert("EMULATE_UCAL", "0");
        env.remove("PROGRAM");
        if (options.decimalComma) {
            env.insert("LC_ALL", number_locale_detail::kDecimalComma);
            if (!HasSystemDecimalComma()) {
                const std::string& dir = number_locale_detail::BuiltLocaleDir();
                ASSERT_FALSE(dir.empty()) << "no decimal-comma locale";
                env.insert("LOCPATH", QString::fromStdString(dir));
            }
        }
        for (const QString& key : options.extra.keys())
            env.insert(key, options.extra.value(key));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_home.path());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(TB_EMULATE_SCRIPT), {QStringLiteral(TB_BUILD_DIR)});
        ASSERT_TRUE(m_process.waitForStarted(kHangGuardMs));

        ASSERT_TRUE(ConnectWhileRunning()) << "nothing listens on " << m_port;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(m_process.processId()));
        ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
        ASSERT_EQ(comm.readAll().trimmed(), QByteArray("tracebench")) << "the launcher did not exec the program";
        if (options.expectEmptyQueue) {
            ASSERT_EQ(Query("SYST:ERR:COUN?"), "0") << qPrintable(Query("SYST:ERR?"));
        }
    }

    Client& client() { return *m_client; }
    QString Query(const QString& line) { return m_client->Query(line); }
    void Send(const QString& line) { m_client->Send(line); }

    // The next queued error as the program reports it.
    QString NextError() { return Query(QStringLiteral("SYST:ERR?")); }

    // A new first client, after the current one left.
    void Reconnect()
    {
        m_client->Disconnect();
        ASSERT_TRUE(ConnectWhileRunning()) << "nothing listens after the client left";
    }

    // The client leaves, so another program can connect.
    void Release() { m_client->Disconnect(); }

    // Seconds of CPU the program's main thread has used (user and system),
    // from procfs. The measurement thread and the emulated instrument's
    // threads are left out: they work whenever a sweep runs.
    double MainThreadCpuSeconds() const
    {
        const qint64 pid = m_process.processId();
        QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QString text = QString::fromLatin1(stat.readAll());
        // Fields after the command name, which ends with the last ")".
        const QStringList f = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        constexpr int kUtime = 11; // fields 14 and 15, counted from field 3
        constexpr int kStime = 12;
        if (f.size() <= kStime)
            return -1;
        return (f[kUtime].toDouble() + f[kStime].toDouble()) / double(::sysconf(_SC_CLK_TCK));
    }

    // "SYST:CLOS": the program ends by itself with status 0 and no
    // "QObject::connect" warning.
    void Finish()
    {
        m_client->Send(QStringLiteral("SYST:CLOS"));
        ExpectEndsWithZero();
    }

    void ExpectEndsWithZero()
    {
        ASSERT_TRUE(m_process.waitForFinished(kHangGuardMs)) << "the program did not end";
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        const QString err = Stderr();
        EXPECT_FALSE(err.contains(QStringLiteral("QObject::connect"))) << qPrintable(err);
    }

    QProcess& Process() { return m_process; }

    QString Stderr()
    {
        m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_stderr;
    }

private:
    // A sanitizer build starting beside a loaded suite can take long to
    // listen: keep trying while the program runs, bounded only against a hang.
    bool ConnectWhileRunning()
    {
        QElapsedTimer t;
        t.start();
        do {
            m_client = std::make_unique<Client>();
            if (m_client->Connect(m_port, kConnectRetryMs * 10))
                return true;
        } while (m_process.state() == QProcess::Running && !m_process.waitForFinished(1) &&
                 t.elapsed() < kHangGuardMs);
        return false;
    }

    static bool HasSystemDecimalComma()
    {
        QProcess locale;
        locale.start(QStringLiteral("locale"), {QStringLiteral("-a")});
        locale.waitForFinished(kHangGuardMs);
        const QString out = QString::fromLocal8Bit(locale.readAllStandardOutput()).toLower();
        return out.contains(QStringLiteral("de_de.utf8"));
    }

    QTemporaryDir m_home;
    QProcess m_process;
    std::unique_ptr<testenv::PortLease> m_lease;
    quint16 m_port = 0;
    std::unique_ptr<Client> m_client;
    QString m_stderr;
};

} // namespace scpitest
