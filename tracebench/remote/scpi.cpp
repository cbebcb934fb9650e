/*
 * Runs a remote text protocol in the SCPI style: client text is cut into lines, lines into
 * commands at ";", and a command's header is matched against keyword rows built from patterns. On
 * a match the callback runs with commandId set, pulls parameters and suffixes through the GetNext
 * methods and answers through SubmitReply. Answers gather in m_reply for the command, then in
 * m_lineReply for the line, which goes to the socket once the line is done. Lines wait in a queue,
 * so input that arrives while a line runs, or while input is held, runs later and in order.
 * Refusals are reported through SysErr, not in the reply.
 */
#include "scpi.h"

#include "error_queue.h"
#include "scpi_log.h"
#include "time_text.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>

// Diagnostics of the remote traffic; off unless QT_LOGGING_RULES enables
// "tracebench.scpi.debug", since a reply may be megabytes long.
Q_LOGGING_CATEGORY(lcScpi, "tracebench.scpi", QtInfoMsg)

namespace {

const QString kQuery = QStringLiteral("?");

// A header part: lower-cased name and its trailing decimal suffix.
struct HeaderPart {
    QString name;
    int suffix = -1; // -1: no digits; 0: digits too many for an int
    bool hasDigits = false;
};

// Scans back from the end over the digits, so "TRAC12" gives name "trac" and suffix 12, while
// digits inside a name stay part of it.
HeaderPart SplitPart(const QString& part)
{
    HeaderPart p;
    const QString lower = part.toLower();
    int end = lower.size();
    while (end > 0 && lower.at(end - 1) >= QLatin1Char('0') && lower.at(end - 1) <= QLatin1Char('9'))
        --end;
    p.name = lower.left(end);
    if (end < lower.size()) {
        p.hasDigits = true;
        bool ok = false;
        const int value = lower.midRef(end).toInt(&ok, 10);
        p.suffix = ok ? value : 0;
    }
    return p;
}

// The path followed by the header's parts, a final "?" as a part of its own.
QList<HeaderPart> HeaderParts(const QString& header, const QStringList& path)
{
    // The path goes in front as if the client had typed it, so a relative header is matched like a
    // full one.
    QStringList parts = path;
    parts += header.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // With "?" split off, a query and its setting form are different rows: "FREQ?" becomes "freq",
    // "?" and cannot match a row that lacks the query keyword.
    if (!parts.isEmpty() && parts.last().endsWith(QLatin1Char('?'))) {
        parts.last().chop(1);
        parts.append(kQuery);
    }
    QList<HeaderPart> out;
    out.reserve(parts.size());
    for (const QString& part : parts)
        out.append(SplitPart(part));
    return out;
}

// Optional keywords are passed over greedily, without backtracking.
bool MatchParts(const QList<HeaderPart>& parts, const QList<ScpiKeyword>& keywords, QList<int>& suffixes)
{
    if (parts.isEmpty())
        return false;
    // Walks both lists in step. A match needs every part consumed and no mandatory keyword left
    // over; for keywords "sens" (optional) and "freq", both "FREQ" and "SENS:FREQ" match, but
    // "SENS" alone does not.
    int p = 0;
    int k = 0;
    while (true) {
        if (p == parts.size()) {
            for (; k < keywords.size(); ++k)
                if (!keywords.at(k).optional)
                    return false;
            return true;
        }
        if (k == keywords.size())
            return false;
        const HeaderPart& part = parts.at(p);
        const ScpiKeyword& keyword = keywords.at(k);
        if (part.hasDigits && !keyword.hasSuffix)
            return false;
        if (part.name == keyword.shortForm || part.name == keyword.longForm) {
            // An entry is added even when the client typed no digits (-1), so the list stays in
            // step with the "#" keywords that were matched; an optional keyword passed over adds
            // none. A row that fails later may already have added entries, so the list counts only
            // when the result is true.
            if (keyword.hasSuffix)
                suffixes.append(part.suffix);
            ++p;
            ++k;
        } else if (keyword.optional) {
            ++k;
        } else {
            return false;
        }
    }
}

// Header: the text before the first blank (a tab does not separate);
// parameters: everything after that blank.
void SeparateParameters(const QString& command, QString& header, QString& parameters)
{
    const int blank = command.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        header = command.trimmed();
        parameters.clear();
        return;
    }
    header = command.left(blank).trimmed();
    parameters = command.mid(blank + 1);
}

// Empty pieces are kept ("1,,2" is three parameters); no text, no parameters.
QStringList SplitParameters(const QString& text)
{
    QStringList params = text.split(QLatin1Char(','));
    for (QString& p : params)
        p = p.trimmed();
    // Splitting an empty text yields one empty piece, which would otherwise count as a parameter.
    if (params.size() == 1 && params.first().isEmpty())
        params.clear();
    return params;
}

// printf's "%.10g" in the C locale, whatever the process locale.
void AppendG10(QByteArray& out, double value)
{
    // The longest result, such as "-1.234567891e-308", takes 17 characters, so the buffer holds
    // any double and the error code needs no check. No terminating zero is written; the length
    // comes from result.ptr.
    char buf[32];
    const auto result = std::to_chars(std::begin(buf), std::end(buf), value, std::chars_format::general, 10);
    out.append(buf, static_cast<int>(result.ptr - buf));
}

// Accepts upper case only, so the caller converts first. An empty text passes.
bool IsHexText(const QString& text)
{
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = c >= QLatin1Char('A') && c <= QLatin1Char('F');
        if (!digit && !letter)
            return false;
    }
    return true;
}

// Unit letters of a frequency and their factors.
struct FreqUnit {
    const char* unit;
    double factor;
};

// Spelled in lower case because the text is lower-cased before the lookup; "m" therefore means
// mega, whichever case the client typed.
const FreqUnit kFreqUnits[] = {
    {"h", 1.0},   {"hz", 1.0},   {"k", 1e3},   {"kh", 1e3},   {"khz", 1e3},   {"m", 1e6},
    {"mh", 1e6},  {"mhz", 1e6},  {"g", 1e9},   {"gh", 1e9},   {"ghz", 1e9},
};

} // namespace

// Pattern syntax: ":" separates keywords, a leading "&" marks one optional, a trailing "#" lets it
// carry a number, and a final "?" makes the row a query. "&SENSe#:FREQuency?" gives an optional
// "sens"/"sense" with a suffix, then "freq"/"frequency", then "?".
QList<ScpiKeyword> buildCommandTree(QString pattern)
{
    const bool query = pattern.endsWith(QLatin1Char('?'));
    if (query)
        pattern.chop(1);
    QList<ScpiKeyword> keywords;
    for (QString piece : pattern.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        ScpiKeyword k;
        if (piece.startsWith(QLatin1Char('&'))) {
            k.optional = true;
            piece.remove(0, 1);
        }
        if (piece.endsWith(QLatin1Char('#'))) {
            k.hasSuffix = true;
            piece.chop(1);
        }
        k.longForm = piece.toLower();
        QString shortForm;
        // The short form is what remains without the lower-case letters a to z, so the case used
        // in the pattern matters: "FREQuency" gives "freq", and "*IDN" keeps its star.
        for (const QChar c : piece)
            if (c < QLatin1Char('a') || c > QLatin1Char('z'))
                shortForm.append(c);
        k.shortForm = shortForm.toLower();
        keywords.append(k);
    }
    if (query)
        keywords.append(ScpiKeyword{kQuery, kQuery, false, false});
    return keywords;
}

// Tests one header against one row by the same rules as HandleLine, which calls MatchParts
// directly so that the header is split once for all rows.
bool matchCommand(QString header, const QList<ScpiKeyword>& keywords, const QStringList& path, QList<int>& suffixes)
{
    const bool matched = MatchParts(HeaderParts(header, path), keywords, suffixes);
    if (matched)
        qCDebug(lcScpi).noquote() << "Received command" << header;
    return matched;
}

// Yields the prefix for the next command on the same line: the row's short forms without "?" and
// without the last keyword. After "SENSe:FREQuency:CENTer?" the path is "sens", "freq", so a
// following "SPAN 1" is read as "sens:freq:span". Numeric suffixes are not carried over; those
// keywords then report -1.
QStringList scpiCommandToPath(const QList<ScpiKeyword>& keywords)
{
    QStringList path;
    for (const ScpiKeyword& k : keywords)
        path.append(k.shortForm);
    if (!path.isEmpty() && path.last() == kQuery)
        path.removeLast();
    if (!path.isEmpty())
        path.removeLast();
    return path;
}

// Leaves out untouched when the text is neither form, unlike scpiParameterToInt, which sets it to
// 0.
bool scpiParameterToBool(const QString& text, bool& out)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("on")) {
        out = true;
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("off")) {
        out = false;
        return true;
    }
    return false;
}

bool scpiParameterToInt(const QString& text, int& out)
{
    bool ok = false;
    out = text.trimmed().toLower().toInt(&ok, 10);
    if (!ok)
        out = 0;
    return ok;
}

double scpiParameterToDouble(const QString& text, bool& ok)
{
    ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

bool scpiParameterToFileName(const QString& text, QString& out)
{
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('"')) || !t.endsWith(QLatin1Char('"')))
        return false;
    out = t.mid(1, std::max(0, t.size() - 2));
    return true;
}

// Reads a number with an optional unit, ignoring blanks and case: "2.4 GHz" becomes "2.4ghz", the
// number 2.4 and the unit "ghz", giving 2.4e9. Without a unit the number is taken as hertz. A
// refusal returns 0.0, so callers must look at ok.
double scpiParameterToFreq(QString text, bool& ok)
{
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    static const QRegularExpression number(QStringLiteral("[-+]?\\d*\\.?\\d+[e]?\\d?"));
    static const QRegularExpression letters(QStringLiteral("[a-z]+"));

    ok = false;
    text.remove(blanks);
    text = text.toLower();
    const QRegularExpressionMatch numberMatch = number.match(text);
    if (!numberMatch.hasMatch())
        return 0.0;
    const QString numberText = numberMatch.captured(0);
    bool read = false;
    const double value = numberText.toDouble(&read);
    if (!read)
        return 0.0;
    QString rest = text;
    rest.remove(numberText);
    if (rest.isEmpty()) {
        ok = true;
        return value;
    }
    // The unit is the first run of letters of the whole text, so the "e" of
    // an exponent counts as one: "1e9hz" is refused.
    const QRegularExpressionMatch unitMatch = letters.match(text);
    if (!unitMatch.hasMatch())
        return 0.0;
    const QString unit = unitMatch.captured(0);
    for (const FreqUnit& u : kFreqUnits) {
        if (unit == QLatin1String(u.unit)) {
            ok = true;
            qCDebug(lcScpi).noquote() << numberText << ":" << unit;
            return value * u.factor;
        }
    }
    return 0.0;
}

// Reads a block of the form "#", a digit count, the length, then the data: "#15hello" has one
// length digit, length 5 and 8 bytes in all. Bytes past the stated length are ignored, and out is
// left alone on a refusal.
bool scpiParameterToBinary(const QString& text, std::vector<unsigned char>& out)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.size() <= 2 || bytes.at(0) != '#')
        return false;
    const char countByte = bytes.at(1);
    const int digits = countByte >= '0' && countByte <= '9' ? countByte - '0' : 0;
    // Guards the loop below, which reads the length digits at positions 2 to digits + 1.
    if (bytes.size() < digits + 2)
        return false;
    // At most nine digits, so the length fits an int; it is checked against
    // the text before anything is allocated.
    int length = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = bytes.at(2 + i);
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + (c - '0');
    }
    const qint64 needed = qint64(digits) + 2 + length;
    if (bytes.size() < needed)
        return false;
    const auto* first = reinterpret_cast<const unsigned char*>(bytes.constData()) + digits + 2;
    out.assign(first, first + length);
    return true;
}

Scpi::Scpi()
{
    SetCommands(scpiCommands, scpiCommandCount());
}

// Appends to the rows already present. HandleLine takes the first row that matches, so table order
// decides between overlapping patterns and rows loaded by the constructor win over later ones.
void Scpi::SetCommands(const ScpiCommand* rows, int count)
{
    if (!rows || count <= 0)
        return;
    m_commands.reserve(m_commands.size() + count);
    for (int i = 0; i < count; ++i)
        m_commands.append(ScpiCallbackList{buildCommandTree(rows[i].pattern), rows[i].id});
}

// Drops what belongs to the previous client: the half-received line, the discard state and the
// queued lines, so the next client does not run or complete them. If a line is running at that
// moment, it is marked orphaned and FlushReply withholds its answer. Setting the same socket again
// changes nothing.
void Scpi::SetSocket(QTcpSocket* socket)
{
    if (socket == m_socket)
        return;
    m_socket = socket;
    if (m_busy)
        m_lineOrphaned = true;
    m_lineBuffer.clear();
    m_discardingLine = false;
    m_waitingLines.clear();
}

void Scpi::SetLog(ScpiLogSink* log)
{
    m_log = log;
}

// Must be set before a matched command runs: calling an empty std::function throws, and
// RunWaitingLines then abandons the line.
void Scpi::SetCallbackFunction(std::function<void(Scpi*)> callback)
{
    m_callback = std::move(callback);
}

// Accepts text in any fragments as it arrives; a line left incomplete stays buffered until a later
// call brings its line feed.
void Scpi::SubmitInput(QString text)
{
    SplitLines(text);
    RunWaitingLines();
}

// Takes one line already complete, bypassing the line buffer and its length limit, and queues it
// behind the lines that wait.
void Scpi::Input(QString line)
{
    m_waitingLines.append(line);
    RunWaitingLines();
}

// Holds are counted, so each needs its own ReleaseInput. A hold taken inside the callback lets the
// current line finish, and the lines after it wait.
void Scpi::HoldInput()
{
    ++m_holdCount;
}

void Scpi::ReleaseInput()
{
    if (m_holdCount > 0)
        --m_holdCount;
    // When called from the callback this returns at once because of m_busy; the loop already
    // running then goes on with the queue.
    RunWaitingLines();
}

// Receiving "FREQ 1\nSP" and then "AN 2\n" queues "FREQ 1" and "SPAN 2". The buffer and the
// discard flag carry the state between calls.
void Scpi::SplitLines(const QString& text)
{
    int from = 0;
    while (from < text.size()) {
        int lineFeed = text.indexOf(QLatin1Char('\n'), from);
        const bool complete = lineFeed >= 0;
        if (!complete)
            lineFeed = text.size();
        if (!m_discardingLine) {
            QString piece = text.mid(from, lineFeed - from);
            piece.remove(QLatin1Char('\r'));
            // Checked before appending, so the buffer stays within the limit even if no line feed
            // ever comes. The error is raised once per overlong line, as the flag skips the rest
            // of it up to the next line feed.
            if (m_lineBuffer.size() + piece.size() > kMaxLineLength) {
                m_lineBuffer.clear();
                m_discardingLine = true;
                SysErr::AddSystemError(ERR_INVALID_PARAMETER, QStringLiteral("Line too long"));
            } else {
                m_lineBuffer += piece;
            }
        }
        if (complete) {
            if (!m_discardingLine)
                m_waitingLines.append(m_lineBuffer);
            m_lineBuffer.clear();
            m_discardingLine = false;
        }
        from = lineFeed + 1;
    }
}

void Scpi::RunWaitingLines()
{
    // The callback may lead back here, for instance by submitting input. Nested calls leave their
    // lines in the queue for the outer loop, so two lines do not mix their replies and parameters.
    if (m_busy)
        return;
    // A destructor clears the flag on every way out, including an exception the catch below does
    // not take; a flag left set would stop all further input.
    struct BusyGuard {
        bool& busy;
        explicit BusyGuard(bool& b) : busy(b) { busy = true; }
        ~BusyGuard() { busy = false; }
    } guard(m_busy);

    while (m_holdCount == 0 && !m_waitingLines.isEmpty()) {
        // Taken out by value, because SetSocket may clear the queue while the line runs.
        const QString line = m_waitingLines.takeFirst();
        m_lineOrphaned = false;
        try {
            if (m_log && m_log->Accepting())
                m_log->AddCommand(line, false);
            HandleLine(line);
        } catch (const std::exception&) {
            // The rest of the line is abandoned, and so is what it collected:
            // the next line's reply must hold nothing of it.
            m_reply.clear();
            m_lineReply.clear();
            m_params.clear();
            m_suffixes.clear();
        }
        m_lineOrphaned = false;
    }
}

// The path lives for one line, so every line starts at the root. A leading ":" or "*" also returns
// to the root, and an unmatched command otherwise leaves the path as it was.
void Scpi::HandleLine(const QString& line)
{
    QStringList path;
    const QStringList commands = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : commands) {
        const QString command = piece.trimmed();
        QString header;
        QString parameterText;
        SeparateParameters(command, header, parameterText);
        if (header.startsWith(QLatin1Char(':')) || header.startsWith(QLatin1Char('*')))
            path.clear();

        const QList<HeaderPart> parts = HeaderParts(header, path);
        QList<ScpiKeyword> matchedKeywords;
        int matchedId = 0;
        bool matched = false;
        for (const ScpiCallbackList& row : qAsConst(m_commands)) {
            // A fresh list per row keeps entries from a row that failed halfway out of the result.
            QList<int> suffixes;
            if (MatchParts(parts, row.keywords, suffixes)) {
                matched = true;
                // Keywords and id are copied so that nothing refers into m_commands while the
                // callback runs.
                matchedKeywords = row.keywords;
                matchedId = row.id;
                m_suffixes = suffixes;
                break;
            }
        }

        if (!matched) {
            SysErr::AddSystemError(ERR_UNDEFINED_HEADER, command);
        } else {
            qCDebug(lcScpi).noquote() << "Received command" << header;
            m_params = SplitParameters(parameterText);
            qCDebug(lcScpi) << "# of params:" << m_params.size();
            qCDebug(lcScpi) << "# of command numeric suffixes:" << m_suffixes.size();
            commandId = matchedId;
            m_command = command;
            m_callback(this);
            // Parameters the callback did not read are dropped without an error.
            m_params.clear();
            path = scpiCommandToPath(matchedKeywords);
        }
        CommitReply();
    }
    FlushReply();
}

// Several calls within one command form one comma-separated answer: submitting 1 and then "on"
// gives "1,on".
void Scpi::SubmitReply(const QString& text)
{
    if (!m_reply.isEmpty())
        m_reply.append(',');
    m_reply.append(text.toUtf8());
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and ranks ahead of building a QString.
void Scpi::SubmitReply(const char* text)
{
    SubmitReply(QString::fromUtf8(text));
}

void Scpi::SubmitReply(bool value)
{
    SubmitReply(value ? QStringLiteral("1") : QStringLiteral("0"));
}

void Scpi::SubmitReply(int value)
{
    SubmitReply(QString::number(value));
}

void Scpi::SubmitReply(double value)
{
    // The shortest text that reads back to the same value, in the C locale.
    SubmitReply(QVariant(value).toString());
}

// Writes straight into m_reply, sparing a QString per number in long traces. No comma precedes the
// first value, so the reply should be empty on entry. The reserve is a rough guess to cut down on
// regrowth; longer numbers still fit.
void Scpi::AppendNumbers(const double* values, int count)
{
    if (count <= 0)
        return;
    m_reply.reserve(m_reply.size() + count * 5);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            m_reply.append(',');
        AppendG10(m_reply, values[i]);
    }
}

void Scpi::SubmitReply(const QVector<double>& values)
{
    AppendNumbers(values.constData(), values.size());
}

// Interleaves the pairs: x {1, 2} and y {10, 20} give "1,10,2,20". Lists of unequal length, or
// empty ones, add nothing.
void Scpi::SubmitReply(const QVector<double>& x, const QVector<double>& y)
{
    if (x.size() != y.size() || x.isEmpty())
        return;
    m_reply.reserve(m_reply.size() + x.size() * 5);
    for (int i = 0; i < x.size(); ++i) {
        if (i > 0)
            m_reply.append(',');
        AppendG10(m_reply, x.at(i));
        m_reply.append(',');
        AppendG10(m_reply, y.at(i));
    }
}

void Scpi::SubmitReply(const QVector<std::complex<double>>& values)
{
    // std::complex<double> is laid out as two doubles, real then imaginary.
    AppendNumbers(reinterpret_cast<const double*>(values.constData()), values.size() * 2);
}

// Moves the command's answer into the line's, so that "A?;B?" answered with 1 and 2 sends "1;2".
void Scpi::CommitReply()
{
    if (!m_lineReply.isEmpty())
        m_lineReply.append(';');
    m_lineReply.append(m_reply);
    m_reply.clear();
}

// Ends the answer with a line feed and clears it whether or not it was sent, so nothing passes
// into the next line. A line without any answer sends nothing.
void Scpi::FlushReply()
{
    if (m_lineReply.isEmpty())
        return;
    // A line whose client went away while it ran answers nobody.
    if (m_socket && !m_lineOrphaned) {
        if (m_log && m_log->Accepting()) {
            // The log gets the text up to the first zero byte, while the socket gets the reply
            // whole.
            const int nul = m_lineReply.indexOf('\0');
            m_log->AddCommand(QString::fromUtf8(nul < 0 ? m_lineReply : m_lineReply.left(nul)).trimmed(), true);
        }
        m_lineReply.append('\n');
        m_socket->write(m_lineReply);
        qCDebug(lcScpi).noquote() << "Reply Sent:" << QString::fromUtf8(m_lineReply);
    }
    m_lineReply.clear();
}

bool Scpi::ParameterLeft(bool required)
{
    if (!m_params.isEmpty())
        return true;
    if (required)
        SysErr::AddSystemError(ERR_TOO_FEW_PARAMETERS, QStringLiteral("Expected parameter"));
    return false;
}

// Removes the parameter only when it was read. A refused one stays first in the list, so the
// callback can still try it as another type, though the error has been raised by then.
bool Scpi::TakeParameterIf(bool read, const char* refusal)
{
    if (!read) {
        SysErr::AddSystemError(ERR_INVALID_PARAMETER, QString::fromLatin1(refusal));
        return false;
    }
    m_params.removeFirst();
    return true;
}

bool Scpi::GetNextParameterString(QString& out, bool toLower)
{
    if (!ParameterLeft(true))
        return false;
    out = m_params.takeFirst();
    if (toLower)
        out = out.toLower();
    return true;
}

// Peeks: the parameter stays in the list for the next reader.
bool Scpi::GetNextParameterStringNoError(QString& out) const
{
    if (m_params.isEmpty())
        return false;
    out = m_params.first();
    return true;
}

// The && order matters: ParameterLeft ensures that m_params.first() has an element to return. With
// required false, a missing parameter gives false without an error and leaves out as it was, but
// text that is present and not an integer still raises one.
bool Scpi::GetNextParameterInt(int& out, bool required)
{
    return ParameterLeft(required) &&
           TakeParameterIf(scpiParameterToInt(m_params.first(), out), "Expected integer parameter");
}

bool Scpi::GetNextParameterBool(bool& out)
{
    return ParameterLeft(true) &&
           TakeParameterIf(scpiParameterToBool(m_params.first(), out), "Expected boolean parameter");
}

bool Scpi::GetNextParameterDouble(double& out)
{
    if (!ParameterLeft(true))
        return false;
    bool ok = false;
    out = scpiParameterToDouble(m_params.first(), ok);
    return TakeParameterIf(ok, "Expected floating point parameter");
}

bool Scpi::GetNextParameterFiniteDouble(double& out)
{
    if (!ParameterLeft(true))
        return false;
    bool ok = false;
    out = scpiParameterToDouble(m_params.first(), ok);
    if (!std::isfinite(out)) {
        ok = false;
        out = 0.0;
    }
    return TakeParameterIf(ok, "Expected floating point parameter");
}

bool Scpi::GetNextParameterFreq(double& out)
{
    if (!ParameterLeft(true))
        return false;
    bool ok = false;
    out = scpiParameterToFreq(m_params.first(), ok);
    return TakeParameterIf(ok, "Expected frequency parameter");
}

bool Scpi::GetNextParameterTime(double& out)
{
    if (!ParameterLeft(true))
        return false;
    double seconds = 0.0;
    const bool ok = isValidTimeString(m_params.first().trimmed().toLower(), seconds);
    // A refused time leaves the caller's value in place, whereas the floating point and frequency
    // readers set it to 0.0.
    if (ok)
        out = seconds;
    return TakeParameterIf(ok, "Expected time parameter");
}

bool Scpi::GetNextParameterFileName(QString& out)
{
    return ParameterLeft(true) &&
           TakeParameterIf(scpiParameterToFileName(m_params.first(), out), "Invalid file name format");
}

bool Scpi::GetNextParameterBinary(std::vector<unsigned char>& out)
{
    return ParameterLeft(true) &&
           TakeParameterIf(scpiParameterToBinary(m_params.first(), out), "Expected binary parameter");
}

bool Scpi::GetNextParameterHexString(QString& out)
{
    if (!ParameterLeft(true))
        return false;
    // Taken before the check: a rejected text is gone.
    out = m_params.takeFirst().toUpper();
    if (!IsHexText(out)) {
        SysErr::AddSystemError(ERR_INVALID_PARAMETER, QStringLiteral("Expected hex string"));
        return false;
    }
    return true;
}

// Hands over all remaining parameters by swapping, which leaves m_params empty for later reads.
QStringList Scpi::GetParameters()
{
    QStringList all;
    all.swap(m_params);
    return all;
}

// Takes every remaining parameter but skips those that are not integers, without an error: "1,x,3"
// gives 1 and 3, so positions in the result need not match those in the command.
QList<int> Scpi::GetIntParameters()
{
    QList<int> values;
    for (const QString& p : qAsConst(m_params)) {
        bool ok = false;
        const int v = p.toInt(&ok, 10);
        if (ok)
            values.append(v);
    }
    m_params.clear();
    return values;
}

// Compares without consuming, so after a true result the parameter is still first in the list.
// longForm may be null for words with a single spelling.
bool Scpi::NextParameterIs(const char* shortForm, const char* longForm) const
{
    if (m_params.isEmpty())
        return false;
    const QString t = m_params.first().trimmed().toLower();
    return t == QLatin1String(shortForm) || (longForm && t == QLatin1String(longForm));
}

bool Scpi::IsNextParameterMin() const
{
    return NextParameterIs("min", "minimum");
}

bool Scpi::IsNextParameterMax() const
{
    return NextParameterIs("max", "maximum");
}

bool Scpi::IsNextParameterUp() const
{
    return NextParameterIs("up", nullptr);
}

bool Scpi::IsNextParameterDown() const
{
    return NextParameterIs("down", nullptr);
}

// Hands out the suffixes from left to right. For "SENS2:TRAC" matched against "SENSe#:TRACe#" the
// list is 2, -1: the first call gives 2, the second the default, and both return true. False means
// that no matched "#" keyword is left, not that the digits were omitted.
bool Scpi::GetNextCommandSuffix(int& out, int defaultValue)
{
    out = defaultValue;
    if (m_suffixes.isEmpty())
        return false;
    const int suffix = m_suffixes.takeFirst();
    if (suffix != -1)
        out = suffix;
    return true;
}
