#pragma once
// A two-port fixture network on each side of the device, removed from the data
// (Deembed: inv(T1) x T x inv(T2)) or added to them (Embed: T1 x T x T2).
// The port-1 network faces the analyser with its port 1; the port-2 network
// faces the device with its port 1. An unloaded side is the identity.
#include <QString>
#include <QVector>

#include "network_parameters.h"
#include "vna_stimulus.h"

class ApplicationSettings;

class VNADeembed {
public:
    VNADeembed() = default;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool P1Loaded() const { return m_port1Loaded; }
    bool P2Loaded() const { return m_port2Loaded; }
    QString P1FileName() const { return m_port1FileName; }
    QString P2FileName() const { return m_port2FileName; }

    // Store one side's network (frequencies in Hz) and mark it loaded.
    void LoadP1(const QString& name, const QVector<double>& freqs, const SParameters& s);
    void LoadP2(const QString& name, const QVector<double>& freqs, const SParameters& s);
    // Unload one side and empty its network; the file name stays.
    void ClearP1();
    void ClearP2();
    // Disabled, both sides cleared.
    void Clear();

    // Both sides are interpolated onto stim.GetFreqVector(). The cascade runs
    // over the points that the data and the interpolated sides both have;
    // later points keep their values and s keeps its length. The interpolated
    // sides are kept until the networks, the frequencies or the data's length
    // change. They rebuild the member work sets, so one object must not be
    // applied from two threads at once.
    void Deembed(const VNAStimulus& stim, SParameters& s);
    void Embed(const VNAStimulus& stim, SParameters& s);
    // The same in two steps, for a caller that splits the points over
    // threads: Prepare builds the sides as above (one thread) and returns the
    // points the cascade covers; CascadeRange then applies points
    // [first, last) of them, each thread its own range of vectors that are
    // not shared.
    int Prepare(const VNAStimulus& stim, const SParameters& s, bool invert);
    void CascadeRange(SParameters& s, int first, int last) const;

    // Inside the given group; Load keeps every field whose key is absent.
    void Save(ApplicationSettings& settings, const QString& group) const;
    void Load(ApplicationSettings& settings, const QString& group);

private:
    // The stored keys, for Save (self const) and Load alike.
    template <typename Self, typename Field>
    static void WalkKeys(Self& self, Field&& field);

    // Side network at the target frequencies as cascade parameters into t, or
    // the identity when unloaded; returns the points it covers.
    int BuildSide(bool loaded, const QVector<double>& freqs, const SParameters& net,
                  const QVector<double>& target, int dataPoints, TParameters& t) const;
    // Whether stim's frequency list is the one the kept sides were built on.
    bool KeptGridIs(const VNAStimulus& stim) const;

    bool m_enabled = false;
    bool m_port1Loaded = false;
    QString m_port1FileName;
    QVector<double> m_port1Freqs;
    SParameters m_port1SParams;
    bool m_port2Loaded = false;
    QString m_port2FileName;
    QVector<double> m_port2Freqs;
    SParameters m_port2SParams;

    // Bumped by every change of a side, so the kept sides below are rebuilt.
    quint64 m_sidesVersion = 0;
    // The sides as the last Apply built them (inverted for de-embedding),
    // for that version, target grid, data length and direction; m_sidePoints
    // is the points they cover, -1 when nothing is kept. The grid is kept as
    // the stimulus fields its frequency list is made of.
    quint64 m_keptVersion = 0;
    VNASweepType m_keptSweepType = VNASweepTypeLinear;
    double m_keptStart = 0.0;
    double m_keptStop = 0.0;
    int m_keptSweepPoints = 0;
    QVector<VNASweepSegment> m_keptSegments;
    int m_keptDataPoints = 0;
    bool m_keptInverted = false;
    int m_sidePoints = -1;
    TParameters m_t1;
    TParameters m_t2;
};
