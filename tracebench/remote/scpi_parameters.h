#pragma once
// Enumerated settings as remote keywords. For each family: a recogniser
// (exact, case-sensitive match on the lower-case keywords), a reader of the
// command's next parameter (lower-cased and trimmed; the parameter is
// consumed whether it matches or not; no match queues -2 with the family's
// text) and the text a query replies (the long keyword). GUI thread, inside
// the command handler.

#include <QString>

#include "vna_enums.h"

class Scpi;

bool stringToSweepMode(const QString& text, VNASweepMode::Mode& out);
bool scpiParameterToSweepMode(Scpi* scpi, VNASweepMode::Mode& out);
QString sweepModeToText(VNASweepMode::Mode value);

bool stringToMarkerCouplingMethod(const QString& text, MarkerCouplingMethod& out);
bool scpiParameterToMarkerCouplingMethod(Scpi* scpi, MarkerCouplingMethod& out);
QString markerCouplingMethodToString(MarkerCouplingMethod value);

bool scpiParameterToMeas(Scpi* scpi, VNATraceMeas& out);
QString measToText(VNATraceMeas value);

bool stringToTraceFormat(const QString& text, VNATraceFormat& out);
bool scpiParameterToTraceFormat(Scpi* scpi, VNATraceFormat& out);
QString traceFormatToText(VNATraceFormat value);

bool stringToTraceHoldType(const QString& text, VNATraceHold& out);
bool scpiParameterToTraceHoldType(Scpi* scpi, VNATraceHold& out);
QString traceHoldTypeToText(VNATraceHold value);

bool stringToTraceMathOp(const QString& text, VNATraceMathOp& out);
bool scpiParameterToTraceMathOp(Scpi* scpi, VNATraceMathOp& out);
QString traceMathOpToText(VNATraceMathOp value);

bool stringToReference(const QString& text, VNAReference& out);
bool scpiParameterToReference(Scpi* scpi, VNAReference& out);
QString referenceToText(VNAReference value);

// true: fixed marker; false: normal marker.
bool stringToMarkerType(const QString& text, bool& fixed);
bool scpiParameterToMarkerType(Scpi* scpi, bool& fixed);
QString markerTypeToText(bool fixed);

bool stringToMarkerFunction(const QString& text, VNAMarkerFunction& out);
bool scpiParameterToMarkerFunction(Scpi* scpi, VNAMarkerFunction& out);
QString markerFunctionToText(VNAMarkerFunction value);

bool stringToMarkerTrackingFunction(const QString& text, VNAMarkerTrackingFunction& out);
bool scpiParameterToMarkerTrackingFunction(Scpi* scpi, VNAMarkerTrackingFunction& out);
QString markerTrackingFunctionToText(VNAMarkerTrackingFunction value);

bool stringToTransformType(const QString& text, VNATransformType& out);
bool scpiParameterToTransformType(Scpi* scpi, VNATransformType& out);
QString transformTypeToText(VNATransformType value);

bool stringToTransformWindow(const QString& text, VNATransformWindow& out);
bool scpiParameterToTransformWindow(Scpi* scpi, VNATransformWindow& out);
QString transformWindowToText(VNATransformWindow value);

bool stringToTransformMarkerMode(const QString& text, VNATransformMarkerMode& out);
bool scpiParameterToTransformMarkerMode(Scpi* scpi, VNATransformMarkerMode& out);
QString transformMarkerModeToText(VNATransformMarkerMode value);

bool stringToTransformUnits(const QString& text, VNATransformUnits& out);
bool scpiParameterToTransformUnits(Scpi* scpi, VNATransformUnits& out);
QString transformUnitsToText(VNATransformUnits value);

bool stringToGateType(const QString& text, VNAGateType& out);
bool scpiParameterToGateType(Scpi* scpi, VNAGateType& out);
QString gateTypeToText(VNAGateType value);

bool stringToGateShape(const QString& text, VNAGateShape& out);
bool scpiParameterToGateShape(Scpi* scpi, VNAGateShape& out);
QString gateShapeToText(VNAGateShape value);

bool stringToPowerConfig(const QString& text, VNAPowerConfig& out);
bool scpiParameterToPowerConfig(Scpi* scpi, VNAPowerConfig& out);
QString powerConfigToText(VNAPowerConfig value);

bool stringToSweepType(const QString& text, VNASweepType& out);
bool scpiParameterToSweepType(Scpi* scpi, VNASweepType& out);
QString sweepTypeToText(VNASweepType value);

// true: all channels; false: the active channel.
bool stringToTriggerScope(const QString& text, bool& allChannels);
bool scpiParameterToTriggerScope(Scpi* scpi, bool& allChannels);

// A keyword outside the list queues nothing: the command just does nothing.
bool scpiParameterToTraceScaleCoupling(Scpi* scpi, VNATraceScaleCoupling& out);
QString traceScaleCouplingToText(VNATraceScaleCoupling value);
