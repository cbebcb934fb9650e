/*
 * Puts menus and entries into the menu bar in the order of one fixed table, whatever order they
 * are added in. AddEntry gets its menu from AddMenu, which walks the path from the bar down and
 * creates what is absent; both place the new action through Insert. Each placed action carries its
 * table key as a property, and later calls use that key to find menus and compare positions. A
 * path or key that the table lacks ends the program through qFatal, so the table row must exist
 * before the call.
 */
#include "menu_places.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

#include <vector>

namespace {

constexpr char kKeyProperty[] = "menuPlaceKey";
// Marks the separators made by Insert, so that it can remove them again before drawing new ones.
constexpr char kSeparatorProperty[] = "menuPlaceSeparator";
constexpr char kSeparatorRow[] = "-";

struct MenuOrder {
    const char* path; // menus from the bar down, joined by "/"; "" is the bar
    // Keep these texts plain ASCII: RowOf compares them as Latin-1, while keys are decoded as
    // UTF-8.
    std::vector<const char*> rows;
};

// The whole tree, in order; "-" is a separator.
const std::vector<MenuOrder>& Tree()
{
    static const std::vector<MenuOrder> tree{
        {"", {"File", "Edit", "Channels", "Calibration", "Settings", "Utilities", "Help"}},
        {"File",
         {"Quick Setup", "-", "Recall Instrument State", "Save Instrument State", "-", "Import .SnP", "Export .SnP",
          "-", "Save as Image", "Print", "-", "Connect", "Disconnect Device", "-", "Exit"}},
        {"File/Quick Setup", {"S11", "S21", "Full 2 port"}},
        {"Edit", {"Theme", "Preferences"}},
        {"Edit/Theme", {"Light", "Dark"}},
        {"Channels", {MenuPlaces::kActiveChannelEntry, "New Channel", "Copy Channel", "Delete Channel"}},
        {"Channels/New Channel", {"New Channel + Trace", "New Channel + Trace + Window"}},
        {"Calibration",
         {"Start New Calibration (Mechanical)", "Start New Calibration (Electronic)", "-", "Load Calibration",
          "Unload Calibration", "-", "Calibration Enabled", "Interpolation Enabled", "-", "Use Calibration Stimulus",
          "Calibration Properties", "-", "Manage Calibration Kits"}},
        {"Settings", {"Reference", "Fan Control", "Spur Reject"}},
        {"Settings/Reference", {"Internal", "External"}},
        {"Utilities", {"Error Info", "SCPI Log", "Output Generator Controls", "Maury Microwave uCal"}},
        {"Utilities/Maury Microwave uCal", {"Direct Controls", "User Characterization"}},
        {"Help", {"User Manual", "Kelvane Website", "Support Forums", "About"}},
    };
    return tree;
}

// Finds the table row for a menu path; an empty path joins to "" and so finds the bar's own row.
const MenuOrder& OrderOf(const QStringList& path)
{
    const QByteArray joined = path.join(QLatin1Char('/')).toUtf8();
    for (const MenuOrder& order : Tree()) {
        if (joined == order.path)
            return order;
    }
    // qFatal does not return, so no value is needed after the loop.
    qFatal("menu path without a place: %s", joined.constData());
}

int RowOf(const MenuOrder& order, const QString& key)
{
    for (int i = 0; i < static_cast<int>(order.rows.size()); ++i) {
        if (key == QLatin1String(order.rows[i]))
            return i;
    }
    qFatal("menu entry without a place: %s / %s", order.path, qPrintable(key));
}

// Inserts action into owner (the bar or a menu) before the first present
// entry that comes later in the tree, then redraws the separators.
void Insert(QWidget* owner, const MenuOrder& order, const char* key, QAction* action)
{
    action->setProperty(kKeyProperty, QString::fromUtf8(key));
    const int row = RowOf(order, QString::fromUtf8(key));
    QAction* before = nullptr;
    // With rows 3 and 14 of "File" present, "Print" (row 9) stops at row 14 and goes in before
    // "Exit". Separators have no key and are skipped. An equal row does not stop the search, so a
    // repeated key lands after the first one.
    for (QAction* present : owner->actions()) {
        const QString presentKey = MenuPlaces::KeyOf(present);
        if (!presentKey.isEmpty() && RowOf(order, presentKey) > row) {
            before = present;
            break;
        }
    }
    // A null before appends the action at the end.
    owner->insertAction(before, action);

    auto* menu = qobject_cast<QMenu*>(owner);
    if (!menu)
        return;
    // All old separators go first, since the new entry may have split or joined groups. actions()
    // returns its list by value, so removing an action does not disturb the loop.
    for (QAction* present : menu->actions()) {
        if (present->property(kSeparatorProperty).toBool()) {
            menu->removeAction(present);
            delete present;
        }
    }
    int lastRow = -1;
    QAction* previous = nullptr;
    for (QAction* present : menu->actions()) {
        // Every action left in the menu needs a key by now: one added to it by other means has an
        // empty key and ends in qFatal.
        const int presentRow = RowOf(order, MenuPlaces::KeyOf(present));
        bool separated = false;
        // Looks for a separator row between two neighbours. From "Save as Image" (row 8) to "Exit"
        // (row 14) it passes separators at rows 10 and 13, yet only one is drawn. The test on
        // previous keeps a separator from heading the menu.
        for (int r = lastRow + 1; previous && r < presentRow; ++r)
            separated = separated || QLatin1String(order.rows[r]) == QLatin1String(kSeparatorRow);
        if (separated) {
            QAction* separator = menu->insertSeparator(present);
            separator->setProperty(kSeparatorProperty, true);
        }
        lastRow = presentRow;
        previous = present;
    }
}

QString Translated(const char* key)
{
    return QCoreApplication::translate("MainWindow", key);
}

} // namespace

namespace MenuPlaces {

QString KeyOf(const QAction* action)
{
    return action->property(kKeyProperty).toString();
}

QMenu* AddMenu(QMenuBar* bar, const QStringList& path)
{
    Q_ASSERT(!path.isEmpty());
    QWidget* owner = bar;
    QMenu* menu = nullptr;
    for (int depth = 0; depth < path.size(); ++depth) {
        // The menus above this depth name the table row that orders it. For {"File", "Quick
        // Setup"} this is empty at depth 0, meaning the bar, and {"File"} at depth 1.
        const QStringList above = path.mid(0, depth);
        menu = nullptr;
        for (QAction* present : owner->actions()) {
            // An entry with the same key but no submenu does not count as the menu.
            if (KeyOf(present) == path[depth] && present->menu()) {
                menu = present->menu();
                break;
            }
        }
        if (!menu) {
            const QByteArray key = path[depth].toUtf8();
            const MenuOrder& order = OrderOf(above);
            // The owner becomes the parent, so each menu is deleted with the menu or bar above it.
            menu = new QMenu(Translated(key.constData()), owner);
            Insert(owner, order, key.constData(), menu->menuAction());
        }
        owner = menu;
    }
    return menu;
}

// Unlike AddMenu, this does not look for an existing entry: each call makes a new action, owned by
// its menu.
QAction* AddEntry(QMenuBar* bar, const QStringList& path, const char* key)
{
    QMenu* menu = AddMenu(bar, path);
    auto* action = new QAction(Translated(key), menu);
    Insert(menu, OrderOf(path), key, action);
    return action;
}

} // namespace MenuPlaces
