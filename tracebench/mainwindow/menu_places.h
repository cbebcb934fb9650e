#pragma once
// The menu bar's fixed tree: every menu and entry has a place, so features
// add theirs in any order and each lands where the tree says, with the
// tree's separators shown only between entries that are there. Menus and
// entries are named by their untranslated texts; a path names the menus
// from the bar down:
//
//     QAction* a = MenuPlaces::AddEntry(bar, {"File"}, "Save as Image");
//     a->setShortcut(QKeySequence("Ctrl+I"));
//     connect(a, &QAction::triggered, this, &MainWindow::saveAsImage);
//
// A new menu or entry gets its row in the table of menu_places.cpp.
// GUI thread only.

#include <QStringList>

class QAction;
class QMenu;
class QMenuBar;

namespace MenuPlaces {

// Key of the disabled first entry of "Channels" that names the active channel.
inline constexpr char kActiveChannelEntry[] = "<active channel>";

// The menu at path, made (with the menus above it) at its place when
// missing. Its title is the translated key.
QMenu* AddMenu(QMenuBar* bar, const QStringList& path);

// A new entry with the translated text of key in the menu at path, placed
// among the entries present by the tree's order.
QAction* AddEntry(QMenuBar* bar, const QStringList& path, const char* key);

// The untranslated key of an entry or menu made here; empty otherwise.
QString KeyOf(const QAction* action);

} // namespace MenuPlaces
