/*
 * Translates between enumerated settings and their remote keywords by searching constant tables,
 * one per setting; the public functions are thin wrappers with no matching logic of their own.
 * Each table is wrapped in a family that adds its length and its texts. Recognise turns text into
 * a value, ReadParameter takes the next parameter from the parser and passes it through Recognise,
 * and Text turns a value back into its long keyword. The tables never change, so another keyword
 * for an existing setting needs a new row and nothing else.
 */
#include "scpi_parameters.h"

#include "error_queue.h"
#include "scpi.h"

#include <cstddef>

namespace {

// Ties one setting value to its keywords. The value is held as int so that rows for different
// enums, and for bool, share one type; this relies on the enumerators converting to int
// implicitly, and Recognise casts back.
struct KeywordRow {
    int value;
    const char* longForm; // also the reply text
    const char* shortForm; // nullptr when the long form is the only one
};

// Everything the lookup helpers need to know about one setting. It points at the rows without
// owning them, so they must outlive it; the row arrays below have static storage.
struct KeywordFamily {
    const KeywordRow* rows;
    int count;
    const char* errorText;   // nullptr: a keyword outside the list queues nothing
    const char* unknownText; // the reply text of a value outside the list
};

// Takes the array by reference so that its length is deduced: the three rows of kSweepModeRows
// give a count of 3. A pointer parameter would lose the length, and the count would have to be
// kept in step by hand.
template <std::size_t N>
constexpr KeywordFamily MakeFamily(const KeywordRow (&rows)[N], const char* errorText, const char* unknownText)
{
    return KeywordFamily{rows, static_cast<int>(N), errorText, unknownText};
}

// Keywords in these tables must be lower-case: ReadParameter lower-cases what it receives before
// an exact comparison, so a row with a capital letter could never match a command. Row order
// matters only if two rows share a keyword or a value, in which case the first one wins.
const KeywordRow kSweepModeRows[] = {
    {VNASweepMode::Hold, "hold", nullptr},
    {VNASweepMode::Single, "single", "sing"},
    {VNASweepMode::Continuous, "continuous", "cont"},
};
const KeywordRow kMarkerCouplingRows[] = {
    {MarkerCouplingMethodOff, "off", nullptr},
    {MarkerCouplingMethodChannel, "channel", "chan"},
    {MarkerCouplingMethodAll, "all", nullptr},
};
const KeywordRow kMeasRows[] = {
    {VNATraceMeasS11, "s11", nullptr},
    {VNATraceMeasS21, "s21", nullptr},
    {VNATraceMeasS12, "s12", nullptr},
    {VNATraceMeasS22, "s22", nullptr},
};
// A short form is a second complete spelling, not a minimum length: "mlog" and "mlogarithmic" are
// both read, but "mloga" is refused.
const KeywordRow kTraceFormatRows[] = {
    {VNATraceFormatLinMag, "mlinear", "mlin"},
    {VNATraceFormatLogMag, "mlogarithmic", "mlog"},
    {VNATraceFormatPhaseRad, "rphase", "rph"},
    {VNATraceFormatPhaseDeg, "dphase", "dph"},
    {VNATraceFormatUnwrappedPhase, "uphase", "uph"},
    {VNATraceFormatSWR, "swr", nullptr},
    {VNATraceFormatSmithRX, "smith", "smit"},
    {VNATraceFormatSmithGB, "sadmittance", "sadm"},
    {VNATraceFormatReal, "real", nullptr},
    {VNATraceFormatImag, "imaginary", "imag"},
    {VNATraceFormatGroupDelay, "gdelay", "gdel"},
};
// "min" and "max" also occur in other tables with other enums. That is unambiguous because a
// lookup stays within one family.
const KeywordRow kTraceHoldRows[] = {
    {VNATraceHoldOff, "off", nullptr},
    {VNATraceHoldMin, "minimum", "min"},
    {VNATraceHoldMax, "maximum", "max"},
};
// The off state is spelled "normal" here, unlike in the hold, marker coupling and tracking tables,
// so "off" is refused for this setting.
const KeywordRow kTraceMathOpRows[] = {
    {VNATraceMathOpOff, "normal", "norm"},
    {VNATraceMathOpDivide, "divide", "div"},
    {VNATraceMathOpSubtract, "subtract", "subt"},
    {VNATraceMathOpAdd, "add", nullptr},
    {VNATraceMathOpMultiply, "multiply", "mult"},
    {VNATraceMathOpData, "data", nullptr},
};
const KeywordRow kReferenceRows[] = {
    {VNAReferenceInternal, "internal", "int"},
    {VNAReferenceExternal, "external", "ext"},
};
// The setting is a bool, stored as 0 or 1 in the int column. The two rows cover both values, so a
// lookup by value finds one of them.
const KeywordRow kMarkerTypeRows[] = {
    {false, "normal", "norm"},
    {true, "fixed", "fix"},
};
const KeywordRow kMarkerFunctionRows[] = {
    {VNAMarkerFunctionMax, "maximum", "max"},
    {VNAMarkerFunctionMin, "minimum", "min"},
    {VNAMarkerFunctionRightPeak, "rpeak", "rpe"},
    {VNAMarkerFunctionLeftPeak, "lpeak", "lpe"},
    {VNAMarkerFunctionNextPeak, "npeak", "npe"},
};
const KeywordRow kMarkerTrackingRows[] = {
    {VNAMarkerTrackingFunctionOff, "off", nullptr},
    {VNAMarkerTrackingFunctionMax, "maximum", "max"},
};
const KeywordRow kTransformTypeRows[] = {
    {VNATransformTypeBandpass, "bpass", "bpas"},
    {VNATransformTypeLowpassStep, "lpstep", "lpst"},
    {VNATransformTypeLowpassImpulse, "lpimpulse", "lpim"},
};
const KeywordRow kTransformWindowRows[] = {
    {VNATransformWindowMinimum, "minimum", "min"},
    {VNATransformWindowNormal, "normal", "norm"},
    {VNATransformWindowMaximum, "maximum", "max"},
    {VNATransformWindowCustom, "custom", "cust"},
};
const KeywordRow kTransformMarkerModeRows[] = {
    {VNATransformMarkerModeAuto, "auto", nullptr},
    {VNATransformMarkerModeReflection, "reflection", "refl"},
    {VNATransformMarkerModeTransmission, "transmission", "tran"},
};
const KeywordRow kTransformUnitsRows[] = {
    {VNATransformUnitsTime, "time", nullptr},
    {VNATransformUnitsMeters, "metrs", "metr"},
    {VNATransformUnitsFeet, "feet", nullptr},
    {VNATransformUnitsInches, "inches", "inch"},
};
const KeywordRow kGateTypeRows[] = {
    {VNAGateTypeBandpass, "bpass", "bpas"},
    {VNAGateTypeNotch, "notch", "notc"},
};
const KeywordRow kGateShapeRows[] = {
    {VNAGateShapeMinimum, "minimum", "min"},
    {VNAGateShapeNormal, "normal", "norm"},
    {VNAGateShapeWide, "wide", nullptr},
    {VNAGateShapeMaximum, "maximum", "max"},
};
const KeywordRow kPowerConfigRows[] = {
    {VNAPowerConfigHigh, "high", nullptr},
    {VNAPowerConfigLow, "low", nullptr},
    {VNAPowerConfigManualAtten, "atten", "att"},
    {VNAPowerConfigManualPower, "power", "pow"},
};
// Setting and reading back need not give the same spelling: "log" is accepted, but the reply text
// is "logarithmic".
const KeywordRow kSweepTypeRows[] = {
    {VNASweepTypeLinear, "linear", "lin"},
    {VNASweepTypeLog, "logarithmic", "log"},
    {VNASweepTypeSegment, "segment", "segm"},
};
const KeywordRow kTriggerScopeRows[] = {
    {true, "all", nullptr},
    {false, "active", "act"},
};
const KeywordRow kScaleCouplingRows[] = {
    {VNATraceScaleCouplingOff, "off", nullptr},
    {VNATraceScaleCouplingPlot, "plot", nullptr},
    {VNATraceScaleCouplingAll, "all", nullptr},
};

// The families hold only addresses of static arrays and literals plus a count, and MakeFamily is
// constexpr, so they are constant-initialised and ready before any dynamic initialisation runs.
const KeywordFamily kSweepMode = MakeFamily(kSweepModeRows, "Expected sweep mode", "Unknown sweep mode");
const KeywordFamily kMarkerCoupling =
    MakeFamily(kMarkerCouplingRows, "Expected marker coupling method", "Unknown marker coupling method");
const KeywordFamily kMeas = MakeFamily(kMeasRows, "Expected measurement parameter", "Unknown meas");
const KeywordFamily kTraceFormat = MakeFamily(kTraceFormatRows, "Expected trace format", "Unknown format");
const KeywordFamily kTraceHold = MakeFamily(kTraceHoldRows, "Expected trace hold type", "Unknown trace hold type");
const KeywordFamily kTraceMathOp =
    MakeFamily(kTraceMathOpRows, "Expected trace math operation", "Unknown trace math operation");
const KeywordFamily kReference = MakeFamily(kReferenceRows, "Expected reference", "Unknown reference");
// The unknown text can be null because both bool values have a row, so Text returns before it
// would use it.
const KeywordFamily kMarkerType = MakeFamily(kMarkerTypeRows, "Expected marker type", nullptr);
const KeywordFamily kMarkerFunction =
    MakeFamily(kMarkerFunctionRows, "Expected marker function", "Unknown marker function");
const KeywordFamily kMarkerTracking =
    MakeFamily(kMarkerTrackingRows, "Expected marker tracking function", "Unknown marker tracking function");
const KeywordFamily kTransformType =
    MakeFamily(kTransformTypeRows, "Expected transform type", "Unknown transform type");
const KeywordFamily kTransformWindow =
    MakeFamily(kTransformWindowRows, "Expected transform window", "Unknown transform window");
const KeywordFamily kTransformMarkerMode =
    MakeFamily(kTransformMarkerModeRows, "Expected transform marker mode", "Unknown transform marker mode");
const KeywordFamily kTransformUnits =
    MakeFamily(kTransformUnitsRows, "Expected transform units", "Unknown transform units");
const KeywordFamily kGateType = MakeFamily(kGateTypeRows, "Expected gate type", "Unknown gate type");
const KeywordFamily kGateShape = MakeFamily(kGateShapeRows, "Expected gate shape", "Unknown gate shape");
const KeywordFamily kPowerConfig = MakeFamily(kPowerConfigRows, "Expected power config", "Unknown power config");
const KeywordFamily kSweepType = MakeFamily(kSweepTypeRows, "Expected sweep type", "Unknown sweep type");
const KeywordFamily kTriggerScope = MakeFamily(kTriggerScopeRows, "Expected trigger scope", nullptr);
// The null error text silences an unrecognised keyword only. A missing parameter still queues -3,
// because the reader does that before this text is looked at.
const KeywordFamily kScaleCoupling = MakeFamily(kScaleCouplingRows, nullptr, "Unknown trace scale coupling");

// Searches the rows in order and writes out only on a match, so the caller's earlier value
// survives a failure. For example, "sing" fails against "hold", then matches the short form of the
// second row and gives VNASweepMode::Single. Nothing ties T to the family: pairing a family with
// the wrong enum compiles and yields wrong values, so check both when adding a wrapper.
template <typename T>
bool Recognise(const KeywordFamily& family, const QString& text, T& out)
{
    for (int i = 0; i < family.count; ++i) {
        const KeywordRow& row = family.rows[i];
        // The null test matters for empty text: a QLatin1String made from a null pointer is empty
        // and would compare equal to it, so an empty parameter would match the first row that has
        // no short form.
        if (text == QLatin1String(row.longForm) || (row.shortForm && text == QLatin1String(row.shortForm))) {
            // An int does not convert to an enum implicitly, hence the cast; for the bool families
            // it turns 0 and 1 back into false and true.
            out = static_cast<T>(row.value);
            return true;
        }
    }
    return false;
}

// A false result means either no parameter or no matching keyword. Any error due has been queued
// by then, so a caller that queued its own would report the failure twice. As with Recognise, out
// is left alone on failure.
template <typename T>
bool ReadParameter(const KeywordFamily& family, Scpi* scpi, T& out)
{
    QString text;
    if (!scpi->GetNextParameterString(text, true))
        return false; // the reader queued -3
    // Recognise compares exactly, so a space left beside the keyword would defeat it. " SING "
    // arrives lower-cased, is trimmed to "sing" and matches.
    if (Recognise(family, text.trimmed(), out))
        return true;
    // Without this test a family with no error text would still queue an error, with an empty
    // message.
    if (family.errorText)
        SysErr::AddSystemError(ERR_INVALID_PARAMETER, QString::fromLatin1(family.errorText));
    return false;
}

// Finds the row by value and returns its long keyword, which the same family's recogniser accepts,
// so a reply can be sent back as a parameter. That does not hold for the unknown text: it is a
// message, not a keyword.
QString Text(const KeywordFamily& family, int value)
{
    for (int i = 0; i < family.count; ++i)
        if (family.rows[i].value == value)
            return QString::fromLatin1(family.rows[i].longForm);
    return QString::fromLatin1(family.unknownText);
}

} // namespace

// The text is matched as given: "SING" or " sing" fails here although the parameter reader below
// accepts both, so callers of the recognisers must lower-case and trim first.
bool stringToSweepMode(const QString& text, VNASweepMode::Mode& out) { return Recognise(kSweepMode, text, out); }
bool scpiParameterToSweepMode(Scpi* scpi, VNASweepMode::Mode& out) { return ReadParameter(kSweepMode, scpi, out); }
// The enum converts to int implicitly in this call, which is the form the rows store; a scoped
// enum would need a cast here and in its table.
QString sweepModeToText(VNASweepMode::Mode value) { return Text(kSweepMode, value); }

bool stringToMarkerCouplingMethod(const QString& text, MarkerCouplingMethod& out)
{
    return Recognise(kMarkerCoupling, text, out);
}
bool scpiParameterToMarkerCouplingMethod(Scpi* scpi, MarkerCouplingMethod& out)
{
    return ReadParameter(kMarkerCoupling, scpi, out);
}
QString markerCouplingMethodToString(MarkerCouplingMethod value) { return Text(kMarkerCoupling, value); }

bool scpiParameterToMeas(Scpi* scpi, VNATraceMeas& out) { return ReadParameter(kMeas, scpi, out); }
QString measToText(VNATraceMeas value) { return Text(kMeas, value); }

bool stringToTraceFormat(const QString& text, VNATraceFormat& out) { return Recognise(kTraceFormat, text, out); }
bool scpiParameterToTraceFormat(Scpi* scpi, VNATraceFormat& out) { return ReadParameter(kTraceFormat, scpi, out); }
QString traceFormatToText(VNATraceFormat value) { return Text(kTraceFormat, value); }

bool stringToTraceHoldType(const QString& text, VNATraceHold& out) { return Recognise(kTraceHold, text, out); }
bool scpiParameterToTraceHoldType(Scpi* scpi, VNATraceHold& out) { return ReadParameter(kTraceHold, scpi, out); }
QString traceHoldTypeToText(VNATraceHold value) { return Text(kTraceHold, value); }

bool stringToTraceMathOp(const QString& text, VNATraceMathOp& out) { return Recognise(kTraceMathOp, text, out); }
bool scpiParameterToTraceMathOp(Scpi* scpi, VNATraceMathOp& out) { return ReadParameter(kTraceMathOp, scpi, out); }
QString traceMathOpToText(VNATraceMathOp value) { return Text(kTraceMathOp, value); }

bool stringToReference(const QString& text, VNAReference& out) { return Recognise(kReference, text, out); }
bool scpiParameterToReference(Scpi* scpi, VNAReference& out) { return ReadParameter(kReference, scpi, out); }
QString referenceToText(VNAReference value) { return Text(kReference, value); }

bool stringToMarkerType(const QString& text, bool& fixed) { return Recognise(kMarkerType, text, fixed); }
bool scpiParameterToMarkerType(Scpi* scpi, bool& fixed) { return ReadParameter(kMarkerType, scpi, fixed); }
// The bool becomes 0 or 1 on the way into Text, so true finds the "fixed" row and false the
// "normal" one.
QString markerTypeToText(bool fixed) { return Text(kMarkerType, fixed); }

bool stringToMarkerFunction(const QString& text, VNAMarkerFunction& out)
{
    return Recognise(kMarkerFunction, text, out);
}
bool scpiParameterToMarkerFunction(Scpi* scpi, VNAMarkerFunction& out)
{
    return ReadParameter(kMarkerFunction, scpi, out);
}
QString markerFunctionToText(VNAMarkerFunction value) { return Text(kMarkerFunction, value); }

bool stringToMarkerTrackingFunction(const QString& text, VNAMarkerTrackingFunction& out)
{
    return Recognise(kMarkerTracking, text, out);
}
bool scpiParameterToMarkerTrackingFunction(Scpi* scpi, VNAMarkerTrackingFunction& out)
{
    return ReadParameter(kMarkerTracking, scpi, out);
}
QString markerTrackingFunctionToText(VNAMarkerTrackingFunction value) { return Text(kMarkerTracking, value); }

bool stringToTransformType(const QString& text, VNATransformType& out) { return Recognise(kTransformType, text, out); }
bool scpiParameterToTransformType(Scpi* scpi, VNATransformType& out)
{
    return ReadParameter(kTransformType, scpi, out);
}
QString transformTypeToText(VNATransformType value) { return Text(kTransformType, value); }

bool stringToTransformWindow(const QString& text, VNATransformWindow& out)
{
    return Recognise(kTransformWindow, text, out);
}
bool scpiParameterToTransformWindow(Scpi* scpi, VNATransformWindow& out)
{
    return ReadParameter(kTransformWindow, scpi, out);
}
QString transformWindowToText(VNATransformWindow value) { return Text(kTransformWindow, value); }

bool stringToTransformMarkerMode(const QString& text, VNATransformMarkerMode& out)
{
    return Recognise(kTransformMarkerMode, text, out);
}
bool scpiParameterToTransformMarkerMode(Scpi* scpi, VNATransformMarkerMode& out)
{
    return ReadParameter(kTransformMarkerMode, scpi, out);
}
QString transformMarkerModeToText(VNATransformMarkerMode value) { return Text(kTransformMarkerMode, value); }

bool stringToTransformUnits(const QString& text, VNATransformUnits& out)
{
    return Recognise(kTransformUnits, text, out);
}
bool scpiParameterToTransformUnits(Scpi* scpi, VNATransformUnits& out)
{
    return ReadParameter(kTransformUnits, scpi, out);
}
QString transformUnitsToText(VNATransformUnits value) { return Text(kTransformUnits, value); }

bool stringToGateType(const QString& text, VNAGateType& out) { return Recognise(kGateType, text, out); }
bool scpiParameterToGateType(Scpi* scpi, VNAGateType& out) { return ReadParameter(kGateType, scpi, out); }
QString gateTypeToText(VNAGateType value) { return Text(kGateType, value); }

// Gate shapes and transform windows share "minimum", "normal" and "maximum", so swapping their
// families by mistake would still accept most input while returning the other enum's numbers.
bool stringToGateShape(const QString& text, VNAGateShape& out) { return Recognise(kGateShape, text, out); }
bool scpiParameterToGateShape(Scpi* scpi, VNAGateShape& out) { return ReadParameter(kGateShape, scpi, out); }
QString gateShapeToText(VNAGateShape value) { return Text(kGateShape, value); }

bool stringToPowerConfig(const QString& text, VNAPowerConfig& out) { return Recognise(kPowerConfig, text, out); }
bool scpiParameterToPowerConfig(Scpi* scpi, VNAPowerConfig& out) { return ReadParameter(kPowerConfig, scpi, out); }
QString powerConfigToText(VNAPowerConfig value) { return Text(kPowerConfig, value); }

bool stringToSweepType(const QString& text, VNASweepType& out) { return Recognise(kSweepType, text, out); }
bool scpiParameterToSweepType(Scpi* scpi, VNASweepType& out) { return ReadParameter(kSweepType, scpi, out); }
QString sweepTypeToText(VNASweepType value) { return Text(kSweepType, value); }

bool stringToTriggerScope(const QString& text, bool& allChannels) { return Recognise(kTriggerScope, text, allChannels); }
// The bool receives true for "all" and false for "active" or "act"; test the returned bool first,
// since a failed read leaves allChannels as the caller set it.
bool scpiParameterToTriggerScope(Scpi* scpi, bool& allChannels)
{
    return ReadParameter(kTriggerScope, scpi, allChannels);
}

// When this returns false after an unrecognised keyword, nothing has been queued and the parameter
// is already gone, so the return value is the caller's only sign of it.
bool scpiParameterToTraceScaleCoupling(Scpi* scpi, VNATraceScaleCoupling& out)
{
    return ReadParameter(kScaleCoupling, scpi, out);
}
// The silence on unrecognised input does not extend to replies: a value with no row still gives
// the family's unknown text.
QString traceScaleCouplingToText(VNATraceScaleCoupling value) { return Text(kScaleCoupling, value); }
