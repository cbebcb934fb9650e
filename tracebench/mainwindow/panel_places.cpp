/*
 * Keeps the side panels and their navigation buttons in PanelIndex order, whatever order they are
 * placed in. PlaceFrame wraps a panel in a frame, inserts the frame into the stack and a button
 * into the navigation at the same position, and stores both with the panel's update function under
 * its index. Frame, Button and UpdatePanels then work from those stored arrays, in which a place
 * not yet filled stays empty.
 */
#include "panel_places.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "control_panel.h"

namespace {

struct PanelText {
    const char* button;
    const char* title;
};

// Rows are looked up by PanelIndex, so they must follow the enum's order. QT_TRANSLATE_NOOP only
// marks the texts for translation; they are translated on each call, because this table is built
// before a translator can be installed.
const std::array<PanelText, PANEL_COUNT> kPanelTexts{{
    {QT_TRANSLATE_NOOP("MainWindow", "Channels"), QT_TRANSLATE_NOOP("MainWindow", "Channel")},
    {QT_TRANSLATE_NOOP("MainWindow", "Trigger"), QT_TRANSLATE_NOOP("MainWindow", "Trigger")},
    {QT_TRANSLATE_NOOP("MainWindow", "Stimulus"), QT_TRANSLATE_NOOP("MainWindow", "Stimulus")},
    {QT_TRANSLATE_NOOP("MainWindow", "Calibration"), QT_TRANSLATE_NOOP("MainWindow", "Calibration")},
    {QT_TRANSLATE_NOOP("MainWindow", "Fixtures"), QT_TRANSLATE_NOOP("MainWindow", "Fixtures")},
    {QT_TRANSLATE_NOOP("MainWindow", "Traces"), QT_TRANSLATE_NOOP("MainWindow", "Traces")},
    {QT_TRANSLATE_NOOP("MainWindow", "Markers"), QT_TRANSLATE_NOOP("MainWindow", "Markers")},
    {QT_TRANSLATE_NOOP("MainWindow", "Math"), QT_TRANSLATE_NOOP("MainWindow", "Math")},
    {QT_TRANSLATE_NOOP("MainWindow", "Limits"), QT_TRANSLATE_NOOP("MainWindow", "Limits")},
    {QT_TRANSLATE_NOOP("MainWindow", "Time Domain"), QT_TRANSLATE_NOOP("MainWindow", "Time Domain")},
    {QT_TRANSLATE_NOOP("MainWindow", "Time Gating"), QT_TRANSLATE_NOOP("MainWindow", "Time Gating")},
    {QT_TRANSLATE_NOOP("MainWindow", "Settings"), QT_TRANSLATE_NOOP("MainWindow", "Settings")},
}};

} // namespace

QString PanelButtonText(PanelIndex index)
{
    // at() throws for an index outside the table instead of reading past it.
    return QCoreApplication::translate("MainWindow", kPanelTexts.at(index).button);
}

QString PanelFrameTitle(PanelIndex index)
{
    return QCoreApplication::translate("MainWindow", kPanelTexts.at(index).title);
}

PanelPlaces::PanelPlaces(QStackedWidget* stack, QButtonGroup* buttons, QVBoxLayout* navigation)
    : m_stack(stack), m_buttons(buttons), m_navigation(navigation)
{
}

// Each index may be placed once.
ControlPanel* PanelPlaces::PlaceFrame(PanelIndex index, QWidget* panel, std::function<void()> update)
{
    Q_ASSERT(index >= 0 && index < PANEL_COUNT && !m_frames[index]);
    // With places 0 and 3 filled, placing 2 counts one and inserts at position 1, between them.
    // This needs the stack and the navigation to hold nothing else ahead of the panels.
    int below = 0; // present places with a lower index
    for (int i = 0; i < index; ++i)
        below += m_frames[i] ? 1 : 0;

    auto* frame = new ControlPanel(PanelFrameTitle(index), panel);
    m_stack->insertWidget(below, frame);
    m_frames[index] = frame;

    auto* button = new QPushButton(PanelButtonText(index));
    button->setObjectName(QStringLiteral("NavigationTab"));
    button->setCheckable(true);
    // The panel index becomes the button's id in the group, so a click can be traced back to its
    // panel.
    m_buttons->addButton(button, index);
    m_navigation->insertWidget(below, button);
    m_navButtons[index] = button;
    m_updaters[index] = std::move(update);

    // A stack shows the first widget it receives and keeps showing it when others are inserted
    // before it. Without this step, the panel placed first would stay on top.
    if (index == kFirstShownPanel) {
        button->setChecked(true);
        m_stack->setCurrentWidget(frame);
    }
    return frame;
}

// Takes a plain int, so an id that matches no panel, such as -1, gives null, as does an unfilled
// place.
ControlPanel* PanelPlaces::Frame(int index) const
{
    return index >= 0 && index < PANEL_COUNT ? m_frames[index] : nullptr;
}

QPushButton* PanelPlaces::Button(int index) const
{
    return index >= 0 && index < PANEL_COUNT ? m_navButtons[index] : nullptr;
}

void PanelPlaces::UpdatePanels() const
{
    // Runs in index order. Calling an empty std::function throws, so unfilled places and panels
    // placed without an update are skipped.
    for (const std::function<void()>& update : m_updaters) {
        if (update)
            update();
    }
}
