// The exported functions of libsweepcore.so.1 (vna*, see sweepcore.h). Only
// names matching vna* leave the library (sweepcore.map).
#include "sweepcore.h"
