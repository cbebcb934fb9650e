#pragma once
// The calibration dialogs' helpers that need font metrics.

#include <QFont>
#include <QSize>

namespace CalUtil {

// Initial size of the calibration dialogs: 40 "w" wide, one line high.
QSize GetDefaultCalDlgSize(const QFont& font);

} // namespace CalUtil
