// The program as a process: its own Xvfb, a throw-away HOME, the emulator's
// libusb. Without an instrument it offers the demo device (declined from the
// keyboard); Ctrl+Q ends it with status 0 after writing the window state.
// Through scripts/emulate.sh it opens the emulated instrument without a
// question, and the emulator's log shows the open, the fan at 50 % and the close.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <vector>
#include <sys/types.h>

namespace {

constexpr int kHangGuardMs = 180000; // only against a hang
const QString kMainTitle = QStringLiteral("Kelvane Vector Network Analysis Software");

// One Xvfb for the test, 1920x1080x24, stopped by its PID.
class Xvfb {
public:
    bool Start()
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        m_process.start();
        if (!m_process.waitForStarted(kHangGuardMs))
            return false;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < kHangGuardMs && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        const QString number = QString::fromLatin1(out).trimmed();
        if (number.isEmpty())
            return false;
        display = QStringLiteral(":") + number;
        return true;
    }
    ~Xvfb()
    {
        if (m_process.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            m_process.waitForFinished(kHangGuardMs);
        }
    }
    QString display;

private:
    QProcess m_process;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_xvfb.Start()) << "Xvfb did not start";
        ASSERT_TRUE(m_home.isValid());
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_xvfb.display);
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", m_home.path());
        env.remove("QT_QPA_PLATFORM");
        env.insert("TRACEBENCH_DOWNLOAD_HOST", "127.0.0.1:9"); // nothing listens there
        // The X client libraries keep a few blocks to the end; memory errors
        // are still caught, and the in-process tests check our leaks.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        return env;
    }

    // xdotool's output, or a null text when it failed.
    QString Xdotool(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_xvfb.display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(kHangGuardMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString();
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return out.isNull() ? QStringLiteral("") : out;
    }

    // The id of the first visible window of that exact title, waiting for it.
    QString WaitForWindow(const QString& title, QProcess& program) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kHangGuardMs && program.state() == QProcess::Running) {
            const QString ids = Xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
            if (!ids.isEmpty())
                return ids.section('\n', 0, 0);
            QThread::msleep(100);
        }
        return QString();
    }

    // Counts the columns inside the plot's frame (the widest white
    // horizontal lines of the picture) that hold the first trace's colour
    // (the default yellow): a swept trace runs across nearly all of them.
    static void CountTraceColumns(const QString& name, int& drawn, int& columns)
    {
        drawn = 0;
        columns = 0;
        const QImage img(QStringLiteral(TB_E2E_ARTIFACT_DIR "/") + name + ".png");
        ASSERT_FALSE(img.isNull());
        auto white = [&](int x, int y) {
            const QRgb p = img.pixel(x, y);
            return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
        };
        auto traceColoured = [&](int x, int y) {
            const QRgb p = img.pixel(x, y);
            // Also the antialiased edge of the line, blended into black.
            return qRed(p) > 60 && qGreen(p) > 60 && qBlue(p) * 2 < qRed(p) && std::abs(qRed(p) - qGreen(p)) < 60;
        };
        // The frame: the rows holding the widest white run.
        int widest = 0;
        int left = 0;
        std::vector<std::pair<int, std::pair<int, int>>> runs; // row, (start, length)
        for (int y = 0; y < img.height(); ++y) {
            int run = 0;
            for (int x = 0; x <= img.width(); ++x) {
                if (x < img.width() && white(x, y)) {
                    ++run;
                    continue;
                }
                if (run > 200)
                    runs.push_back({y, {x - run, run}});
                if (run > widest) {
                    widest = run;
                    left = x - run;
                }
                run = 0;
            }
        }
        int top = -1;
        int bottom = -1;
        for (const auto& r : runs) {
            if (r.second.first == left && r.second.second == widest) {
                if (top < 0)
                    top = r.first;
                bottom = r.first;
            }
        }
        ASSERT_GT(widest, 400) << "no plot frame in " << name.toStdString();
        ASSERT_GT(bottom - top, 100) << "no plot frame in " << name.toStdString();
        columns = widest - 4;
        for (int x = left + 2; x < left + 2 + columns; ++x) {
            for (int y = top + 2; y < bottom - 1; ++y) {
                if (traceColoured(x, y)) {
                    ++drawn;
                    break;
                }
            }
        }
    }

    // Saves the screen as <artifacts>/<name>.png and checks it is not one colour.
    void Grab(const QString& name) const
    {
        QDir().mkpath(TB_E2E_ARTIFACT_DIR);
        const QString path = QStringLiteral(TB_E2E_ARTIFACT_DIR "/") + name + ".png";
        // Let the window finish painting after it was mapped.
        QThread::msleep(1500);
        QProcess grab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_xvfb.display);
        grab.setProcessEnvironment(env);
        grab.start(TB_GRABBER, {path});
        ASSERT_TRUE(grab.waitForFinished(kHangGuardMs));
        ASSERT_EQ(grab.exitCode(), 0) << grab.readAllStandardError().toStdString();
        const QImage img(path);
        ASSERT_FALSE(img.isNull()) << path.toStdString();
        EXPECT_EQ(img.size(), QSize(1920, 1080));
        bool oneColour = true;
        for (int y = 0; oneColour && y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4)
                if (img.pixel(x, y) != img.pixel(0, 0)) {
                    oneColour = false;
                    break;
                }
        EXPECT_FALSE(oneColour) << name.toStdString() << " is one colour";
    }

    void Press(const QString& window, const QString& keys) const
    {
        Xdotool({"windowfocus", "--sync", window});
        EXPECT_FALSE(Xdotool({"key", "--clearmodifiers", keys}).isNull()) << keys.toStdString();
    }

    // Waits for the end; true when it ended by itself with status 0.
    static bool EndsWithZero(QProcess& program)
    {
        if (!program.waitForFinished(kHangGuardMs)) {
            program.kill();
            program.waitForFinished(kHangGuardMs);
            return false;
        }
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

    // Starts the program through scripts/emulate.sh on an instantly
    // answering emulated instrument, with extra environment entries.
    void StartThroughLauncher(QProcess& program, const QProcessEnvironment& extra = {}) const
    {
        QProcessEnvironment env = Environment();
        env.insert("KV7100_EMU_SPEED", "0");
        env.remove("PROGRAM");
        env.remove("ARGS");
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(m_home.path());
        program.start(TB_EMULATE_SCRIPT, {TB_BUILD_DIR});
        ASSERT_TRUE(program.waitForStarted(kHangGuardMs));
    }

    // The preferences file's text, found below HOME.
    QString PreferencesText() const
    {
        QDirIterator it(m_home.path(), {"Preferences.ini"}, QDir::Files, QDirIterator::Subdirectories);
        QString text;
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }

    Xvfb m_xvfb;
    QTemporaryDir m_home;
};

TEST_F(ProgramTest, WithoutInstrumentTheDemoQuestionIsDeclinedAndCtrlQEndsWithZero)
{
    QProcess program;
    QProcessEnvironment env = Environment();
    env.insert("LD_LIBRARY_PATH", TB_EMULATOR_DIR);
    env.insert("KV7100_EMU_DEVICES", "");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_home.path());
    program.start(QStringLiteral(TB_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForStarted(kHangGuardMs));

    const QString question = WaitForWindow("Device Status", program);
    ASSERT_FALSE(question.isEmpty()) << program.readAllStandardError().toStdString();
    Grab("e2e_demo_question");
    Press(question, "Escape"); // the box's No

    const QString window = WaitForWindow(kMainTitle, program);
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(Xdotool({"search", "--onlyvisible", "--name", "^Device Status$"}).isEmpty());
    Grab("e2e_main_window");
    int drawn = 0;
    int columns = 0;
    CountTraceColumns("e2e_main_window", drawn, columns);
    EXPECT_EQ(drawn, 0) << "a trace without an instrument";
    Press(window, "ctrl+q");

    EXPECT_TRUE(EndsWithZero(program));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_FALSE(err.contains("QObject::connect")) << err.toStdString();
    const QString prefs = PreferencesText();
    for (const char* key : {"Geometry=", "Maximized=", "ScreenRealEstate=", "ScreenCount=", "State="})
        EXPECT_TRUE(prefs.contains(key)) << key << "\n" << prefs.toStdString();
    EXPECT_TRUE(prefs.contains("[MainWindow]"));
}

TEST_F(ProgramTest, OnTheEmulatedInstrumentThroughTheLauncher)
{
    const QString log = m_home.filePath("emulator.log");
    QProcess program;
    QProcessEnvironment extra;
    extra.insert("KV7100_EMU_LOG", log);
    StartThroughLauncher(program, extra);
    ASSERT_FALSE(HasFatalFailure());

    const QString window = WaitForWindow(kMainTitle, program);
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(Xdotool({"search", "--name", "^Device Status$"}).isEmpty()) << "a question on an instrument";
    Grab("e2e_emulated_window");
    int drawn = 0;
    int columns = 0;
    CountTraceColumns("e2e_emulated_window", drawn, columns);
    EXPECT_GE(drawn, columns * 95 / 100) << drawn << " of " << columns << " columns hold the trace";
    Press(window, "ctrl+q");
    EXPECT_TRUE(EndsWithZero(program));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_FALSE(err.contains("QObject::connect")) << err.toStdString();

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    // 50 % is step 16 of 31.
    const int open = text.indexOf(QRegularExpression("dev0 opened"));
    const int fan = text.lastIndexOf(QRegularExpression(": fan 16\\b"));
    const int close = text.lastIndexOf(QRegularExpression("dev0 closed"));
    EXPECT_GE(open, 0) << text.toStdString();
    EXPECT_GT(fan, open) << text.toStdString();
    EXPECT_GT(close, fan) << text.toStdString();
}

} // namespace

namespace {

// The composed screenshot's frame read back from the picture: the capture
// is the non-white box in the middle column below the banner.
struct ComposedFrame {
    int left = -1, top = -1, right = -1, bottom = -1;
};

bool WhitePixel(QRgb p)
{
    return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
}

ComposedFrame FindCapture(const QImage& img)
{
    ComposedFrame f;
    const int x = img.width() / 2;
    for (int y = 0; y < img.height(); ++y) {
        if (!WhitePixel(img.pixel(x, y))) {
            if (f.top < 0)
                f.top = y;
            f.bottom = y;
        }
    }
    const int y = (f.top + f.bottom) / 2;
    for (int i = 0; i < img.width(); ++i) {
        if (!WhitePixel(img.pixel(i, y))) {
            if (f.left < 0)
                f.left = i;
            f.right = i;
        }
    }
    return f;
}

TEST_F(ProgramTest, CtrlIWritesTheComposedScreenshotOfTheEmulatedInstrument)
{
    QProcess program;
    StartThroughLauncher(program);
    ASSERT_FALSE(HasFatalFailure());

    const QString window = WaitForWindow(kMainTitle, program);
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    Press(window, "ctrl+i");
    const QString chooser = WaitForWindow("Image Save Name", program);
    ASSERT_FALSE(chooser.isEmpty()) << program.readAllStandardError().toStdString();
    Grab("e2e_image_save_dialog");
    const QString path = m_home.filePath("shot.png");
    Xdotool({"windowfocus", "--sync", chooser});
    EXPECT_FALSE(Xdotool({"type", "--delay", "20", path}).isNull());
    EXPECT_FALSE(Xdotool({"key", "Return"}).isNull());

    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path) && t.elapsed() < kHangGuardMs && program.state() == QProcess::Running)
        QThread::msleep(100);
    const QImage img(path);
    ASSERT_FALSE(img.isNull()) << path.toStdString();
    QDir().mkpath(TB_E2E_ARTIFACT_DIR);
    img.save(QStringLiteral(TB_E2E_ARTIFACT_DIR "/e2e_saved_image.png"));

    // The frame's margins fit the composed size: width W + 2m, height
    // H + 2m + B + F with m = F / 3 and the capture at (m, B + m).
    const ComposedFrame f = FindCapture(img);
    ASSERT_GE(f.top, 0);
    const int m = f.left;
    const int W = f.right - f.left + 1;
    const int H = f.bottom - f.top + 1;
    const int B = f.top - m;
    const int F = img.height() - H - 2 * m - B;
    EXPECT_GT(m, 0);
    EXPECT_EQ(img.width(), W + 2 * m);
    EXPECT_EQ(m, F / 3) << "F " << F << " B " << B;
    EXPECT_GT(W, 400);
    EXPECT_GT(H, 300);
    EXPECT_TRUE(WhitePixel(img.pixel(0, 0)));

    Press(window, "ctrl+q");
    EXPECT_TRUE(EndsWithZero(program));
}

} // namespace
