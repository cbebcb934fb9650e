#pragma once
// One entry of the remote-traffic log, and the interface through which the
// parser offers lines to a log that lives in a higher layer.

#include <QDateTime>
#include <QString>

struct ScpiLogMessage {
    QDateTime time; // local time when the entry was offered
    QString text;   // the line, cut to the log's maximum message length
    bool isReply = false;

    // "<time>  <arrow>  <text>": a rightwards arrow for a received command,
    // a leftwards one for a reply.
    QString ToStringDisplay() const;
    // "<time>,in|out,<text>"; the text is written as it stands.
    QString ToStringCSV() const;
};

// Receives every command line and every reply line. AddCommand may be called
// from any thread.
class ScpiLogSink {
public:
    virtual ~ScpiLogSink() = default;
    virtual void AddCommand(const QString& text, bool isReply) = 0;
    // False while the log drops what it is offered: a long reply's text is
    // then not built at all.
    virtual bool Accepting() const { return true; }
};
