#include "test_env.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

namespace {

std::string& HomePath()
{
    static std::string path;
    return path;
}

bool MakeDir(const std::string& p)
{
    return ::mkdir(p.c_str(), 0700) == 0;
}

} // namespace

namespace testenv {

QString TempHome() { return QString::fromStdString(HomePath()); }

QString DataDir() { return QStringLiteral(TB_TEST_DATA_DIR); }

// Qt caches some of these locations on first use, hence before any Qt object.
bool SetUpHome()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tbtest-XXXXXX";
    std::string buf = tmpl;
    if (!::mkdtemp(buf.data()))
        return false;
    HomePath() = buf;
    const std::string sub[] = {"/.config", "/.local", "/.local/share", "/.cache", "/runtime", "/Documents"};
    for (const auto& s : sub)
        MakeDir(buf + s);
    ::chmod((buf + "/runtime").c_str(), 0700);
    ::setenv("HOME", buf.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (buf + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (buf + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (buf + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (buf + "/runtime").c_str(), 1);
    // QStandardPaths reads the documents folder from user-dirs.dirs; without
    // one it falls back to $HOME/Documents, which is inside the folder too.
    ::unsetenv("XDG_DOCUMENTS_DIR");
    return true;
}

void TearDownHome()
{
    if (!HomePath().empty())
        QDir(QString::fromStdString(HomePath())).removeRecursively();
}

} // namespace testenv
