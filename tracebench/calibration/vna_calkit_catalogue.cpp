/*
 * Builds the list of kits by opening each kit file as a settings file and reading only the few
 * values a list entry shows. Entries are ordered by connector, with the system kits kept ahead of
 * the user's. Looking up a kit by name goes through the same listing, takes the first match and
 * only then reads the whole kit. This code keeps no list between calls, so each lookup walks both
 * folders again.
 */
#include "vna_calkit_catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "application_settings.h"
#include "vna_lib.h"

// The built-in kits are a resource of this static library, so they must be
// registered by hand before the first look at the folder.
void InitCalKitResources()
{
    // The initialiser of a function-local static runs once, on the first call, even when several
    // threads arrive together.
    static const bool done = [] {
        Q_INIT_RESOURCE(calkits);
        return true;
    }();
    Q_UNUSED(done);
}

const QString systemCalKitFolder = QStringLiteral(":/resources/calkits");
const QString userCalKitDirectoryKey = QStringLiteral("DefaultUserCalKitDirectory");

QString UserCalKitFolder()
{
    return GetDefaultUserDirectory(userCalKitDirectoryKey);
}

QList<VNACalKitListInfo> LoadCalKitInfoFromFolder(const QString& folder, bool system)
{
    // Registration must precede the exists() test below, or the built-in folder could look absent
    // and give an empty list.
    InitCalKitResources();
    QList<VNACalKitListInfo> list;
    const QDir dir(folder);
    // An empty path makes QDir stand for the current directory, so it is refused explicitly.
    if (folder.isEmpty() || !dir.exists())
        return list;

    // Name filters match without regard to case unless asked otherwise.
    QStringList files =
        dir.entryList(QStringList{QStringLiteral("*") + calKitFileExt}, QDir::Files, QDir::Unsorted);
    // Lower-cased names compared code unit by code unit, so the order does not
    // depend on the locale; the name as written breaks ties.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const QString la = a.toLower();
        const QString lb = b.toLower();
        // std::sort is not stable; without the tie-break, "Kit.kvk" and "kit.kvk" could come out
        // in either order.
        return la != lb ? la < lb : a < b;
    });

    const QString base = dir.absolutePath();
    for (const QString& file : files) {
        VNACalKitListInfo entry;
        entry.name = QFileInfo(file).baseName();
        entry.path = base + QLatin1Char('/') + file;
        entry.system = system;
        entry.description = QCoreApplication::translate("VNACalKitListInfo", "No description");
        // Read as a plain int and cast without a range check; a value that matches no connector is
        // dropped later by SortCalKitList.
        int connector = VNAConnector2_4mm;

        ApplicationSettings settings(entry.path);
        settings.BeginGroup(QStringLiteral("CalKit"));
        settings.Load(QStringLiteral("Description"), entry.description);
        settings.Load(QStringLiteral("Connector"), connector);
        settings.Load(QStringLiteral("IsUCal"), entry.IsUCal);
        settings.Load(QStringLiteral("IsFactoryUCal"), entry.IsFactoryUCal);
        settings.EndGroup();
        entry.connector = static_cast<VNAConnector>(connector);
        list.append(entry);
    }
    return list;
}

QList<VNACalKitListInfo> SortCalKitList(const QList<VNACalKitListInfo>& list)
{
    static const VNAConnector order[] = {
        VNAConnector1_0mm, VNAConnector1_8mm, VNAConnector2_4mm, VNAConnector2_92mm, VNAConnector3_5mm,
        VNAConnectorSMA,   VNAConnectorN,     VNAConnectorAPC,   VNAConnectorOther,
    };
    QList<VNACalKitListInfo> sorted;
    // The position in the table, not the enum's numeric value, sets the order, so a new connector
    // must be added there to be listed at all.
    for (VNAConnector connector : order) {
        for (const VNACalKitListInfo& entry : list) {
            if (entry.connector == connector)
                sorted.append(entry);
        }
    }
    return sorted;
}

void ReadCalKitInfo(QList<VNACalKitListInfo>& list)
{
    // Each part is sorted before joining; sorting the joined list would mix system and user kits
    // within a connector.
    list = SortCalKitList(LoadCalKitInfoFromFolder(systemCalKitFolder, true));
    list += SortCalKitList(LoadCalKitInfoFromFolder(UserCalKitFolder(), false));
}

QList<VNACalKitListInfo> FilterCalKitList(const QList<VNACalKitListInfo>& list, bool isUCal)
{
    QList<VNACalKitListInfo> out;
    for (const VNACalKitListInfo& entry : list) {
        if (entry.IsUCal == isUCal)
            out.append(entry);
    }
    return out;
}

bool LoadCalKit(const QString& path, VNACalKit& kit)
{
    InitCalKitResources();
    ApplicationSettings settings(path);
    return kit.Load(settings);
}

VNACalKit GetCalKitFromName(const QString& name, bool& ok)
{
    QList<VNACalKitListInfo> list;
    ReadCalKitInfo(list);
    for (const VNACalKitListInfo& entry : list) {
        // The comparison is case-sensitive, and as system kits come first, one of them hides a
        // user kit of the same name.
        if (entry.name == name) {
            VNACalKit kit;
            // The name is set here because the file does not hold it; if loading fails, the
            // returned kit still carries it.
            kit.name = entry.name;
            ok = LoadCalKit(entry.path, kit);
            return kit;
        }
    }
    ok = false;
    return VNACalKit();
}
