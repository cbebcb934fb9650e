#pragma once
// The side panels' places: each panel has a fixed stack index (its id in the
// navigation group) and a navigation button, whatever order the panels are
// built in. A feature adds its panel with one call:
//
//     panelPlaces.Place(PANEL_MARKERS, new MarkerControlPanel(this, nullptr));
//
// GUI thread only.

#include <array>
#include <functional>

class QWidget;

class ControlPanel;
class QButtonGroup;
class QPushButton;
class QStackedWidget;
class QString;
class QVBoxLayout;

enum PanelIndex : int {
    PANEL_CHANNEL = 0,
    PANEL_TRIGGER,
    PANEL_STIMULUS,
    PANEL_CALIBRATION,
    PANEL_FIXTURES,
    PANEL_TRACES,
    PANEL_MARKERS,
    PANEL_MATH,
    PANEL_LIMITS,
    PANEL_TIME_DOMAIN,
    PANEL_TIME_GATING,
    PANEL_SETTINGS,
    PANEL_COUNT
};

// The panel opened at start.
inline constexpr PanelIndex kFirstShownPanel = PANEL_STIMULUS;

// Translated texts of a place.
QString PanelButtonText(PanelIndex index);
QString PanelFrameTitle(PanelIndex index);

class PanelPlaces {
public:
    // navigation: the column of buttons; the buttons go first in id order,
    // anything added to the column later stays below them.
    PanelPlaces(QStackedWidget* stack, QButtonGroup* buttons, QVBoxLayout* navigation);

    // Wraps panel in a titled frame, puts the frame into the stack before
    // the frames of higher indices and adds the navigation button (id =
    // index) before the buttons of higher indices. The first shown panel's
    // button is checked and its frame made current. Returns the frame.
    // UpdatePanels() calls the panel's UpdateControls().
    template <typename Panel>
    ControlPanel* Place(PanelIndex index, Panel* panel)
    {
        return PlaceFrame(index, panel, [panel] { panel->UpdateControls(); });
    }

    // UpdateControls() of every panel present, in stack order.
    void UpdatePanels() const;

    // Null when that panel is not there.
    ControlPanel* Frame(int index) const;
    QPushButton* Button(int index) const;

private:
    ControlPanel* PlaceFrame(PanelIndex index, QWidget* panel, std::function<void()> update);

    QStackedWidget* m_stack;
    QButtonGroup* m_buttons;
    QVBoxLayout* m_navigation;
    std::array<ControlPanel*, PANEL_COUNT> m_frames{};
    std::array<QPushButton*, PANEL_COUNT> m_navButtons{};
    std::array<std::function<void()>, PANEL_COUNT> m_updaters;
};
