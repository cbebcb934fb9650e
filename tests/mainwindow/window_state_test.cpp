// Whether a remembered window place is applied: same desktop, and a real
// overlap with a screen (a touching edge does not count).
#include <gtest/gtest.h>

#include "window_state.h"

namespace {

// Each row compares a stored place with a desktop of two 1920x1080 screens side by side, whose
// columns run from 0 to 3839 and rows from 0 to 1079.
TEST(WindowPlaceFits, Table)
{
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1920, 1080);
    const CurrentDesktop two{QSize(3840, 1080), 2, {left, right}};
    struct Case {
        const char* name;
        StoredWindowPlace stored;
        bool fits;
    };
    const std::optional<QSize> same = QSize(3840, 1080);
    // One shared row or column counts as touching. A window at x = 3839 shares one column and
    // fails, as does one at -1279, whose 1280 columns end at 0; the corner at (3838, 1078) shares
    // 2x2 pixels and fits. With the screen count missing, even a stored size of 1x1 is not held
    // against the place.
    const std::vector<Case> cases{
        {"inside the first screen", {QRect(100, 100, 1280, 800), same, 2}, true},
        {"across both screens", {QRect(1500, 100, 1280, 800), same, 2}, true},
        {"a corner on the second screen", {QRect(3838, 1078, 300, 300), same, 2}, true},
        {"wholly outside", {QRect(4000, 100, 1280, 800), same, 2}, false},
        {"touching the right edge only", {QRect(3839, 100, 1280, 800), same, 2}, false},
        {"touching the bottom edge only", {QRect(100, 1079, 1280, 800), same, 2}, false},
        {"left of the desktop, touching", {QRect(-1279, 100, 1280, 800), same, 2}, false},
        {"desktop size changed", {QRect(100, 100, 1280, 800), QSize(1920, 1080), 2}, false},
        {"screen count changed", {QRect(100, 100, 1280, 800), same, 1}, false},
        {"no desktop keys: overlap decides", {QRect(100, 100, 1280, 800), std::nullopt, std::nullopt}, true},
        {"only the size key: overlap decides", {QRect(100, 100, 1280, 800), QSize(1, 1), std::nullopt}, true},
        {"no desktop keys, outside", {QRect(5000, 5000, 10, 10), std::nullopt, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlaceFits(c.stored, two), c.fits);
    }
}

} // namespace
