#pragma once
// For one calibration step: which kit standard serves which frequency band.

#include <QList>
#include <QString>

class ApplicationSettings;
struct CalKitStandardInfo;

class VNACalStdMapper {
public:
    struct Entry {
        int Std = 0;           // ID of a standard of the record's kit
        int Priority = 0;      // 0 is the most recently added
        double StartFreq = 0;  // Hz, inclusive
        double StopFreq = 0;   // Hz, inclusive
    };

    // Stands for "no priority": a standard not yet in the list.
    static constexpr int NoPriority = 1000000;
    // Bound on the entries a file may make the reader allocate.
    static constexpr int MaxEntries = 10000;

    void AddStd(int id, double start, double stop);
    void AddStd(const CalKitStandardInfo& std);
    int GetID(double f) const;
    bool IsFullyMapped(double start, double stop) const;

    void Save(const QString& group, ApplicationSettings& settings) const;
    // Replaces the list; false when no complete entry was found.
    bool Load(const QString& group, ApplicationSettings& settings);

    // In list order; AddStd keeps it sorted by StartFreq.
    QList<Entry> entries;
};
