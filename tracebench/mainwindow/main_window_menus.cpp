// The menu bar, its states, the themes, the panel navigation and the small
// actions of the Utilities and Help menus.
#include "main_window.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QToolBar>
#include <QUrl>

#include "about_dialog.h"
#include "color_prefs.h"
#include "control_panel.h"
#include "error_log.h"
#include "menu_places.h"
#include "preferences.h"
#include "scpi_log_dialog.h"
#include "toolbar_places.h"
#include "vna_lib.h"
#include "vna_status_bar.h"

// Builds the menu bar and carries out what its entries, the theme switch and the panel buttons ask
// for. MenuPlaces finds or places each entry by a list of menu titles, and the returned action is
// connected straight to a slot. The bar has to exist before BuildPresets adds its own entries to
// it. A theme slot stores the style first and then refreshes the toolbar icons from the stored
// value, while a panel button shows, switches or hides the shared panel stack.
void MainWindow::InitMenuBar()
{
    mainMenuBar = new QMenuBar(this);
    const QStringList file{QStringLiteral("File")};
    fileMenu = MenuPlaces::AddMenu(mainMenuBar, file);
    connect(fileMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowFileMenu);
    connect(MenuPlaces::AddEntry(mainMenuBar, file, "Disconnect Device"), &QAction::triggered, this,
            &MainWindow::disconnectDevice);
    QAction* exit = MenuPlaces::AddEntry(mainMenuBar, file, "Exit");
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Exit closes the window rather than quitting the application, so the window's close event is
    // handled just as when the user closes it.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    const QStringList theme{QStringLiteral("Edit"), QStringLiteral("Theme")};
    connect(MenuPlaces::AddEntry(mainMenuBar, theme, "Light"), &QAction::triggered, this, &MainWindow::setLightTheme);
    connect(MenuPlaces::AddEntry(mainMenuBar, theme, "Dark"), &QAction::triggered, this, &MainWindow::setDarkTheme);

    const QStringList utilities{QStringLiteral("Utilities")};
    connect(MenuPlaces::AddEntry(mainMenuBar, utilities, "Error Info"), &QAction::triggered, this,
            &MainWindow::showErrorInfo);
    connect(MenuPlaces::AddEntry(mainMenuBar, utilities, "SCPI Log"), &QAction::triggered, this,
            &MainWindow::showSCPILog);

    const QStringList help{QStringLiteral("Help")};
    connect(MenuPlaces::AddEntry(mainMenuBar, help, "User Manual"), &QAction::triggered, this,
            &MainWindow::openUserManual);
    connect(MenuPlaces::AddEntry(mainMenuBar, help, "Kelvane Website"), &QAction::triggered, this,
            &MainWindow::openWebsite);
    connect(MenuPlaces::AddEntry(mainMenuBar, help, "Support Forums"), &QAction::triggered, this,
            &MainWindow::openSupportForums);
    connect(MenuPlaces::AddEntry(mainMenuBar, help, "About"), &QAction::triggered, this,
            &MainWindow::showAboutDialog);
    setMenuBar(mainMenuBar);
}

void MainWindow::aboutToShowFileMenu()
{
    // The entry is found by its text, since InitMenuBar keeps no pointer to it. Renaming it in one
    // place only would leave its enabled state untouched.
    const QString disconnectText = tr("Disconnect Device");
    for (QAction* action : fileMenu->actions()) {
        if (action->text() == disconnectText)
            action->setEnabled(device.Connected());
    }
    connectMenu->setEnabled(!device.Connected());
}

void MainWindow::setThemeIcons()
{
    // The flag is true for the light style alone; any other style passes false.
    ToolbarPlaces::SetIcons(toolBar, Preferences::Get()->GetProgramStyle() == KV_STYLE_LIGHT);
}

void MainWindow::setLightTheme()
{
    ColorPrefs::Get()->LoadDefaultsLight();
    // The style has to be stored before setThemeIcons, which reads it back from the preferences.
    // The other order would pick the icons of the previous theme.
    Preferences::Get()->SetProgramStyle(KV_STYLE_LIGHT, false);
    setThemeIcons();
}

void MainWindow::setDarkTheme()
{
    ColorPrefs::Get()->LoadDefaultsDark();
    Preferences::Get()->SetProgramStyle(KV_STYLE_DARK, false);
    setThemeIcons();
}

void MainWindow::panelButtonClicked(int id)
{
    ControlPanel* frame = panelPlaces->Frame(id);
    if (!frame)
        return;
    // A click on the button of the panel already in view folds the stack away; a click on another
    // button, or on the same one while the stack is hidden, falls through to show it. isHidden
    // reports an explicit hide only, so a window not yet on screen does not count as folded.
    if (panelStack->currentWidget() == frame && !panelStack->isHidden()) {
        panelStack->hide();
        // An exclusive group keeps one button checked; let go for the moment.
        panelButtons->setExclusive(false);
        if (QAbstractButton* checked = panelButtons->checkedButton())
            checked->setChecked(false);
        panelButtons->setExclusive(true);
        return;
    }
    panelStack->show();
    panelStack->setCurrentWidget(frame);
}

void MainWindow::showErrorInfo()
{
    errorLog->show();
}

void MainWindow::showSCPILog()
{
    scpiLogDialog->show();
}

void MainWindow::openUserManual()
{
    QDesktopServices::openUrl(QUrl(GetManualsDir() + QStringLiteral("VNA Software Manual.pdf")));
}

void MainWindow::openWebsite()
{
    QDesktopServices::openUrl(MakerWebSite());
}

void MainWindow::openSupportForums()
{
    QDesktopServices::openUrl(MakerWebPage(QStringLiteral("/support/forums/")));
}

void MainWindow::showAboutDialog()
{
    AboutDialog dialog(versionChecker, this);
    dialog.exec();
}

void MainWindow::showNewVersionMessage()
{
    // The address is encoded as a URL and then escaped for HTML because it ends up inside a quoted
    // href attribute: an ampersand becomes &amp;, and a quotation mark cannot end the attribute
    // early.
    const QString link = MakerWebPage(QStringLiteral("/software/vna-software")).toString(QUrl::FullyEncoded);
    vnaStatusBar->SetNewVersionString(QStringLiteral("<a href=\"") + link.toHtmlEscaped() +
                                      QStringLiteral("\" style=\"color: white;\">") +
                                      tr("New Software Version Available") + QStringLiteral("  </a>"));
}
