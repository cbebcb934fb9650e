#include "window_state.h"

bool WindowPlaceFits(const StoredWindowPlace& stored, const CurrentDesktop& desktop)
{
    bool sameScreens = true;
    if (stored.desktopSize && stored.screenCount)
        sameScreens = *stored.desktopSize == desktop.size && *stored.screenCount == desktop.screenCount;
    if (!sameScreens)
        return false;
    // Inclusive edges (QRect's right() and bottom()); a shared edge line is
    // not an overlap.
    const QRect& r = stored.geometry;
    for (const QRect& s : desktop.screens) {
        if (s.top() < r.bottom() && r.top() < s.bottom() && s.left() < r.right() && r.left() < s.right())
            return true;
    }
    return false;
}
