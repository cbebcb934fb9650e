#pragma once
// Whether a remembered window place still fits the desktop. Pure: the
// caller reads the stored keys and the current screens.

#include <QRect>
#include <QSize>
#include <QVector>

#include <optional>

struct StoredWindowPlace {
    QRect geometry;
    std::optional<QSize> desktopSize; // "MainWindow/ScreenRealEstate"
    std::optional<int> screenCount;   // "MainWindow/ScreenCount"
};

struct CurrentDesktop {
    QSize size;
    int screenCount = 0;
    QVector<QRect> screens;
};

// The same desktop (when both keys are stored) and the rectangle overlaps a
// screen by more than a touching edge.
bool WindowPlaceFits(const StoredWindowPlace& stored, const CurrentDesktop& desktop);
