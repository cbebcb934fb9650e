#pragma once
// The start-up question to the maker's download server: which software
// version is current. One plain-HTTP GET of a short text file ("1.2.3") is
// sent when the checker is constructed; nothing downloaded is run or stored.
//
// Threads: GUI thread only. The request runs in the toolkit's network layer
// and the answer is handled by the event loop of the constructing thread.
//
// The server's host and the maker's web site are build settings
// (CMake TB_DOWNLOAD_HOST and TB_WEB_SITE) that the environment variables
// TRACEBENCH_DOWNLOAD_HOST and TRACEBENCH_WEB_SITE override at run time.

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// This program's version, "1.0.14".
QString SoftwareVersion();

// The maker's web site (scheme and host, no path).
QUrl MakerWebSite();
// A page of the maker's web site; path starts with "/".
QUrl MakerWebPage(const QString& path);

class VersionChecker : public QObject {
    Q_OBJECT
public:
    explicit VersionChecker(QObject* parent = nullptr);

    // The address of the version file; invalid when the configured host is
    // not a host name with an optional port (then no request is sent).
    static QUrl VersionFileUrl();

    bool NewerVersionAvailable() const { return m_newerVersion; }
    // True until a well-formed answer arrived.
    bool NoInternetConnection() const { return m_noConnection; }

    // True when version a is older than version b.
    static bool IsVersionLessThan(int aMajor, int aMinor, int aPatch, int bMajor, int bMinor, int bPatch);

signals:
    void broadcastNewVersionAvailable();

private slots:
    void fileDownloaded(QNetworkReply* reply);

private:
    QNetworkAccessManager* m_manager;
    QByteArray m_buffer;
    bool m_newerVersion = false;
    bool m_noConnection = true;
};
