// Instrument-wide settings: the "Settings" side panel and menu, the
// frequency reference, spur rejection, the system impedance and the marker
// coupling method.
#include "main_window.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "menu_places.h"
#include "settings_panel.h"
#include "vna_meas.h"

namespace {
constexpr double kMinZ0 = 0.001; // ohm
constexpr double kMaxZ0 = 1000.0;
} // namespace

void MainWindow::BuildSettingsPanel()
{
    // The panel and the menu entries are two ways to the same setters: both end in setReference or
    // setSpurReject, which then bring the controls back in step.
    settingsPanel = new SettingsPanel(this);
    panelPlaces->Place(PANEL_SETTINGS, settingsPanel);

    const QStringList referencePath{QStringLiteral("Settings"), QStringLiteral("Reference")};
    QMenu* referenceMenu = MenuPlaces::AddMenu(mainMenuBar, referencePath);
    // A click toggles a checkable action by itself, so choosing the reference already in use would
    // clear its mark while setReference returns early. Setting both marks from the stored
    // reference as the menu opens corrects that, and also covers changes made in the panel.
    connect(referenceMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowReferenceMenu);
    internalRefAction = MenuPlaces::AddEntry(mainMenuBar, referencePath, "Internal");
    internalRefAction->setCheckable(true);
    connect(internalRefAction, &QAction::triggered, this, &MainWindow::setInternalReference);
    externalRefAction = MenuPlaces::AddEntry(mainMenuBar, referencePath, "External");
    externalRefAction->setCheckable(true);
    connect(externalRefAction, &QAction::triggered, this, &MainWindow::setExternalReference);
    spurRejectAction = MenuPlaces::AddEntry(mainMenuBar, {QStringLiteral("Settings")}, "Spur Reject");
    spurRejectAction->setCheckable(true);
    spurRejectAction->setChecked(false);
    connect(spurRejectAction, &QAction::triggered, this, &MainWindow::toggleSpurReject);

    connect(settingsPanel, &SettingsPanel::referenceChanged, this, &MainWindow::setReference);
    connect(settingsPanel, &SettingsPanel::impedanceChanged, this, &MainWindow::settingsImpedanceChanged);
    connect(settingsPanel, &SettingsPanel::spurRejectChanged, this, &MainWindow::setSpurReject);
}

void MainWindow::setReference(VNAReference newReference)
{
    // Choosing the current reference again must not interrupt a running sweep.
    if (newReference == reference)
        return;
    // The measurement is stopped around the change, so no sweep runs while the stored reference
    // and the device's differ.
    MeasStop();
    reference = newReference;
    device.SetReference(newReference);
    MeasStart();
    UpdateControlPanels();
}

void MainWindow::setInternalReference()
{
    setReference(VNAReferenceInternal);
}

void MainWindow::setExternalReference()
{
    setReference(VNAReferenceExternal);
}

void MainWindow::aboutToShowReferenceMenu()
{
    internalRefAction->setChecked(reference == VNAReferenceInternal);
    externalRefAction->setChecked(reference == VNAReferenceExternal);
}

void MainWindow::setSpurReject(bool enabled)
{
    spurReject = enabled;
    // setChecked() emits toggled but not triggered, so this does not call toggleSpurReject again.
    spurRejectAction->setChecked(enabled);
    // The running thread reconfigures the device at its next pass.
    stimulusUpdated();
    UpdateControlPanels();
}

void MainWindow::toggleSpurReject()
{
    // Works from the stored flag, not from the action's check mark, which Qt has already flipped
    // by the time triggered arrives.
    setSpurReject(!spurReject);
}

void MainWindow::settingsImpedanceChanged(double z)
{
    // Clamped before anything is recomputed: a request of 0 becomes 0.001 ohm, so the system
    // impedance stays above zero, and 5000 becomes 1000 ohm.
    gSystemZ0 = std::clamp(z, kMinZ0, kMaxZ0);
    UpdateAll();
}

void MainWindow::markerSetCoupling(MarkerCouplingMethod method)
{
    markerCoupling = method;
}
