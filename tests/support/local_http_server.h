#pragma once
// A one-answer HTTP server on 127.0.0.1 for tests of the program's network
// requests: every request gets the same status line and body, then the
// connection closes. It runs in the test's thread, so the test must run
// events while it waits for an answer.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class LocalHttpServer : public QObject {
public:
    // status: the status line's code and reason, such as "200 OK".
    LocalHttpServer(const QByteArray& status, const QByteArray& body) : m_status(status), m_body(body)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { Answer(s); });
            }
        });
    }

    bool Listening() const { return m_server.isListening(); }
    // "127.0.0.1:<port>", the form the host setting takes.
    QString HostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    // The request lines seen, such as "GET /path HTTP/1.1".
    const QList<QByteArray>& Requests() const { return m_requests; }

    // A loopback port nobody listens on (refused at once).
    static QString DeadHostAndPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }

private:
    void Answer(QTcpSocket* s)
    {
        QByteArray& in = m_pending[s];
        in += s->readAll();
        const int end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        m_requests << in.left(in.indexOf("\r\n"));
        m_pending.remove(s);
        s->write("HTTP/1.1 " + m_status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                 + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_status;
    QByteArray m_body;
    QList<QByteArray> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// Runs events until the network manager that owner holds has finished one
// reply; the owner's own handler, connected first, has run by then. False
// when owner holds no manager or no reply came within timeoutMs.
inline bool WaitForOneReply(QObject& owner, int timeoutMs = 120000)
{
    auto* manager = owner.findChild<QNetworkAccessManager*>();
    if (!manager)
        return false;
    qRegisterMetaType<QNetworkReply*>();
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    return finished.wait(timeoutMs);
}

// Sets an environment variable for a scope (unsets it for a null value) and
// puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_saved(qgetenv(name))
    {
        Set(value);
    }
    ~ScopedEnv() { Set(m_saved); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, value);
    }

private:
    const char* m_name;
    QByteArray m_saved;
};
