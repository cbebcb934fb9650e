#pragma once
// Remote commands fed straight to a window's parser, in process: lines go in
// as if received, replies come back as the client would read them, and the
// error queue is drained as (code, text) pairs.
#include <QApplication>
#include <QString>

#include <ostream>
#include <utility>
#include <vector>

#include "error_queue.h"
#include "main_window.h"
#include "scpi_fixture.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace scpiwindow {

using Error = std::pair<int, QString>;

// The window's parser on one end of a loopback connection.
class Remote {
public:
    explicit Remote(MainWindow& w) : m_window(w)
    {
        // The constructor holds the parser's input until its queued release.
        QApplication::processEvents();
        w.scpi.SetSocket(m_link.serverSide.get());
    }
    ~Remote() { m_window.scpi.SetSocket(nullptr); }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    // Everything the line made the client receive, without the last line feed.
    QString Line(const QString& line)
    {
        m_window.scpi.Input(line);
        QString out = QString::fromUtf8(m_link.Received());
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        return out;
    }

    // Text as one read of the socket brings it, several lines at once.
    QString Text(const QString& text)
    {
        m_window.scpi.SubmitInput(text);
        return QString::fromUtf8(m_link.Received());
    }

private:
    MainWindow& m_window;
    LoopbackPair m_link;
};

// Every queued error, oldest first; the queue is left empty.
inline std::vector<Error> TakeErrors()
{
    std::vector<Error> out;
    while (SysErr::GetErrorCount() > 0) {
        const SystemError e = ErrorQueue::Global()->GetNextError();
        out.emplace_back(e.code, e.message);
    }
    return out;
}

} // namespace scpiwindow
