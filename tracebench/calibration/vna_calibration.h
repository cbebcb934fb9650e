#pragma once
// One channel's calibration set: what a calibration measured, the context to
// rebuild and judge it, and the error-term sets built from it.

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <complex>
#include <memory>

#include "vna_cal_std_mapper.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"
#include "network_parameters.h"
#include "vna_stimulus.h"

class ApplicationSettings;
class SplitTwelveTerms;

// Plain value type: copying copies every member.
class VNACalibration {
    Q_DECLARE_TR_FUNCTIONS(VNACalibration)

public:
    // Sizes of the indexed members.
    static constexpr int OnePortSteps = 3;     // 0 short, 1 open, 2 load
    static constexpr int TwoPortStandards = 12;
    static constexpr int TwoPortMaps = 7;
    static constexpr int ErrTermCount = 12;

    VNACalibration() = default;

    bool CorrectionsLoaded() const { return loaded; }
    // 50 when nothing is loaded.
    double CalibrationTemperature() const { return loaded ? Temp : 50.0; }
    bool ValidSerialNumber() const { return SerialNumber != -1; }
    QString GetSerialNumberString() const;
    // Forgets the calibration but keeps its data.
    void Unload();
    bool Is2PortCal() const { return CalType == VNACalTypeSOLT || CalType == VNACalTypeSOLR; }
    bool IsECal() const { return kit.IsUCal; }

    void SetCalType(VNACalType type, int port);
    void SetUCalPort(int port) { UCalPort = port; }
    void SetStimulus(const VNAStimulus& s);
    void SetCalKit(const VNACalKit& k);

    // Writes group "Calibration" anew at the settings' current group.
    void Save(ApplicationSettings& settings) const;
    // Reads group "Calibration" into a fresh record. On failure ok is false,
    // error holds the last failure's message and the record is not loaded.
    void Load(ApplicationSettings& settings, bool& ok, QString& error);
    void Load(ApplicationSettings& settings);

    // Decides whether the calibration serves target (its own stimulus, or
    // one whose start and stop lie inside its range: interpolating) and
    // rebuilds the error terms on target's points. A record that is not
    // loaded keeps its flags. A build that fails (incomplete measured
    // standards) leaves no terms and the record not valid. Whoever calls it
    // must keep every reader of this record out meanwhile.
    void BuildCorrections(const VNAStimulus& target);
    // The corrected sweep, or the raw S-parameters when the calibration does
    // not serve (not valid, interpolating while interpolation is refused, a
    // type without a model, or a raw set of other lengths).
    SParameters ApplyCorrections(const SParametersRaw& raw, bool allowInterpolation) const;
    // The same in two steps, for a caller that splits the sweep over threads:
    // CorrectedPoints gives the points ApplyCorrections would correct, or -1
    // when it would pass raw through; the range form then writes points
    // [first, last) of the corrected sweep into out, whose four vectors hold
    // at least last points and are not shared. Neither raw nor the record
    // may change meanwhile.
    int CorrectedPoints(const SParametersRaw& raw, bool allowInterpolation) const;
    void ApplyCorrections(const SParametersRaw& raw, SParameters& out, int first, int last) const;
    // Replaces out by a copy of the measured standard (display 0) or error
    // term of the normal set (display 1) chosen; a choice that names nothing
    // of this record, or a record not loaded, leaves out untouched.
    void GetCalSetStd(QVector<std::complex<double>>& out, CalSetViewerDisplay display, CalSetStdTerm standard,
                      CalSetErrTerm err) const;

    VNAStimulus stimulus;
    QString name;            // base name of the file last saved to or read from
    QDateTime DateOfCal;
    double Temp = 0.0;       // device temperature, degrees C
    VNACalType CalType = VNACalTypeSOLT;
    int CalPort = 0;         // port of a one-port calibration: 0 port 1, 1 port 2
    int UCalPort = 0;        // module port of an electronic one-port calibration: 0 A, 1 B
    int SerialNumber = -1;   // analyzer the calibration was measured on; -1 unknown
    VNACalKit kit;
    bool loaded = false;
    // Written only when the error terms are built for a stimulus.
    bool valid = false;
    bool interpolating = false;

    // SOL: responses and maps of the short, open and load steps at CalPort.
    CplxVector OnePortMS[OnePortSteps];
    VNACalStdMapper OnePortStdMap[OnePortSteps];

    // SOLT and SOLR, index as stored ("MS%d", "MS_HDR%d", "StdMap%d"):
    // 0-2 port 1 short, open, load; 3-5 port 2 short, open, load;
    // 6-9 thru S11, S21, S12, S22; 10, 11 isolation S21, S12 (optional).
    CplxVector MS[TwoPortStandards];
    CplxVector MS_HDR[TwoPortStandards];
    // 0-2 port 1 short, open, load; 3-5 port 2 short, open, load; 6 thru.
    VNACalStdMapper StdMap[TwoPortMaps];

    // Error terms, never stored: one-port directivity, source match,
    // reflection tracking; the twelve-term sets in CalSetErrTerm order.
    CplxVector OnePortErrTerms[3];
    CplxVector ErrTerms[ErrTermCount];
    CplxVector ErrTermsHDR[ErrTermCount];
    // ErrTerms laid out for the correction, made when they are built; the
    // correction reads ErrTerms once they no longer match it.
    std::shared_ptr<const SplitTwelveTerms> SplitErrTerms;

    // Measured during the SOLR thru step.
    CplxVector SwitchTermsFwd;
    CplxVector SwitchTermsRev;
    CplxVector GammaFwd;
    CplxVector GammaRev;
};

// A model's range form of the correction (out as for
// VNACalibration::ApplyCorrections) over a whole sweep of the given points;
// raw's S-parameters when points is negative.
using CalRangeCorrection = void (*)(const VNACalibration& cal, const SParametersRaw& raw, SParameters& out,
                                    int first, int last);
SParameters CorrectWholeSweep(const VNACalibration& cal, const SParametersRaw& raw, int points,
                              CalRangeCorrection correct);
