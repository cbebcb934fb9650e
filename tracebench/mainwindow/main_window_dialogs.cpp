// The fan override, the output generator and the preferences: their menu
// entries and the window's side of each dialog.
#include "main_window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "fan_control_dialog.h"
#include "menu_places.h"
#include "output_generator_controls.h"
#include "preferences_dialog.h"
#include "scpi_log_dialog.h"

void MainWindow::BuildDialogEntries()
{
    connect(MenuPlaces::AddEntry(mainMenuBar, {QStringLiteral("Edit")}, "Preferences"), &QAction::triggered, this,
            &MainWindow::editPreferences);
    connect(MenuPlaces::AddEntry(mainMenuBar, {QStringLiteral("Settings")}, "Fan Control"), &QAction::triggered,
            this, &MainWindow::settingsShowFanControls);

    const QStringList utilities{QStringLiteral("Utilities")};
    connect(MenuPlaces::AddMenu(mainMenuBar, utilities), &QMenu::aboutToShow, this,
            &MainWindow::aboutToShowUtilitiesMenu);
    outputGeneratorAction = MenuPlaces::AddEntry(mainMenuBar, utilities, "Output Generator Controls");
    connect(outputGeneratorAction, &QAction::triggered, this, &MainWindow::showOutputGeneratorControls);
}

void MainWindow::settingsShowFanControls()
{
    FanControlDialog dialog(*this, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Written under traceMutex; the running thread applies it at its next pass.
    m_core->SetFanOverride(dialog.ManualOverrideEnabled(), dialog.ManualOverrideType(),
                           dialog.ManualTempSetpoint(), dialog.ManualFanSpeed());
}

void MainWindow::aboutToShowUtilitiesMenu()
{
    outputGeneratorAction->setEnabled(device.Connected());
}

void MainWindow::showOutputGeneratorControls()
{
    // The dialog drives the instrument: remote control keeps its hands off.
    InstrumentOwnershipScope owner(*m_core);
    MeasStop();
    outputGeneratorDialog->configChanged();
    outputGeneratorDialog->exec();
    // Starts nothing when the window was closed meanwhile (device closed).
    MeasStart();
}

void MainWindow::editPreferences()
{
    PreferencesDialog dialog(this);
    dialog.exec();
    scpiLogDialog->updateEnabledIndicator();
    updateStatusBarStimulusSlot();
}
