#pragma once
// The error texts that the remote command cases share, with the codes they
// are queued under. Immutable after static initialisation: any thread may
// read them.

#include <QString>

#include "error_queue.h"

inline const QString scpiStrSuffixMissing = QStringLiteral("Expected suffix");              // -100
inline const QString scpiStrInvalidSuffix = QStringLiteral("Invalid suffix");               // -100
inline const QString scpiStrInvalidChannelNumber = QStringLiteral("Invalid channel number"); // -7
inline const QString scpiStrInvalidMeasNumber = QStringLiteral("Invalid measurement number"); // -7
inline const QString scpiStrInvalidWindowNumber = QStringLiteral("Invalid window number");  // -7
inline const QString scpiStrChannelNotActive = QStringLiteral("Selected channel not enabled"); // -7
inline const QString scpiStrMissingMeasSuffix = QStringLiteral("Missing measure suffix");   // -7
inline const QString scpiStrInvalidMeasSuffix = QStringLiteral("Invalid measure suffix");   // -7
inline const QString scpiStrInvalidMarkerSuffix = QStringLiteral("Invalid marker suffix");  // -7
inline const QString scpiStrMissingWindowSuffix = QStringLiteral("Missing window suffix");  // -7
inline const QString scpiStrInvalidWindowSuffix = QStringLiteral("Invalid window suffix");  // -7
// A command that would start or stop sweeping, or touch the device, while a
// dialog drives the instrument.
inline const QString scpiStrInstrumentInUse = QStringLiteral("Instrument in use by a dialog."); // -6
// A file named by a load command that does not exist.
inline const QString scpiStrUnableToReadFile = QStringLiteral("Unable to read file."); // -200
