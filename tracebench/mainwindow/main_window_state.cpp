// Window state in the preferences file, and the close-down.
#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "application_settings.h"
#include "hidden.h"
#include "preferences.h"
#include "vna_lib.h"
#include "vna_lib_gui.h"
#include "window_state.h"

namespace {
constexpr int kStateVersion = 1;
const QString kStateKey = QStringLiteral("MainWindow/State");
const QString kGeometryKey = QStringLiteral("MainWindow/Geometry");
const QString kMaximizedKey = QStringLiteral("MainWindow/Maximized");
const QString kRealEstateKey = QStringLiteral("MainWindow/ScreenRealEstate");
const QString kScreenCountKey = QStringLiteral("MainWindow/ScreenCount");
} // namespace

void MainWindow::SaveState()
{
    const QString path = GetPreferencesIniPath();
    if (path.isEmpty())
        return;
    ApplicationSettings settings(path);
    settings.Save(kStateKey, saveState(kStateVersion));
    settings.Save(kGeometryKey, geometry());
    settings.Save(kMaximizedKey, isMaximized());
    settings.Save(kRealEstateKey, GetDesktopRealEstate());
    settings.Save(kScreenCountKey, GetDesktopMonitorCount());
}

void MainWindow::RestoreState()
{
    const QString path = GetPreferencesIniPath();
    if (path.isEmpty())
        return;
    ApplicationSettings settings(path);
    const QVariant state = settings.Load(kStateKey);
    if (state.isValid())
        restoreState(state.toByteArray(), kStateVersion);
    const QVariant geometryValue = settings.Load(kGeometryKey);
    if (!geometryValue.isValid())
        return;

    StoredWindowPlace stored;
    stored.geometry = geometryValue.toRect();
    const QVariant size = settings.Load(kRealEstateKey);
    if (size.isValid())
        stored.desktopSize = size.toSize();
    const QVariant count = settings.Load(kScreenCountKey);
    if (count.isValid())
        stored.screenCount = count.toInt();

    CurrentDesktop desktop;
    desktop.size = GetDesktopRealEstate();
    desktop.screenCount = GetDesktopMonitorCount();
    for (QScreen* screen : QGuiApplication::screens())
        desktop.screens.append(screen->geometry());
    if (!WindowPlaceFits(stored, desktop))
        return;
    setGeometry(stored.geometry);
    if (settings.Load(kMaximizedKey).toBool() && !Hidden::Get())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_core->MeasStop();
    SCPIShutdown();
    // Its worker would sweep the instrument being closed.
    DiscardRemoteCalDialogs();
    DisconnectDevice();
    // An outer "*OPC?" still waiting sees the empty table and returns.
    m_core->DeleteChannels();
    if (Preferences::Get()->SaveOnClose())
        SaveState();
    event->accept();
    // A window never shown is not a "last window" to the toolkit: a hidden
    // program ends its event loop itself. Outside a running loop a quit
    // would only make the next modal loop return at once.
    if (!isVisible() && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}
