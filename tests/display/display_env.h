#pragma once
// Shared helper of the display tests: the compiled-in style resources.

#include "box_recorder.h"
#include "style_manager.h"

inline void EnsureStyleResources()
{
    static const bool done = (InitStyleResources(), true);
    (void)done;
}
