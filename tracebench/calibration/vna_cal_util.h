#pragma once
// Calibration enumerations, their display texts, and the small constants and
// status texts shared by the calibration dialogs.

#include <QString>

#include "cal_set_enums.h"
#include "vna_enums.h"

// Files store these as plain integers; the fixed underlying type makes any
// stored value a defined (if unnamed) enumerator.
enum VNACalType : int {
    VNACalTypeSOLT = 0,
    VNACalTypeSOL = 1,
    VNACalTypeSOLR = 2
};

enum VNAStandard : int {
    VNAStandardShort = 0,
    VNAStandardOpen = 1,
    VNAStandardLoad = 2,
    VNAStandardThru = 3,
    VNAStandardData = 4,
    VNAStandardSlidingLoad = 5
};

enum VNAGender : int {
    VNAGenderMale = 0,
    VNAGenderFemale = 1
};

enum VNAConnector : int {
    VNAConnectorAPC = 0,
    VNAConnectorN = 1,
    VNAConnectorSMA = 2,
    VNAConnector3_5mm = 3,
    VNAConnector2_92mm = 4,
    VNAConnector2_4mm = 5,
    VNAConnector1_8mm = 6,
    VNAConnector1_0mm = 7,
    VNAConnectorOther = 100
};

// Index of a kit's class lists.
enum CalClass : int {
    CalClassOpen = 0,
    CalClassShort = 1,
    CalClassLoad = 2,
    CalClassThru = 3
};

constexpr int CalClassCount = 4;

// File extension of calibration-kit files.
extern const QString calKitFileExt;

QString VNASweepTypeToString(VNASweepType type);
QString VNACalTypeToString(VNACalType type);
QString VNAStandardToString(VNAStandard type);
QString VNAGenderToString(VNAGender gender);
QString VNAGenderToShortString(VNAGender gender);
QString VNAConnectorToString(VNAConnector connector);
QString CalSetStdTermToString(CalSetStdTerm term);
QString CalSetErrTermToString(CalSetErrTerm term);

// The class of calibration step a standard of the given type serves.
CalClass GetCalClassFromStandardType(VNAStandard type);

// Remote-control error-term keyword ("edf", "esr", ...) to its term, any case.
CalSetErrTerm ScpiParamToErrTerm(const QString& text, bool& ok);

namespace CalUtil {

// Poll and pause step of the calibration dialogs' background sweep.
constexpr int UpdateIntervalMs = 64;

// Step status labels. Deliberately untranslated: they are built before any
// translator is installed.
extern const QString NotCompleteStr;
extern const QString MeasuringStr;
extern const QString CompleteStr;
extern const QString PartialCompleteStr;

QString GetCalWaitingString();
QString GetCalMeasStatusString(int i, int n, double percent);

} // namespace CalUtil
