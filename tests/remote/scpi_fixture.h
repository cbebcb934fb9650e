#pragma once
// A parser attached to one end of a loopback connection, a fake command
// handler that records what each command carried, and a log that records
// what it was offered. Replies are read as the client receives them.

#include "error_queue.h"
#include "scpi.h"
#include "scpi_log.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <memory>
#include <vector>

// Only guards against a hang; replies on loopback take microseconds.
constexpr int kHangGuardMs = 120000;

struct Call {
    int id;
    QList<int> suffixes;
    QStringList params;
    bool operator==(const Call& o) const { return id == o.id && suffixes == o.suffixes && params == o.params; }
};

inline std::ostream& operator<<(std::ostream& os, const Call& c)
{
    os << "{" << c.id << ", [";
    for (int s : c.suffixes)
        os << s << " ";
    os << "], [";
    for (const QString& p : c.params)
        os << '"' << p.toStdString() << "\" ";
    return os << "]}";
}

struct Queued {
    int code;
    QString message;
    bool operator==(const Queued& o) const { return code == o.code && message == o.message; }
};

inline std::ostream& operator<<(std::ostream& os, const Queued& q)
{
    return os << "{" << q.code << ", \"" << q.message.toStdString() << "\"}";
}

struct Logged {
    QString text;
    bool isReply;
    bool operator==(const Logged& o) const { return text == o.text && isReply == o.isReply; }
};

inline std::ostream& operator<<(std::ostream& os, const Logged& l)
{
    return os << (l.isReply ? "out \"" : "in \"") << l.text.toStdString() << "\"";
}

class RecordingLog : public ScpiLogSink {
public:
    void AddCommand(const QString& text, bool isReply) override { entries.push_back({text, isReply}); }
    bool Accepting() const override { return accepting; }
    std::vector<Logged> entries;
    bool accepting = true;
};

// One client connected to a server-side socket.
class LoopbackPair {
public:
    LoopbackPair()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        client.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        EXPECT_TRUE(m_server.waitForNewConnection(kHangGuardMs));
        serverSide.reset(m_server.nextPendingConnection());
        if (serverSide)
            serverSide->setParent(nullptr); // owned here, not by the server
        EXPECT_TRUE(client.waitForConnected(kHangGuardMs));
    }

    // Everything the client has received up to now: a marker written after
    // whatever the parser wrote arrives last.
    QByteArray Received()
    {
        static const QByteArray marker("\x01<end>\n");
        serverSide->write(marker);
        QElapsedTimer clock;
        clock.start();
        while (!m_buffer.endsWith(marker) && clock.elapsed() < kHangGuardMs) {
            serverSide->flush();
            client.waitForReadyRead(50);
            m_buffer += client.readAll();
        }
        EXPECT_TRUE(m_buffer.endsWith(marker)) << "the marker did not arrive";
        QByteArray out = m_buffer.left(m_buffer.size() - marker.size());
        m_buffer.clear();
        return out;
    }

    QTcpSocket client;
    std::unique_ptr<QTcpSocket> serverSide;

private:
    QTcpServer m_server;
    QByteArray m_buffer;
};

// The parser with a recording handler. Queries in `replies` answer their text.
class ScpiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorQueue::Global()->Clear();
        scpi.SetSocket(link.serverSide.get());
        scpi.SetLog(&log);
        scpi.SetCallbackFunction([this](Scpi* s) { Record(s); });
    }

    void TearDown() override { ErrorQueue::Global()->Clear(); }

    void Record(Scpi* s)
    {
        Call c{s->commandId, {}, {}};
        int suffix = 0;
        while (s->GetNextCommandSuffix(suffix, -1))
            c.suffixes.append(suffix);
        c.params = s->GetParameters();
        calls.push_back(c);
        const auto it = replies.find(c.id);
        if (it != replies.end())
            s->SubmitReply(it->second);
        if (onCall)
            onCall(s, c);
    }

    static std::vector<Queued> Errors()
    {
        std::vector<Queued> out;
        for (const SystemError& e : ErrorQueue::Global()->Snapshot())
            out.push_back({e.code, e.message});
        return out;
    }

    LoopbackPair link;
    Scpi scpi;
    RecordingLog log;
    std::vector<Call> calls;
    std::map<int, QString> replies{
        {SCPI_IDN_Q, QStringLiteral("ID")},
        {SCPI_OPC_Q, QStringLiteral("1")},
        {SCPI_SYST_ERR_COUN_Q, QStringLiteral("0")},
        {SCPI_CONF_CHAN_STAT_Q, QStringLiteral("on")},
    };
    // Runs after the call is recorded, inside the handler.
    std::function<void(Scpi*, const Call&)> onCall;
};
