#pragma once
// What the calibration-set viewer of a trace shows. The trace holds these
// settings; the calibration area gives their texts and reads the vectors.

// Which of the two vector families the viewer shows.
enum CalSetViewerDisplay : int {
    CalSetViewerStandards = 0,
    CalSetViewerErrorTerms = 1,
};

// The twelve measured-standard vectors of a two-port calibration.
enum CalSetStdTerm : int {
    CalSetStdS11Short = 0,
    CalSetStdS22Short = 1,
    CalSetStdS11Open = 2,
    CalSetStdS22Open = 3,
    CalSetStdS11Load = 4,
    CalSetStdS22Load = 5,
    CalSetStdThruS11 = 6,
    CalSetStdThruS21 = 7,
    CalSetStdThruS12 = 8,
    CalSetStdThruS22 = 9,
    CalSetStdIsoS21 = 10,
    CalSetStdIsoS12 = 11,
    CalSetStdTermCount = 12,
};

// The twelve error terms, in the storage order of a twelve-term set.
enum CalSetErrTerm : int {
    CalSetErrFwdDirectivity = 0,
    CalSetErrFwdPort1Match = 1,
    CalSetErrFwdPort2Match = 2,
    CalSetErrFwdReflectionTracking = 3,
    CalSetErrFwdTransmissionTracking = 4,
    CalSetErrFwdIsolation = 5,
    CalSetErrRevDirectivity = 6,
    CalSetErrRevPort2Match = 7,
    CalSetErrRevPort1Match = 8,
    CalSetErrRevReflectionTracking = 9,
    CalSetErrRevTransmissionTracking = 10,
    CalSetErrRevIsolation = 11,
    CalSetErrTermCount = 12,
};
