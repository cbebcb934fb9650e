/*
 * Keeps a toolbar in one fixed order whatever the order in which its widgets are added.
 * AddWidget() looks up the key's row in kOrder, inserts the widget before the first present entry
 * of a higher row, tags the new action with its key and has the separators rebuilt. All state sits
 * in dynamic properties on the actions and buttons, so there is no table to keep in step with the
 * bar. AddButton() also tags the button with its icon's base name, which SetIcons() later uses to
 * switch styles.
 */
#include "toolbar_places.h"

#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QString>
#include <QToolBar>
#include <QVariant>

#include <array>

// Outside any namespace: Q_INIT_RESOURCE declares a global function. The
// icons live in a static library, so they are registered on first use.
static void InitToolbarIcons()
{
    Q_INIT_RESOURCE(toolbar_icons);
}

namespace {

// The first two properties mark toolbar actions, the third marks buttons. An unset property reads
// as an empty string or false, which is how untagged objects are told apart.
constexpr char kKeyProperty[] = "toolbarPlaceKey";
constexpr char kSeparatorProperty[] = "toolbarPlaceSeparator";
constexpr char kIconProperty[] = "toolbarIconBase";
constexpr char kSeparatorRow[] = "-";

// Left to right; "-" is a separator.
constexpr std::array<const char*, 17> kOrder{
    ToolbarPlaces::kSave,      ToolbarPlaces::kLoad,         "-", ToolbarPlaces::kAddTrace,
    ToolbarPlaces::kAddPlot,   "-",                          ToolbarPlaces::kAutoScale,
    ToolbarPlaces::kAutoScaleAll, "-",                       ToolbarPlaces::kCamera,
    ToolbarPlaces::kPrinter,   ToolbarPlaces::kSpacer,       ToolbarPlaces::kProgress,
    ToolbarPlaces::kSingle,    "-",                          ToolbarPlaces::kContinuous,
    "-"};

bool IsSeparatorRow(int row)
{
    return QLatin1String(kOrder[row]) == QLatin1String(kSeparatorRow);
}

// An unknown key ends the program through qFatal(), and so does "-", because separator rows are
// skipped.
int RowOf(const QString& key)
{
    for (int i = 0; i < static_cast<int>(kOrder.size()); ++i) {
        if (!IsSeparatorRow(i) && key == QLatin1String(kOrder[i]))
            return i;
    }
    qFatal("toolbar entry without a position: %s", qPrintable(key));
}

QString KeyOf(const QAction* action)
{
    return action->property(kKeyProperty).toString();
}

// Deletes the separators made earlier and works them out anew from the entries present. What is
// left must carry a key known to kOrder, so actions may not be put on this bar except through
// AddWidget().
void RedrawSeparators(QToolBar* bar)
{
    for (QAction* present : bar->actions()) {
        if (present->property(kSeparatorProperty).toBool()) {
            bar->removeAction(present);
            delete present;
        }
    }
    const QList<QAction*> entries = bar->actions();
    for (int i = 0; i < entries.size(); ++i) {
        const int row = RowOf(KeyOf(entries[i]));
        // Up to the next present entry, or for the last one to the end.
        const int end = i + 1 < entries.size() ? RowOf(KeyOf(entries[i + 1])) : static_cast<int>(kOrder.size());
        bool separated = false;
        bool widgetBetween = false;
        // Several separator rows in a gap give one separator: between load (row 1) and auto_scale
        // (row 6) lie rows 2 and 5. For a last entry, continuous (row 15) gets the closing
        // separator of row 16, but single (row 13) gets none, since row 15 is a widget.
        for (int r = row + 1; r < end; ++r) {
            if (IsSeparatorRow(r))
                separated = true;
            else
                widgetBetween = true;
        }
        // After the last entry only a separator that directly ends the order.
        if (i + 1 == entries.size() && widgetBetween)
            separated = false;
        if (!separated)
            continue;
        QAction* separator = new QAction(bar);
        separator->setSeparator(true);
        separator->setProperty(kSeparatorProperty, true);
        bar->insertAction(i + 1 < entries.size() ? entries[i + 1] : nullptr, separator);
    }
}

} // namespace

namespace ToolbarPlaces {

// With no higher row present, before stays null and the widget is appended. A second widget with
// the same key lands after the first. The toolbar takes ownership of the widget.
QAction* AddWidget(QToolBar* bar, const char* key, QWidget* widget)
{
    const int row = RowOf(QString::fromUtf8(key));
    QAction* before = nullptr;
    for (QAction* present : bar->actions()) {
        const QString presentKey = KeyOf(present);
        // Separators carry no key and must be skipped, as RowOf() would abort on an empty one.
        if (!presentKey.isEmpty() && RowOf(presentKey) > row) {
            before = present;
            break;
        }
    }
    QAction* entry = bar->insertWidget(before, widget);
    // The key has to be set before the redraw, which looks up the row of this entry too.
    entry->setProperty(kKeyProperty, QString::fromUtf8(key));
    RedrawSeparators(bar);
    return entry;
}

QAction* AddButton(QToolBar* bar, const char* key, QAbstractButton* button)
{
    button->setProperty(kIconProperty, QString::fromUtf8(key));
    button->setIcon(QIcon(IconPath(QString::fromUtf8(key), false)));
    return AddWidget(bar, key, button);
}

QString IconPath(const QString& baseName, bool lightStyle)
{
    static const bool registered = (InitToolbarIcons(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/resources/toolbar_icons/") + baseName +
           (lightStyle ? QStringLiteral("-light.png") : QStringLiteral(".png"));
}

// The search includes nested children; buttons without a base name keep their icon. Call it again
// after adding buttons under the light style, because AddButton() sets the dark style's icon.
void SetIcons(QToolBar* bar, bool lightStyle)
{
    for (QAbstractButton* button : bar->findChildren<QAbstractButton*>()) {
        const QString base = button->property(kIconProperty).toString();
        if (!base.isEmpty())
            button->setIcon(QIcon(IconPath(base, lightStyle)));
    }
}

} // namespace ToolbarPlaces
