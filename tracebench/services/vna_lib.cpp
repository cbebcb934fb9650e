/*
 * Derives the program's paths from two roots, the documents folder and the home folder, and offers
 * small file-name, time and saving helpers. Asking for a root also creates its folder, so the
 * functions built on it touch the disk too. A missing home travels on as an empty string through
 * the calibration functions, and callers have to test for it. Nothing is kept in memory between
 * calls.
 */
#include "vna_lib.h"

#include "application_settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <chrono>

namespace {

QString HomeFolder()
{
    // QDir::homePath() falls back to "/" without HOME; that would put the
    // per-user data at the file-system root.
    return QFile::decodeName(qgetenv("HOME"));
}

} // namespace

QString GetMyDocumentsPath()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir dir(docs);
    // One level at a time; a failure shows later, when a file is written.
    if (!dir.exists(QStringLiteral("Kelvane")))
        dir.mkdir(QStringLiteral("Kelvane"));
    // mkdir makes a single level, so the outer folder has to be tried before this one.
    QDir kelvane(docs + QStringLiteral("/Kelvane/"));
    if (!kelvane.exists(QStringLiteral("vna")))
        kelvane.mkdir(QStringLiteral("vna"));
    return docs + QStringLiteral("/Kelvane/") + QStringLiteral("vna/");
}

QString GetProgramDataPath()
{
    const QString home = HomeFolder();
    if (home.isEmpty())
        return QString();
    const QString path = home + QStringLiteral("/.kel_vane/");
    // mkpath creates missing parents and accepts a folder that already exists, so repeated calls
    // do no harm.
    QDir().mkpath(path);
    return path;
}

QString GetPreferencesIniPath() { return GetMyDocumentsPath() + QStringLiteral("Preferences.ini"); }

QString GetFactoryCalFolder()
{
    const QString data = GetProgramDataPath();
    if (data.isEmpty())
        return QString();
    return data + QStringLiteral("cal_files/");
}

QString GetFactoryCalFileName(int serialNumber)
{
    const QString folder = GetFactoryCalFolder();
    if (folder.isEmpty())
        return QString();
    // The blanks are part of the name: serial 12345 gives three of them between the underscore and
    // the digits.
    return folder + QString::asprintf("kv7100_%8d.vnacal", serialNumber);
}

QString GetManualsDir()
{
    // The ".." stays in the URL unresolved.
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/../manuals/")).toString();
}

// For "run.2.s2p" the result is "run".
QString GetFileNameFromPathClipped(const QString& path) { return QFileInfo(path).baseName().left(20); }

bool IsValidFileName(const QString& name)
{
    if (name.isEmpty())
        return true;
    // Whole code points are tested, because a letter outside the 16-bit range would otherwise
    // appear as two surrogates, neither of them a letter.
    const QVector<uint> chars = name.toUcs4();
    if (QChar::isSpace(chars.first()) || QChar::isSpace(chars.last()))
        return false;
    for (uint c : chars) {
        if (QChar::isLetter(c) || QChar::isDigit(c) || QChar::isSpace(c))
            continue;
        if (c == '_' || c == '-' || c == '(' || c == ')')
            continue;
        // Dots and slashes end here, so a valid name carries neither an extension nor a folder.
        return false;
    }
    return true;
}

// The suffix is what follows the last dot, in either case: "a.b.S1P" passes. The file need not
// exist.
bool IsS1PFile(const QString& path) { return QFileInfo(path).suffix().toLower() == QLatin1String("s1p"); }

bool IsS2PFile(const QString& path) { return QFileInfo(path).suffix().toLower() == QLatin1String("s2p"); }

QString GetDefaultUserDirectory(const QString& key)
{
    QString folder = GetMyDocumentsPath();
    // An empty key that is not null still goes to the store.
    if (key.isNull())
        return folder;
    ApplicationSettings settings(GetPreferencesIniPath());
    settings.Load(key, folder);
    return folder;
}

void SetDefaultUserDirectory(const QString& key, const QString& folder)
{
    ApplicationSettings settings(GetPreferencesIniPath());
    settings.Save(key, folder);
}

void SetUserDirectory(const QString& folder, const QString& key)
{
    // For a missing folder or a plain file the remembered folder stays as it was.
    if (QFileInfo(folder).isDir())
        SetDefaultUserDirectory(key, folder);
}

void SystemSleep(int ms)
{
    if (ms < 0)
        return;
    // Blocks the calling thread, so on the GUI thread no events are handled meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetThreadName(const char*) {}

void SetThreadName(unsigned int, const char*) {}

void SetThreadName(std::thread&, const char*) {}

qint64 GetMsSinceEpoch() { return QDateTime::currentMSecsSinceEpoch(); }

QString GetTimeSpanString(long ms)
{
    if (ms < 0)
        return QString();
    const long day = 86400000L;
    const long hour = 3600000L;
    const long days = ms / day;
    const long rest = ms % day;
    // Remainders are cut off, not rounded: 90000000 ms gives "1d 1h", 5400000 ms gives "1h 30m"
    // and 59999 ms gives "0h 0m".
    if (days != 0)
        return QString::asprintf("%ldd %ldh", days, rest / hour);
    return QString::asprintf("%ldh %ldm", rest / hour, (rest % hour) / 60000L);
}

void SaveComplexArray(const QString& path, const QVector<std::complex<double>>& values)
{
    // The text goes to a temporary file that replaces the target at commit, so an early return
    // leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const auto& v : values)
        out << v.real() << ", " << v.imag() << '\n';
    // Buffered text may fail to be written only now, so the status is read after the flush.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
        return;
    }
    file.commit();
}
