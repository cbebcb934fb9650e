#pragma once
// The value sets of the measurement model. All are plain integer enumerations:
// settings, state files and remote control store and exchange their integer
// values, so the numbers below must never change. Their texts live in vna_meas.h.
#include <QMutex>

#include "mutex_locker.h"

// Display format of a trace.
enum VNATraceFormat : int {
    VNATraceFormatLinMag = 0,
    VNATraceFormatLogMag = 1,
    VNATraceFormatPhaseRad = 2,
    VNATraceFormatPhaseDeg = 3,
    VNATraceFormatUnwrappedPhase = 4,
    VNATraceFormatSWR = 5,
    VNATraceFormatSmithRX = 6, // Smith chart, impedance readout
    VNATraceFormatSmithGB = 7, // Smith chart, admittance readout
    VNATraceFormatReal = 8,
    VNATraceFormatImag = 9,
    VNATraceFormatGroupDelay = 10,
};

// Measured S-parameter of a trace.
enum VNATraceMeas : int {
    VNATraceMeasS11 = 0,
    VNATraceMeasS21 = 1,
    VNATraceMeasS12 = 2,
    VNATraceMeasS22 = 3,
};

enum VNATraceHold : int {
    VNATraceHoldOff = 0,
    VNATraceHoldMin = 1,
    VNATraceHoldMax = 2,
};

enum VNATraceMathOp : int {
    VNATraceMathOpOff = 0,
    VNATraceMathOpDivide = 1,   // data / memory
    VNATraceMathOpSubtract = 2, // data - memory
    VNATraceMathOpAdd = 3,      // data + memory
    VNATraceMathOpMultiply = 4, // data * memory
    VNATraceMathOpData = 5,     // the memory shown in place of the data
};

// Row type of a limit-line table.
enum VNALimitType : int {
    VNALimitTypeOff = 0,
    VNALimitTypeMin = 1,
    VNALimitTypeMax = 2,
};

// Row type of a ripple-limit table.
enum VNARippleLimitType : int {
    VNARippleLimitTypeOff = 0,
    VNARippleLimitTypeAbsolute = 1,
    VNARippleLimitTypeMargin = 2,
};

enum VNATransformType : int {
    VNATransformTypeBandpass = 0,
    VNATransformTypeLowpassStep = 1,
    VNATransformTypeLowpassImpulse = 2,
};

enum VNATransformWindow : int {
    VNATransformWindowMinimum = 0,
    VNATransformWindowNormal = 1,
    VNATransformWindowMaximum = 2,
    VNATransformWindowCustom = 3,
};

enum VNATransformMarkerMode : int {
    VNATransformMarkerModeAuto = 0,
    VNATransformMarkerModeReflection = 1,
    VNATransformMarkerModeTransmission = 2,
};

enum VNATransformUnits : int {
    VNATransformUnitsTime = 0,
    VNATransformUnitsMeters = 1,
    VNATransformUnitsFeet = 2,
    VNATransformUnitsInches = 3,
};

enum VNAGateType : int {
    VNAGateTypeBandpass = 0,
    VNAGateTypeNotch = 1,
};

enum VNAGateShape : int {
    VNAGateShapeMinimum = 0,
    VNAGateShapeNormal = 1,
    VNAGateShapeWide = 2,
    VNAGateShapeMaximum = 3,
};

enum VNAMarkerTrackingFunction : int {
    VNAMarkerTrackingFunctionOff = 0,
    VNAMarkerTrackingFunctionMax = 1,
};

enum VNASweepType : int {
    VNASweepTypeLinear = 0,
    VNASweepTypeLog = 1,
    VNASweepTypeSegment = 2,
};

// Source power setting of a stimulus.
enum VNAPowerConfig : int {
    VNAPowerConfigHigh = 0,        // 0 dB attenuation
    VNAPowerConfigLow = 1,         // 30 dB attenuation
    VNAPowerConfigManualAtten = 2,
    VNAPowerConfigManualPower = 3,
};

// Held by the main window and remote control.
enum MarkerCouplingMethod : int {
    MarkerCouplingMethodOff = 0,
    MarkerCouplingMethodChannel = 1,
    MarkerCouplingMethodAll = 2,
};

enum VNATraceScaleCoupling : int {
    VNATraceScaleCouplingOff = 0,
    VNATraceScaleCouplingPlot = 1,
    VNATraceScaleCouplingAll = 2,
};

enum VNAMarkerFunction : int {
    VNAMarkerFunctionMax = 0,
    VNAMarkerFunctionMin = 1,
    VNAMarkerFunctionRightPeak = 2,
    VNAMarkerFunctionLeftPeak = 3,
    VNAMarkerFunctionNextPeak = 4,
};

// Frequency reference of the instrument.
enum VNAReference : int {
    VNAReferenceInternal = 0,
    VNAReferenceExternal = 1,
};

// A channel's trigger mode with its own lock: the measurement thread, the GUI
// and remote control all read and write it, so every access takes the mutex.
// Not copyable, because the mutex is not.
class VNASweepMode {
public:
    enum Mode : int {
        Hold = 0,
        Single = 1,
        Continuous = 2,
    };

    VNASweepMode() = default;
    explicit VNASweepMode(Mode mode) : m_mode(mode) {}
    VNASweepMode(const VNASweepMode&) = delete;
    VNASweepMode& operator=(const VNASweepMode&) = delete;

    Mode GetMode() const
    {
        MutexLocker lock(m_mutex);
        return m_mode;
    }

    void SetMode(Mode mode)
    {
        MutexLocker lock(m_mutex);
        m_mode = mode;
    }

    // Returns a finished single sweep to hold; leaves any other mode alone.
    // Test and change happen under one lock, so a mode set meanwhile is kept.
    bool SingleToHold()
    {
        MutexLocker lock(m_mutex);
        if (m_mode != Single)
            return false;
        m_mode = Hold;
        return true;
    }

private:
    mutable QMutex m_mutex;
    Mode m_mode = Hold;
};
