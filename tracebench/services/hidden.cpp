/*
 * Keeps one plain, unsynchronised process-wide flag, false until Set changes it.
 */
#include "hidden.h"

namespace {
bool isHidden = false;
}

namespace Hidden {

bool Get() { return isHidden; }

void Set(bool hidden) { isHidden = hidden; }

} // namespace Hidden
