#pragma once
// Table rows and register values computed from doubles.
#include <cmath>

// floor(x) clamped to lo..hi without overflowing (NaN gives lo).
inline int FloorClamped(double x, int lo, int hi)
{
    const double f = std::floor(x);
    if (!(f >= lo))
        return lo;
    if (f > hi)
        return hi;
    return static_cast<int>(f);
}
