#pragma once
// The tests' way to the flag that only the build dispatch writes: the
// builders are called directly here, so the tests mark the record valid.

#include "vna_calibration.h"

struct VNACalibrationTestPeer {
    static void SetValid(VNACalibration& cal, bool valid) { cal.valid = valid; }
};
