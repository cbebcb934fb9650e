// Header-only locker; this unit keeps the area a library of its own from the start.
#include "mutex_locker.h"
