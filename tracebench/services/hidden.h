#pragma once
// Process-wide hidden mode: the program runs without a visible window and
// every box that nobody could answer stays away. Set at start-up and by the
// remote display-hide command, both in the GUI thread.

namespace Hidden {

bool Get();
void Set(bool hidden);

} // namespace Hidden
