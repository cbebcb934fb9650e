#pragma once
// Calibration kits: the standards an operator connects, and which standards
// may serve each class of calibration step.

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVector>

#include "network_parameters.h"
#include "vna_cal_util.h"

class ApplicationSettings;

// One standard of a kit. Plain value type.
struct CalKitStandardInfo {
    CalKitStandardInfo() = default;

    QString GetShortListString() const;
    QString GetLongListString() const;
    bool IsSlidingLoad() const { return Type == VNAStandardSlidingLoad; }
    bool IsDataBased() const { return Type == VNAStandardData; }
    // A data-based standard serves any step.
    bool IsStandardType(VNAStandard t) const { return IsDataBased() || Type == t; }
    bool IsDataLoaded() const { return IsDataBased() && !data.S11.isEmpty(); }

    // Every creator sets ID and Type; the defaults are a model standard on
    // purpose, so that a fallback model never meets an empty data set.
    int ID = 0;
    VNAStandard Type = VNAStandardShort;
    QString Description;
    VNAGender Gender = VNAGenderMale;
    int UCalPort = 0;          // module port presenting the standard: 0 A, 1 B
    double FMin = 0.0;         // Hz
    double FMax = 999e9;       // Hz
    double Delay = 0.0;        // ps
    double Loss = 0.0;         // Gohm/s
    double Z0 = 50.0;          // ohm
    double C0 = 0.0, C1 = 0.0, C2 = 0.0, C3 = 0.0;  // 1e-15 F, 1e-27 F/Hz, 1e-36 F/Hz^2, 1e-45 F/Hz^3
    double L0 = 0.0, L1 = 0.0, L2 = 0.0, L3 = 0.0;  // 1e-12 H, 1e-24 H/Hz, 1e-33 H/Hz^2, 1e-42 H/Hz^3
    QString DataFileName;
    QVector<double> DataFreqs; // Hz
    bool DataReflectOnly = true;
    SParameters data;
};

// A calibration kit. Plain value type.
class VNACalKit {
    Q_DECLARE_TR_FUNCTIONS(VNACalKit)

public:
    // Bounds on what a kit file may make the reader allocate.
    static constexpr int MaxStandards = 1000;
    static constexpr int MaxClassListSize = 1000;

    VNACalKit();

    QString GetDisplayName() const;

    void Save(ApplicationSettings& settings) const;
    // False, with the kit unchanged, for a section of another version.
    bool Load(ApplicationSettings& settings);

    bool CanPerformSOL() const;
    bool CanPerformSOLT() const;
    bool CanPerform(VNACalType type) const;
    bool IsUCalModule() const { return IsUCal; }
    bool UseFactoryCharacterization() const { return IsFactoryUCal; }

    int GetNextID() const;
    bool IsIDAvailable(int id) const;
    CalKitStandardInfo GetStandard(int id, bool& ok) const;
    QList<CalKitStandardInfo> GetStandards(VNAStandard t) const;
    QList<int> GetStandardIDsWithClass(CalClass c) const;
    QList<CalKitStandardInfo> GetStandardsWithClass(CalClass c) const;
    QList<int> GetStandardsNotInClass(CalClass c) const;
    CalClass GetClassOfStandard(int id, bool& ok) const;
    void PutStandardInClass(int id, CalClass c);
    void RemoveStandardFromClass(int id, CalClass c);
    void IncreaseStdPriority(int id, CalClass c);
    void DecreaseStdPriority(int id, CalClass c);
    void RemoveStdAtIndex(int i);
    bool HadStdsForGender(VNAGender g) const;

    QString name;  // base name of the kit file; not stored inside it
    QString Description;
    VNAConnector Connector = VNAConnector2_4mm;
    bool IsUCal = false;
    bool IsFactoryUCal = true;
    QList<CalKitStandardInfo> standards;  // kit order
    QList<int> classes[CalClassCount];    // standard IDs per CalClass, highest priority first
};
