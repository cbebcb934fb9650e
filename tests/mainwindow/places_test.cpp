// The fixed places of menus, toolbar buttons and side panels: whatever order
// features add theirs in, each lands at its place, and separators show only
// between entries that are there.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "control_panel.h"
#include "menu_places.h"
#include "panel_places.h"
#include "toolbar_places.h"

namespace {

// A menu's entries as "key" and "-" for separators.
QStringList Shape(const QWidget* owner)
{
    // Takes any QWidget because a menu bar and a menu both list their entries through actions(),
    // in the order they are displayed.
    QStringList out;
    for (const QAction* a : owner->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : MenuPlaces::KeyOf(a));
    return out;
}

TEST(MenuPlaces, EntriesAddedOutOfOrderLandAtTheirPlaceWithSeparatorsBetweenPresentOnes)
{
    QMenuBar bar;
    const QStringList file{"File"};
    // Help comes first and File after it, yet the check below finds File at index 0: the place
    // depends on the key, not on the order of the calls.
    MenuPlaces::AddEntry(&bar, {"Help"}, "About");
    MenuPlaces::AddEntry(&bar, file, "Exit");
    MenuPlaces::AddEntry(&bar, file, "Disconnect Device");
    // Exit was there first; Disconnect Device went in before it, and the separator came with the
    // second entry.
    EXPECT_EQ(Shape(bar.actions()[0]->menu()), (QStringList{"Disconnect Device", "-", "Exit"}));

    // The path names a submenu that does not exist yet, so adding the entry also creates "Quick
    // Setup" inside File.
    MenuPlaces::AddEntry(&bar, {"File", "Quick Setup"}, "S21");
    MenuPlaces::AddEntry(&bar, file, "Save as Image");
    MenuPlaces::AddEntry(&bar, {"Edit", "Theme"}, "Dark");
    MenuPlaces::AddEntry(&bar, {"File", "Quick Setup"}, "S11");
    MenuPlaces::AddEntry(&bar, file, "Recall Instrument State");
    QMenu* fileMenu = bar.actions()[0]->menu();
    // These five entries are all parted from one another, which makes four separators, with none
    // at either end.
    EXPECT_EQ(Shape(fileMenu), (QStringList{"Quick Setup", "-", "Recall Instrument State", "-", "Save as Image", "-",
                                            "Disconnect Device", "-", "Exit"}));
    EXPECT_EQ(Shape(&bar), (QStringList{"File", "Edit", "Help"}));
    EXPECT_EQ(Shape(fileMenu->actions()[0]->menu()), (QStringList{"S11", "S21"}));
    // The same menu is found again, not made twice.
    EXPECT_EQ(MenuPlaces::AddMenu(&bar, file), fileMenu);
}

TEST(MenuPlaces, TitlesAreTranslatedKeys)
{
    QMenuBar bar;
    QAction* a = MenuPlaces::AddEntry(&bar, {"Utilities"}, "SCPI Log");
    // The expected texts are the keys themselves, which is what Qt's translation returns for a
    // text it has no translation for.
    EXPECT_EQ(a->text(), QStringLiteral("SCPI Log"));
    EXPECT_EQ(bar.actions()[0]->text(), QStringLiteral("Utilities"));
}

QStringList ToolbarShape(const QToolBar& bar)
{
    QStringList out;
    for (QAction* a : bar.actions()) {
        // Separators are actions too and may have a widget of their own in the toolbar, so they
        // are sorted out before the widget is asked for its name.
        if (a->isSeparator()) {
            out << "-";
            continue;
        }
        QWidget* w = bar.widgetForAction(a);
        // An action without a widget shows as "?" instead of vanishing, so a stray one makes the
        // comparison fail.
        out << (w ? w->objectName() : QStringLiteral("?"));
    }
    return out;
}

TEST(ToolbarPlaces, ButtonsAddedOutOfOrderLandAtTheirPositionWithSeparatorsBetweenPresentOnes)
{
    struct Step {
        const char* key;
        QStringList expected;
    };
    // All steps fill the same toolbar, and each expected list is the whole bar after that step.
    // The second step adds continuous and two separators, one before it and one behind. Save and
    // load, like spacer and single, stand together without one between them.
    const std::vector<Step> steps{
        {ToolbarPlaces::kAddPlot, {"add_plot"}},
        {ToolbarPlaces::kContinuous, {"add_plot", "-", "continuous", "-"}},
        {ToolbarPlaces::kSave, {"save", "-", "add_plot", "-", "continuous", "-"}},
        {ToolbarPlaces::kSingle, {"save", "-", "add_plot", "-", "single", "-", "continuous", "-"}},
        {ToolbarPlaces::kSpacer, {"save", "-", "add_plot", "-", "spacer", "single", "-", "continuous", "-"}},
        {ToolbarPlaces::kLoad, {"save", "load", "-", "add_plot", "-", "spacer", "single", "-", "continuous", "-"}},
    };
    QToolBar bar;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        auto* w = new QToolButton;
        // Named after its key, so that ToolbarShape() prints the bar in keys.
        w->setObjectName(step.key);
        ToolbarPlaces::AddWidget(&bar, step.key, w);
        EXPECT_EQ(ToolbarShape(bar), step.expected);
    }
}

TEST(ToolbarPlaces, NoTrailingSeparatorWhenTheLastPresentWidgetIsNotTheLastOfTheOrder)
{
    QToolBar bar;
    for (const char* key : {ToolbarPlaces::kAddPlot, ToolbarPlaces::kSpacer, ToolbarPlaces::kProgress}) {
        auto* w = new QWidget;
        w->setObjectName(key);
        ToolbarPlaces::AddWidget(&bar, key, w);
    }
    // Progress ends the bar with nothing behind it, whereas continuous in the test above keeps a
    // separator even as the last widget.
    EXPECT_EQ(ToolbarShape(bar), (QStringList{"add_plot", "-", "spacer", "progress"}));
}

TEST(ToolbarPlaces, IconsFollowTheStyle)
{
    QToolBar bar;
    auto* button = new QToolButton;
    ToolbarPlaces::AddButton(&bar, ToolbarPlaces::kCamera, button);
    EXPECT_EQ(ToolbarPlaces::IconPath("camera", false), ":/resources/toolbar_icons/camera.png");
    EXPECT_EQ(ToolbarPlaces::IconPath("camera", true), ":/resources/toolbar_icons/camera-light.png");
    // Taken before any SetIcons() call, so this is the icon AddButton() gave. QIcon has no
    // equality operator, hence the comparison of rendered images.
    const QImage dark = button->icon().pixmap(32).toImage();
    ToolbarPlaces::SetIcons(&bar, true);
    const QImage light = button->icon().pixmap(32).toImage();
    // If one of the icons failed to load, its null image would still differ from the other and the
    // comparison below would pass.
    ASSERT_FALSE(dark.isNull());
    ASSERT_FALSE(light.isNull());
    EXPECT_NE(dark, light);
    ToolbarPlaces::SetIcons(&bar, false);
    EXPECT_EQ(button->icon().pixmap(32).toImage(), dark);
}

// A panel that counts its refreshes.
class TestPanel : public QLabel {
public:
    // The log belongs to the caller and must outlive every refresh of the panel. The label's text
    // serves as the name written to it.
    explicit TestPanel(const QString& text, std::vector<QString>* log) : QLabel(text), m_log(log) {}
    void UpdateControls() { m_log->push_back(text()); }

private:
    std::vector<QString>* m_log;
};

TEST(PanelPlaces, PanelsArrivingOutOfOrderTakeTheirStackIndexAndButtonPlace)
{
    QWidget host;
    // Declared after its parent, so it is destroyed first and leaves the host's children before
    // the host would delete them.
    QStackedWidget stack(&host);
    QButtonGroup group;
    auto* column = new QVBoxLayout(&host);
    auto* preset = new QPushButton("Preset");
    column->addWidget(preset); // added by another feature below the buttons
    column->addStretch();
    PanelPlaces places(&stack, &group, column);
    std::vector<QString> refreshed;

    places.Place(PANEL_SETTINGS, new TestPanel("settings", &refreshed));
    places.Place(PANEL_CHANNEL, new TestPanel("channel", &refreshed));
    places.Place(PANEL_STIMULUS, new TestPanel("stimulus", &refreshed));
    places.Place(PANEL_MARKERS, new TestPanel("markers", &refreshed));

    const std::vector<std::pair<PanelIndex, QString>> order{
        {PANEL_CHANNEL, "Channels"}, {PANEL_STIMULUS, "Stimulus"}, {PANEL_MARKERS, "Markers"}, {PANEL_SETTINGS, "Settings"}};
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        SCOPED_TRACE(order[i].second.toStdString());
        // The stack index is the rank among the panels present, while the button's id in the group
        // is the PanelIndex itself.
        EXPECT_EQ(stack.widget(i), places.Frame(order[i].first));
        auto* button = qobject_cast<QPushButton*>(column->itemAt(i)->widget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), order[i].second);
        EXPECT_EQ(group.id(button), order[i].first);
        EXPECT_EQ(button->objectName(), "NavigationTab");
    }
    // Four buttons take places 0 to 3, so the Preset button, once the first item in the column,
    // has moved to 4.
    EXPECT_EQ(column->itemAt(static_cast<int>(order.size()))->widget(), preset);
    EXPECT_EQ(places.Frame(PANEL_CHANNEL)->titleBar()->Title(), "Channel"); // the button reads "Channels"
    // The stimulus panel opens first, whenever it arrived.
    EXPECT_EQ(stack.currentWidget(), places.Frame(PANEL_STIMULUS));
    EXPECT_TRUE(places.Button(PANEL_STIMULUS)->isChecked());

    places.UpdatePanels();
    // The log held nothing before UpdatePanels(), so placing a panel does not refresh it. One call
    // then refreshes each panel once, in stack order and not in order of arrival.
    EXPECT_EQ(refreshed, (std::vector<QString>{"channel", "stimulus", "markers", "settings"}));
}

} // namespace
