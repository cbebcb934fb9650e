/*
 * Asks the version server one question while the checker is constructed and keeps the answer as
 * two flags. The constructor takes the address from VersionFileUrl and sends the request;
 * fileDownloaded later parses the reply, compares it with the built-in version and emits the
 * signal if that is older. An early return on either path leaves the flags at their initial
 * values, so a bad address, a failed request and a malformed answer look alike to callers.
 */
#include "version_checker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#ifndef TB_DOWNLOAD_HOST
#error "TB_DOWNLOAD_HOST is set by the build"
#endif
#ifndef TB_WEB_SITE
#error "TB_WEB_SITE is set by the build"
#endif

namespace {

constexpr int kMajor = TB_VERSION_MAJOR;
constexpr int kMinor = TB_VERSION_MINOR;
constexpr int kPatch = TB_VERSION_PATCH;

const char* const kVersionFilePath = "/kvdownloads/Versions/vna_version.txt";

// The version file is a few bytes; a longer answer is not one and is not
// read into memory.
constexpr qint64 kMaxAnswerBytes = 4096;

// A variable that is set but empty counts as unset, so the build value applies.
QString Setting(const char* envName, const char* buildValue)
{
    const QString env = qEnvironmentVariable(envName);
    return env.isEmpty() ? QString::fromUtf8(buildValue) : env;
}

} // namespace

QString SoftwareVersion()
{
    return QStringLiteral("%1.%2.%3").arg(kMajor).arg(kMinor).arg(kPatch);
}

QUrl MakerWebSite()
{
    const QUrl url(Setting("TRACEBENCH_WEB_SITE", TB_WEB_SITE), QUrl::StrictMode);
    const bool usable = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    // Scheme, host and port survive the trimming; MakerWebPage then puts its own path on the bare
    // site.
    return usable ? url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                  : QUrl(QString::fromUtf8(TB_WEB_SITE));
}

QUrl MakerWebPage(const QString& path)
{
    QUrl url = MakerWebSite();
    url.setPath(path);
    return url;
}

QUrl VersionChecker::VersionFileUrl()
{
    // The host comes from outside: it may name a host and port, never a
    // path, query or user.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // The authority holds host and port in one string, such as "host:8080". It may also hold user
    // info, hence the separate check for that below.
    url.setAuthority(Setting("TRACEBENCH_DOWNLOAD_HOST", TB_DOWNLOAD_HOST), QUrl::StrictMode);
    url.setPath(QString::fromLatin1(kVersionFilePath));
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

VersionChecker::VersionChecker(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &VersionChecker::fileDownloaded);
    const QUrl url = VersionFileUrl();
    if (!url.isValid())
        return;
    QNetworkReply* reply = m_manager->get(QNetworkRequest(url));
    // With an unknown length total is -1, and the count received so far catches a long answer. An
    // abort also ends in fileDownloaded, which leaves at its error check.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxAnswerBytes || total > kMaxAnswerBytes)
            reply->abort();
    });
}

bool VersionChecker::IsVersionLessThan(int aMajor, int aMinor, int aPatch, int bMajor, int bMinor, int bPatch)
{
    // The first differing part decides: 1.0.14 is older than 1.1.2, although 14 is above 2. Equal
    // versions are not less.
    if (aMajor != bMajor)
        return aMajor < bMajor;
    if (aMinor != bMinor)
        return aMinor < bMinor;
    return aPatch < bPatch;
}

void VersionChecker::fileDownloaded(QNetworkReply* reply)
{
    // Deferred because the reply is still in use while its finished signal is handled.
    reply->deleteLater();
    // An error page (404, 500, a proxy's notice) is not the version file,
    // whatever its body looks like.
    if (reply->error() != QNetworkReply::NoError)
        return;
    // The one extra byte tells an answer of exactly 4096 bytes from a longer one.
    m_buffer = reply->read(kMaxAnswerBytes + 1);
    if (m_buffer.size() > kMaxAnswerBytes)
        return;

    const int nul = m_buffer.indexOf('\0');
    const QByteArray text = nul < 0 ? m_buffer : m_buffer.left(nul);
    // The file may end in a newline.
    const QStringList parts = QString::fromLatin1(text).trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return;
    int v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = parts[i].trimmed().toInt(); // not a number: 0
    if (IsVersionLessThan(kMajor, kMinor, kPatch, v[0], v[1], v[2]))
        m_newerVersion = true;
    // Cleared before the signal, so a slot that reads both flags sees the final state.
    m_noConnection = false;
    if (m_newerVersion)
        emit broadcastNewVersionAvailable();
}
