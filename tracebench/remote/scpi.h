#pragma once
// The remote-command parser: assembles received text into lines, splits a
// line into commands, matches each header against the command table, hands
// the command to the callback (the window's command handler) and sends the
// line's replies back to the client socket.
//
// Threads: a Scpi object belongs to the GUI thread; every member is called
// there. The free functions below are stateless and may run anywhere.
//
// Input that arrives while a line is being handled (a handler running a
// nested event loop), or while the owner holds input, waits in arrival
// order and runs once the current line is done or the hold ends. A new
// socket drops the previous client's unfinished text and the reply of a
// line still being handled, so no client reads another client's answer.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <complex>
#include <functional>
#include <vector>

#include "scpi_def.h"

class QTcpSocket;
class ScpiLogSink;

// One node of a parsed pattern. A query row ends with the keyword "?".
struct ScpiKeyword {
    QString shortForm; // lower-case
    QString longForm;  // lower-case
    bool optional = false;
    bool hasSuffix = false;
};

// One parsed table row.
struct ScpiCallbackList {
    QList<ScpiKeyword> keywords;
    int id = 0;
};

QList<ScpiKeyword> buildCommandTree(QString pattern);
// Matches header, continued from path, against one row's keywords. Appends
// one suffix per numbered node named (-1 when written without digits); on a
// failed attempt the list may hold suffixes already appended.
bool matchCommand(QString header, const QList<ScpiKeyword>& keywords, const QStringList& path, QList<int>& suffixes);
// The path a matched row leaves for the relative commands after it: every
// short form but the leaf (and the "?"), optional ones included, no digits.
QStringList scpiCommandToPath(const QList<ScpiKeyword>& keywords);

// Converters of one parameter text.
bool scpiParameterToBool(const QString& text, bool& out); // out left alone when not read
bool scpiParameterToInt(const QString& text, int& out);   // out is 0 when not read
double scpiParameterToDouble(const QString& text, bool& ok);
bool scpiParameterToFileName(const QString& text, QString& out);
// Hertz; unit letters h, k, m (mega) and g, optionally followed by "h" or "hz".
double scpiParameterToFreq(QString text, bool& ok);
// An IEEE 488.2 definite-length block ("#15hello").
bool scpiParameterToBinary(const QString& text, std::vector<unsigned char>& out);

class Scpi {
public:
    // The longest line handled; a longer one is discarded up to its line feed.
    static constexpr int kMaxLineLength = 16 * 1024 * 1024;

    // Parses the command table.
    Scpi();

    // Appends the parsed rows; never clears.
    void SetCommands(const ScpiCommand* rows, int count);
    // Not owned; null detaches. A different socket than before drops the
    // previous client's unfinished input and any reply still being built.
    void SetSocket(QTcpSocket* socket);
    // Not owned; null logs nothing.
    void SetLog(ScpiLogSink* log);
    void SetCallbackFunction(std::function<void(Scpi*)> callback);

    // Any amount of received text.
    void SubmitInput(QString text);
    // One complete line, as if it had been received with its line feed.
    void Input(QString line);

    // While input is held, received lines wait; holds nest. Releasing the
    // last hold runs the lines that waited.
    void HoldInput();
    void ReleaseInput();

    // Reply values of the command being handled.
    void SubmitReply(const QString& text);
    void SubmitReply(const char* text);
    void SubmitReply(bool value);
    void SubmitReply(int value);
    void SubmitReply(double value);
    void SubmitReply(const QVector<double>& values);
    // Nothing at all when the sizes differ.
    void SubmitReply(const QVector<double>& x, const QVector<double>& y);
    void SubmitReply(const QVector<std::complex<double>>& values);

    // Ends a command's reply within the line; sends the line's replies.
    void CommitReply();
    void FlushReply();

    // Readers of the next parameter. Each removes the parameter when it
    // reads it; a missing parameter queues -3, an unreadable one -2 and
    // stays in place (except for the hexadecimal reader).
    bool GetNextParameterString(QString& out, bool toLower);
    bool GetNextParameterStringNoError(QString& out) const;
    bool GetNextParameterInt(int& out, bool required);
    bool GetNextParameterBool(bool& out);
    bool GetNextParameterDouble(double& out);
    // As GetNextParameterDouble, refusing NaN and infinities like an
    // unreadable number; for values that are range-checked or clamped.
    bool GetNextParameterFiniteDouble(double& out);
    bool GetNextParameterFreq(double& out);
    bool GetNextParameterTime(double& out);
    bool GetNextParameterFileName(QString& out);
    bool GetNextParameterBinary(std::vector<unsigned char>& out);
    bool GetNextParameterHexString(QString& out);

    // Whole-list readers; both empty the list.
    QStringList GetParameters();
    QList<int> GetIntParameters();

    bool IsNextParameterMin() const;
    bool IsNextParameterMax() const;
    bool IsNextParameterUp() const;
    bool IsNextParameterDown() const;

    // out = defaultValue; false when no suffix is left. A suffix written
    // without digits (-1) leaves the default.
    bool GetNextCommandSuffix(int& out, int defaultValue);

    // Identifier of the matched row while the callback runs.
    int commandId = 0;
    // The command being handled, header and parameters as received
    // (trimmed), for errors that name it.
    const QString& CurrentCommand() const { return m_command; }

private:
    void SplitLines(const QString& text);
    void RunWaitingLines();
    void HandleLine(const QString& line);
    // True when a parameter is left; otherwise queues -3 when required.
    bool ParameterLeft(bool required);
    // A read parameter is removed; an unread one stays, and -2 is queued.
    bool TakeParameterIf(bool read, const char* refusal);
    bool NextParameterIs(const char* shortForm, const char* longForm) const;
    void AppendNumbers(const double* values, int count);

    std::function<void(Scpi*)> m_callback;
    QVector<ScpiCallbackList> m_commands;
    QStringList m_params;
    QList<int> m_suffixes;
    QString m_command;
    QTcpSocket* m_socket = nullptr;
    ScpiLogSink* m_log = nullptr;

    QString m_lineBuffer;       // text since the last line feed
    bool m_discardingLine = false; // past the length cap, until the next line feed
    QStringList m_waitingLines; // complete lines not yet handled
    bool m_busy = false;        // a line is being handled
    int m_holdCount = 0;
    // The socket changed while the current line ran: its reply goes to nobody.
    bool m_lineOrphaned = false;

    QByteArray m_reply;
    QByteArray m_lineReply;
};

// Holds a parser's input for its lifetime; the end of the last hold runs
// the lines that waited.
class ScpiInputHold {
public:
    explicit ScpiInputHold(Scpi& scpi) : m_scpi(scpi) { m_scpi.HoldInput(); }
    ~ScpiInputHold() { m_scpi.ReleaseInput(); }
    ScpiInputHold(const ScpiInputHold&) = delete;
    ScpiInputHold& operator=(const ScpiInputHold&) = delete;

private:
    Scpi& m_scpi;
};
