#pragma once
// Which calibration kits exist: the built-in system kits compiled into the
// program and the operator's kits in the user kit folder. Entries are read
// from the kit files' headers only; a full kit is loaded on demand.

#include <QList>
#include <QString>

#include "vna_cal_util.h"
#include "vna_calkit.h"

// One entry of the kit catalogue. Plain value type.
struct VNACalKitListInfo {
    QString name;  // base name of the kit file
    QString description;
    VNAConnector connector = VNAConnector2_4mm;
    QString path;  // full path of the kit file
    bool system = false;
    bool IsUCal = false;
    bool IsFactoryUCal = true;
};

// The resource folder holding the built-in kits.
extern const QString systemCalKitFolder;
// Top-level preferences key of the user kit folder.
extern const QString userCalKitDirectoryKey;

// Makes the built-in kits visible under systemCalKitFolder. The functions
// below call it themselves; other readers of that folder call it first.
void InitCalKitResources();

// The user kit folder, read afresh from the preferences on each call.
QString UserCalKitFolder();

// One entry per "*.kvk" file of the folder (any case, hidden files left
// out), ordered by lower-cased file name. A file that is not a kit still
// gives an entry, with the defaults.
QList<VNACalKitListInfo> LoadCalKitInfoFromFolder(const QString& folder, bool system);
// Grouped by connector: 1.0mm, 1.8mm, 2.4mm, 2.92mm, 3.5mm, SMA, N, APC,
// Other, input order kept within a group; any other connector is dropped.
QList<VNACalKitListInfo> SortCalKitList(const QList<VNACalKitListInfo>& list);
// The system kits, then the user kits, each part sorted.
void ReadCalKitInfo(QList<VNACalKitListInfo>& list);
QList<VNACalKitListInfo> FilterCalKitList(const QList<VNACalKitListInfo>& list, bool isUCal);
// Reads the kit file into kit; the result of VNACalKit::Load.
bool LoadCalKit(const QString& path, VNACalKit& kit);
// Re-reads the catalogue; the first entry named exactly name, loaded. No such
// entry: ok false and a default kit with an empty name.
VNACalKit GetCalKitFromName(const QString& name, bool& ok);
