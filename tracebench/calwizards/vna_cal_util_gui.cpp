/*
 * Derives the calibration dialogs' starting size from the metrics of the caller's font.
 */
#include "vna_cal_util_gui.h"

#include <QFontMetrics>

namespace CalUtil {

QSize GetDefaultCalDlgSize(const QFont& font)
{
    const QFontMetrics metrics(font);
    return QSize(40 * metrics.horizontalAdvance(QStringLiteral("w")), metrics.height());
}

} // namespace CalUtil
