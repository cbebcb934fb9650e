// Feeds arbitrary bytes to the calibration, kit and standard-map readers, as
// an INI file of their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "application_settings.h"
#include "vna_calibration.h"

namespace {

QTemporaryDir* Scratch()
{
    // The stimulus reads the preferences from the home folder: keep the
    // user's own out of it.
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir();
        const QByteArray home = d->path().toLocal8Bit();
        QDir(d->path()).mkpath("Documents");
        ::setenv("HOME", home.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", home.constData(), 1);
        ::setenv("XDG_DATA_HOME", home.constData(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        return d;
    }();
    return dir;
}

} // namespace

// A crafted "@Variant(...)" value makes Qt ask for an impossible allocation;
// the program relies on malloc failing (std::bad_alloc), as it does outside
// the sanitizer, rather than on the sanitizer stopping.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A new name each time: the settings layer caches files by path and time.
    static unsigned long counter = 0;
    const QString path = Scratch()->filePath(QString::number(++counter) + ".vnacal");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        ApplicationSettings settings(path);
        VNACalibration cal;
        bool ok = false;
        QString error;
        cal.Load(settings, ok, error);
        if (ok != cal.CorrectionsLoaded())
            std::abort();

        VNACalKit kit;
        kit.Load(settings);
        VNACalStdMapper map;
        map.Load("StdMap0", settings);
        for (int i = 0; i < 3; ++i)
            map.GetID(1e9 * i);
        map.IsFullyMapped(0, 40e9);
    }
    QFile::remove(path);
    return 0;
}
