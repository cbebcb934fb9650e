#pragma once
// The toolbar's fixed order: every button has a position, so features add
// theirs in any order, and the separators of the order show only between
// widgets that are there. A button carries its icon's base name, and
// SetIcons() gives every such button the icon of the current style:
//
//     auto* b = new KVToolButton("Save As Image");
//     ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kCamera, b);
//     connect(b, &QAbstractButton::clicked, this, &MainWindow::saveAsImage);
//
// GUI thread only.

class QAbstractButton;
class QAction;
class QString;
class QToolBar;
class QWidget;

namespace ToolbarPlaces {

// Positions; a button's key is also its icon's base name.
inline constexpr char kSave[] = "save";
inline constexpr char kLoad[] = "load";
inline constexpr char kAddTrace[] = "add_trace";
inline constexpr char kAddPlot[] = "add_plot";
inline constexpr char kAutoScale[] = "auto_scale";
inline constexpr char kAutoScaleAll[] = "auto_scale_all";
inline constexpr char kCamera[] = "camera";
inline constexpr char kPrinter[] = "printer";
inline constexpr char kSpacer[] = "spacer";
inline constexpr char kProgress[] = "progress";
inline constexpr char kSingle[] = "single";
inline constexpr char kContinuous[] = "continuous";

// Puts widget at its position; returns its toolbar entry.
QAction* AddWidget(QToolBar* bar, const char* key, QWidget* widget);
// The same for a button with an icon: it gets the dark style's icon now.
QAction* AddButton(QToolBar* bar, const char* key, QAbstractButton* button);

// ":/resources/toolbar_icons/<base>.png", or "<base>-light.png" for the light style.
QString IconPath(const QString& baseName, bool lightStyle);
// Every button added by AddButton gets its icon for the style.
void SetIcons(QToolBar* bar, bool lightStyle);

} // namespace ToolbarPlaces
