/*
 * Formats a log entry for display or for CSV, both sharing one local helper so that their
 * timestamps agree down to the millisecond.
 */
#include "scpi_log.h"

namespace {

QString TimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

QString ScpiLogMessage::ToStringDisplay() const
{
    const QChar arrow = isReply ? QChar(0x2190) : QChar(0x2192);
    return TimeText(time) + QStringLiteral("  ") + arrow + QStringLiteral("  ") + text;
}

QString ScpiLogMessage::ToStringCSV() const
{
    return TimeText(time) + (isReply ? QStringLiteral(",out,") : QStringLiteral(",in,")) + text;
}
