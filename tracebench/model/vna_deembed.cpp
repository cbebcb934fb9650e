/*
 * Stores a fixture network for each side of the device and multiplies sweep data by them, or by
 * their inverses, as cascade parameters. Deembed and Embed run Prepare and then CascadeRange over
 * the points Prepare returned. Prepare resamples the networks onto the sweep's frequencies and
 * keeps the result, so repeated sweeps with an unchanged setup cost only the cascade. Changing a
 * stored network raises a version counter, which tells Prepare that the kept sides are stale.
 * CascadeRange does not compare the kept sides with the stimulus, so Prepare must come first, with
 * the same stimulus, data length and direction.
 */
#include "vna_deembed.h"

#include <algorithm>

#include "application_settings.h"
#include "settings_fields.h"

namespace {

// Points all four vectors of a set have.
int CommonSize(const SParameters& s)
{
    return std::min({s.S11.size(), s.S21.size(), s.S12.size(), s.S22.size()});
}

// Keeps the first n points of every vector.
void Truncate(SParameters& s, int n)
{
    // The min leaves a shorter vector at its own length; a plain resize to n would grow it with
    // made-up points.
    s.S11.resize(std::min(n, s.S11.size()));
    s.S21.resize(std::min(n, s.S21.size()));
    s.S12.resize(std::min(n, s.S12.size()));
    s.S22.resize(std::min(n, s.S22.size()));
}

} // namespace

void VNADeembed::LoadP1(const QString& name, const QVector<double>& freqs, const SParameters& s)
{
    ++m_sidesVersion;
    m_port1FileName = name;
    m_port1Freqs = freqs;
    m_port1SParams = s;
    m_port1Loaded = true;
}

void VNADeembed::LoadP2(const QString& name, const QVector<double>& freqs, const SParameters& s)
{
    ++m_sidesVersion;
    m_port2FileName = name;
    m_port2Freqs = freqs;
    m_port2SParams = s;
    m_port2Loaded = true;
}

void VNADeembed::ClearP1()
{
    ++m_sidesVersion;
    m_port1Loaded = false;
    m_port1Freqs.clear();
    m_port1SParams.Clear();
}

void VNADeembed::ClearP2()
{
    ++m_sidesVersion;
    m_port2Loaded = false;
    m_port2Freqs.clear();
    m_port2SParams.Clear();
}

void VNADeembed::Clear()
{
    m_enabled = false;
    ClearP1();
    ClearP2();
}

void VNADeembed::Deembed(const VNAStimulus& stim, SParameters& s)
{
    // Prepare's result is the end of the range; with no common points it is 0 and CascadeRange
    // returns at once.
    CascadeRange(s, 0, Prepare(stim, s, true));
}

void VNADeembed::Embed(const VNAStimulus& stim, SParameters& s)
{
    CascadeRange(s, 0, Prepare(stim, s, false));
}

int VNADeembed::BuildSide(bool loaded, const QVector<double>& freqs, const SParameters& net,
                          const QVector<double>& target, int dataPoints, TParameters& t) const
{
    if (!loaded) {
        // The identity is as long as the data, so an unloaded side does not shorten the cascade:
        // beside a network covering 201 of 401 points, the min in Prepare still gives 201.
        t.LoadIdentity(dataPoints);
        return dataPoints;
    }
    // A network whose frequency list does not match its points comes back
    // unchanged from the interpolation; keep only what all its vectors hold.
    SParameters side = InterpolateSParams(net, freqs, target);
    const int n = std::min(CommonSize(side), dataPoints);
    Truncate(side, n);
    t.FromSParams(side);
    return n;
}

bool VNADeembed::KeptGridIs(const VNAStimulus& stim) const
{
    // The fields GetFreqVector() reads, for the types it knows.
    if (stim.SweepType != m_keptSweepType)
        return false;
    if (stim.SweepType == VNASweepTypeLinear) {
        // Start and stop count only when there are points to place between them.
        return stim.SweepPoints == m_keptSweepPoints
               && (stim.SweepPoints <= 0 || (stim.StartFreq == m_keptStart && stim.StopFreq == m_keptStop));
    }
    if (stim.SweepType == VNASweepTypeSegment) {
        if (stim.Segments.size() != m_keptSegments.size())
            return false;
        // The sizes are equal here, so k is valid in both lists. Order matters: the same segments
        // in another order count as a new grid.
        for (int k = 0; k < m_keptSegments.size(); ++k) {
            const VNASweepSegment& a = stim.Segments[k];
            const VNASweepSegment& b = m_keptSegments[k];
            if (a.Points != b.Points || a.StartFreq != b.StartFreq || a.StopFreq != b.StopFreq)
                return false;
        }
    }
    return true;
}

int VNADeembed::Prepare(const VNAStimulus& stim, const SParameters& s, bool invert)
{
    const int dataPoints = CommonSize(s);
    // The interpolation costs far more than the cascade, and a long sweep's
    // frequency list alone more than the check: build the sides only when
    // what they depend on changed.
    if (m_sidePoints < 0 || m_keptVersion != m_sidesVersion || m_keptDataPoints != dataPoints
        || m_keptInverted != invert || !KeptGridIs(stim)) {
        const QVector<double> target = stim.GetFreqVector();
        int n = BuildSide(m_port1Loaded, m_port1Freqs, m_port1SParams, target, dataPoints, m_t1);
        n = std::min(n, BuildSide(m_port2Loaded, m_port2Freqs, m_port2SParams, target, dataPoints, m_t2));
        n = std::max(n, 0);
        // One index addresses both sides in the cascade, so both are cut to the shorter one. Doing
        // it before the inversion spares work on points that are dropped.
        m_t1.Resize(n);
        m_t2.Resize(n);
        if (invert) {
            m_t1.Invert();
            m_t2.Invert();
        }
        // These fields are the key tested above; anything new that the sides depend on must be
        // added in both places. One direction is kept at a time, so alternating Deembed and Embed
        // on one object rebuilds the sides at each call.
        m_keptVersion = m_sidesVersion;
        m_keptSweepType = stim.SweepType;
        m_keptStart = stim.StartFreq;
        m_keptStop = stim.StopFreq;
        m_keptSweepPoints = stim.SweepPoints;
        m_keptSegments = stim.Segments;
        m_keptDataPoints = dataPoints;
        m_keptInverted = invert;
        m_sidePoints = n;
    }
    return m_sidePoints;
}

void VNADeembed::CascadeRange(SParameters& s, int first, int last) const
{
    // A caller may pass a rounded-up chunk end: with 201 points kept, [150, 300) becomes [150,
    // 201). Before the first Prepare the count is -1, so nothing is applied.
    last = std::min(last, m_sidePoints);
    if (first < 0 || first >= last)
        return;
    CascadeInPlace(m_t1, s, m_t2, first, last);
}

template <typename Self, typename Field>
void VNADeembed::WalkKeys(Self& self, Field&& field)
{
    // A field added to this list is both written and read. Renaming a key cuts off the values
    // already saved under the old one.
    field("Enabled", self.m_enabled);
    field("Port1Loaded", self.m_port1Loaded);
    field("Port1FileName", self.m_port1FileName);
    field("Port1Freqs", self.m_port1Freqs);
    field("Port1SParams", self.m_port1SParams);
    field("Port2Loaded", self.m_port2Loaded);
    field("Port2FileName", self.m_port2FileName);
    field("Port2Freqs", self.m_port2Freqs);
    field("Port2SParams", self.m_port2SParams);
}

void VNADeembed::Save(ApplicationSettings& settings, const QString& group) const
{
    SaveGroup(settings, group, *this, [](auto& self, auto&& field) { WalkKeys(self, field); });
}

void VNADeembed::Load(ApplicationSettings& settings, const QString& group)
{
    // Raised here because the fields are filled directly, without passing through LoadP1 or
    // LoadP2.
    ++m_sidesVersion;
    LoadGroup(settings, group, *this, [](auto& self, auto&& field) { WalkKeys(self, field); });
}
