/*
 * Turns the manager's kit list into what a setup dialog shows, and carries the confirmed kit's
 * name from one dialog to the next through the preferences file.
 */
#include "cal_kit_choice.h"

#include <algorithm>

#include "application_settings.h"
#include "vna_lib.h"

namespace {

// Preferences-file group and key of the kit last confirmed.
const QString kGroup = QStringLiteral("Calibration");
const QString kKitKey = QStringLiteral("CalKit");

} // namespace

QList<VNACalKitListInfo> OfferedCalKits(const CalKitManager& manager, bool isUCal)
{
    QList<VNACalKitListInfo> kits = FilterCalKitList(manager.GetCalKitInfo(), isUCal);
    // The catalogue puts system kits first, so the order is turned round here. The sort must be
    // stable to keep the connector grouping: system S1, S2, user U1, U2 becomes U1, U2, S1, S2.
    std::stable_sort(kits.begin(), kits.end(),
                     [](const VNACalKitListInfo& a, const VNACalKitListInfo& b) { return !a.system && b.system; });
    return kits;
}

QString CalKitItemText(const VNACalKitListInfo& info)
{
    const QString separator = QStringLiteral(" - ");
    if (info.connector == VNAConnectorOther)
        return info.name + separator + info.description;
    return info.name + separator + VNAConnectorToString(info.connector) + separator + info.description;
}

QString RememberedCalKit()
{
    QString name;
    // Opened afresh on each call, so no copy of the name is held in memory here.
    ApplicationSettings settings(GetPreferencesIniPath());
    settings.BeginGroup(kGroup);
    settings.Load(kKitKey, name);
    settings.EndGroup();
    return name;
}

void RememberCalKit(const QString& name)
{
    ApplicationSettings settings(GetPreferencesIniPath());
    settings.BeginGroup(kGroup);
    settings.Save(kKitKey, name);
    settings.EndGroup();
}

