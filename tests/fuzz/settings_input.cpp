/*
 * Hands out paths inside one temporary folder, created on first use. That first call also
 * redirects the process's home variables and Qt's message output, so it must come before code that
 * looks up the home folder.
 */
#include "settings_input.h"

#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QTemporaryDir& Scratch()
{
    static const QTemporaryDir* dir = [] {
        // QTemporaryDir deletes its folder when destroyed, so this object has to outlive every
        // path handed out.
        auto* d = new QTemporaryDir();
        const QByteArray home = d->path().toLocal8Bit();
        QDir(d->path()).mkpath("Documents");
        ::setenv("HOME", home.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", home.constData(), 1);
        ::setenv("XDG_DATA_HOME", home.constData(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        // The builders log a line per build; a fuzzer runs them by the million.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        return d;
    }();
    return *dir;
}

} // namespace

namespace fuzzinput {

QString SettingsFile(const uint8_t* data, size_t size, const char* suffix)
{
    static unsigned long counter = 0;
    // The counter rises before use and is shared by all suffixes: an .ini input then a .txt one
    // give 1.ini and 2.txt.
    const QString path = Scratch().filePath(QString::number(++counter) + QLatin1String(suffix));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

QString SettingsPath(const char* suffix)
{
    return Scratch().filePath(QLatin1String("input") + QLatin1String(suffix));
}

} // namespace fuzzinput
