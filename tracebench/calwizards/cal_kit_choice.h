#pragma once
// The kit choice the calibration setup dialogs share: which kits they offer
// in which order, how an item reads, and the kit last confirmed in either.
// GUI thread only.

#include <QList>
#include <QString>

#include "calkit_manager.h"
#include "vna_calkit_catalogue.h"

// The kits the setup dialogs offer: the module kits (isUCal) or the others,
// every kit of the operator's before every built-in one, each group in the
// list's order.
QList<VNACalKitListInfo> OfferedCalKits(const CalKitManager& manager, bool isUCal);
// A kit's combo text: name, connector (left out for Other) and description
// joined by " - ".
QString CalKitItemText(const VNACalKitListInfo& info);
// The name of the kit last confirmed in either setup dialog.
QString RememberedCalKit();
void RememberCalKit(const QString& name);
