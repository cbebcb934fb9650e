/*
 * Keeps one channel's settings and measured data, and turns raw sweeps into averaged and corrected
 * ones. PerformAveraging folds each partial sweep into MeasAvg, with a cursor marking the points
 * already taken and AvgCurrent setting the weight. ApplyCorrections then picks user calibration,
 * factory calibration or raw data anew at each call, from corrections that BuildCorrections must
 * have fitted to the stimulus first. Save, Load and Copy move the same state to a settings store
 * or another channel.
 */
#include "vna_channel.h"

#include <algorithm>

#include <QDebug>

#include "application_settings.h"
#include "mutex_locker.h"
#include "preferences.h"

namespace {

// Averages point i of avg with raw for i in [from, to), within both vectors.
void Fold(CplxVector& avg, const CplxVector& raw, int from, int to, double w)
{
    // Clipped to the shorter vector, so data sets of different lengths are never read or written
    // past their end.
    const int end = std::min({to, avg.size(), raw.size()});
    if (from >= end)
        return;
    std::complex<double>* a = avg.data();
    const std::complex<double>* r = raw.constData();
    for (int i = from; i < end; ++i)
        a[i] = w * r[i] + (1.0 - w) * a[i];
}

// The receivers are not averaged: the average carries the latest sweep's.
void CopyPoints(CplxVector& to, const CplxVector& from, int begin, int end)
{
    end = std::min({end, to.size(), from.size()});
    if (begin < end)
        std::copy(from.constBegin() + begin, from.constBegin() + end, to.begin() + begin);
}

// An absent key keeps the flag.
void LoadFlag(ApplicationSettings& settings, const char* key, std::atomic<bool>& flag)
{
    bool value = flag.load();
    settings.Load(QString::fromLatin1(key), value);
    flag = value;
}

} // namespace

VNAChannel::VNAChannel(int index_) : index(index_)
{
    TriggerMode.SetMode(VNASweepMode::Continuous);
    LoadDefaults();
}

void VNAChannel::LoadDefaults()
{
    Enabled = false;
    TriggerMode.SetMode(VNASweepMode::Continuous);
    CalibrationEnabled = true;
    InterpolationEnabled = true;
    TimeGateCouplingEnabled = false;
    IsImportedS2PData = false;
    Stimulus.LoadDefaults();
    calibration.Unload();
    // Count and cursor go back together: a cursor left in mid-sweep would make the next sweep skip
    // its first points.
    AvgCurrent = 0;
    m_avgCursor = 0;
    VelocityFactor = 1.0;
    portExtension.Clear();
    deembedding.Clear();
    embedding.Clear();
}

QString VNAChannel::GetShortName() const { return QString::asprintf("Ch%d", index + 1); }

QString VNAChannel::Name() const { return QString::asprintf("Channel %d", index + 1); }

SParameters VNAChannel::ApplyCorrections(const SParametersRaw& raw) const
{
    const VNACalibration* cal = CorrectionInUse();
    return cal ? cal->ApplyCorrections(raw, true) : raw.ToSParam();
}

const VNACalibration* VNAChannel::CorrectionInUse() const
{
    // A calibration that would have to interpolate while interpolation is off is passed over
    // completely, and the choice falls to the factory calibration or to raw data.
    if (CalibrationEnabled && calibration.valid && (!calibration.interpolating || InterpolationEnabled))
        return &calibration;
    if (Preferences::Get()->UseFactoryCal.load())
        return &factoryCalibration;
    return nullptr;
}

void VNAChannel::BuildCorrections()
{
    // Both are fitted whichever is in use, because CorrectionInUse may change its choice when a
    // switch or preference changes, without a new fit.
    calibration.BuildCorrections(Stimulus);
    factoryCalibration.BuildCorrections(Stimulus);
}

bool VNAChannel::IsFullyCorrected() const
{
    return CalibrationEnabled && calibration.valid && !calibration.interpolating;
}

bool VNAChannel::IsInterpolating() const
{
    return CalibrationEnabled && InterpolationEnabled && calibration.interpolating;
}

bool VNAChannel::HighDynamicRange() const
{
    return !(calibration.CorrectionsLoaded() && calibration.CalType == VNACalTypeSOLR);
}

void VNAChannel::PerformAveraging(const SParametersRaw& raw)
{
    MutexLocker lock(avgMutex);
    if (!Stimulus.AvgEnabled) {
        MeasAvg = raw;
        return;
    }

    // A count below 1 (a state file may bring one) counts as 1, here and in
    // the cap, so the weight never becomes 1/0.
    const int count = std::max(1, Stimulus.AvgCount);
    // The weight is 1/k for sweep k until the count is reached, and stays there. With a count of 4
    // the sweeps enter with 1, 1/2, 1/3, 1/4 and then 1/4 each, so from there on older sweeps fade
    // out gradually.
    const int divisor = std::max(1, std::min(count, AvgCurrent + 1));
    const double w = 1.0 / divisor;

    // Read once, so that all sixteen vectors take in the same points even if the position moves on
    // meanwhile.
    const int revPos = raw.revPos.load();
    const int from = std::max(0, m_avgCursor);
    // Each point must enter once per sweep, or it would weigh too much. Updates at positions 50
    // and 120 fold points 0 to 49 and then 50 to 119; an update without progress folds nothing.
    Fold(MeasAvg.S11, raw.S11, from, revPos, w);
    Fold(MeasAvg.S21, raw.S21, from, revPos, w);
    Fold(MeasAvg.S12, raw.S12, from, revPos, w);
    Fold(MeasAvg.S22, raw.S22, from, revPos, w);
    Fold(MeasAvg.S11HDR, raw.S11HDR, from, revPos, w);
    Fold(MeasAvg.S21HDR, raw.S21HDR, from, revPos, w);
    Fold(MeasAvg.S12HDR, raw.S12HDR, from, revPos, w);
    Fold(MeasAvg.S22HDR, raw.S22HDR, from, revPos, w);
    for (CplxVector SParametersRaw::*receiver : {&SParametersRaw::a1Fwd, &SParametersRaw::a2Fwd, &SParametersRaw::b1Fwd,
                                                 &SParametersRaw::b2Fwd, &SParametersRaw::a1Rev, &SParametersRaw::a2Rev,
                                                 &SParametersRaw::b1Rev, &SParametersRaw::b2Rev})
        CopyPoints(MeasAvg.*receiver, raw.*receiver, from, revPos);

    if (m_avgCursor == 0) {
        qDebug() << "Avg:" << AvgCurrent << "/" << Stimulus.AvgCount;
        qDebug() << "Frac:" << w;
    }

    m_avgCursor = revPos;
    // The sweep is complete: the cursor returns to the first point and the sweep is counted. Until
    // then every update of the sweep uses the same weight. AvgCurrent stops at the count.
    if (revPos == Stimulus.SweepPoints) {
        m_avgCursor = 0;
        if (AvgCurrent < count)
            ++AvgCurrent;
    }
    MeasAvg.fwdPos = raw.fwdPos.load();
    MeasAvg.revPos = revPos;
}

void VNAChannel::ClearAveraging()
{
    MutexLocker lock(avgMutex);
    // MeasAvg keeps its old points until the next sweep replaces them one by one.
    AvgCurrent = 0;
    m_avgCursor = 0;
}

void VNAChannel::Save(ApplicationSettings& settings) const
{
    settings.BeginGroup("Channel");
    settings.Save("Enabled", Enabled);
    settings.Save("TriggerMode", static_cast<int>(TriggerMode.GetMode()));
    settings.Save("CalibrationEnabled", CalibrationEnabled.load());
    settings.Save("InterpolationEnabled", InterpolationEnabled.load());
    settings.Save("TimeGateCouplingEnabled", TimeGateCouplingEnabled);
    settings.Save("IsImportedS2PData", IsImportedS2PData.load());
    Stimulus.Save(settings);
    MeasRaw.Save(settings, "MeasRaw");
    MeasAvg.Save(settings, "MeasAvg");
    MeasCal.Save(settings, "MeasCal");
    // Written in either case, so that Load can tell whether calibration data follows.
    settings.Save("CalibrationLoaded", calibration.loaded);
    if (calibration.loaded)
        calibration.Save(settings);
    portExtension.Save(settings);
    deembedding.Save(settings, "Deembedding");
    embedding.Save(settings, "Embedding");
    settings.Save("AvgCurrent", AvgCurrent);
    settings.Save("VelocityFactor", VelocityFactor);
    settings.EndGroup();
}

void VNAChannel::Load(ApplicationSettings& settings)
{
    settings.BeginGroup("Channel");
    settings.Load("Enabled", Enabled);
    // Starts from the present mode, which therefore stays when the key is absent.
    int mode = TriggerMode.GetMode();
    settings.Load("TriggerMode", mode);
    TriggerMode.SetMode(static_cast<VNASweepMode::Mode>(mode));
    LoadFlag(settings, "CalibrationEnabled", CalibrationEnabled);
    LoadFlag(settings, "InterpolationEnabled", InterpolationEnabled);
    settings.Load("TimeGateCouplingEnabled", TimeGateCouplingEnabled);
    LoadFlag(settings, "IsImportedS2PData", IsImportedS2PData);
    Stimulus.Load(settings);
    MeasRaw.Load(settings, "MeasRaw");
    MeasAvg.Load(settings, "MeasAvg");
    MeasCal.Load(settings, "MeasCal");
    bool loaded = calibration.loaded;
    settings.Load("CalibrationLoaded", loaded);
    if (loaded) {
        calibration.Load(settings);
    } else {
        // Data kept, but a record that is not loaded must not go on
        // correcting: its valid flag would survive every later rebuild.
        calibration.loaded = false;
        calibration.valid = false;
        calibration.interpolating = false;
    }
    portExtension.Load(settings);
    deembedding.Load(settings, "Deembedding");
    embedding.Load(settings, "Embedding");
    settings.Load("AvgCurrent", AvgCurrent);
    settings.Load("VelocityFactor", VelocityFactor);
    settings.EndGroup();
}

void VNAChannel::Copy(const VNAChannel& other)
{
    if (&other == this)
        return;
    Enabled = other.Enabled;
    // One mode lock at a time: read under other's, write under this one's.
    TriggerMode.SetMode(other.TriggerMode.GetMode());
    // An atomic cannot be assigned from another atomic, hence the explicit load here and below.
    CalibrationEnabled = other.CalibrationEnabled.load();
    InterpolationEnabled = other.InterpolationEnabled.load();
    TimeGateCouplingEnabled = other.TimeGateCouplingEnabled;
    IsImportedS2PData = other.IsImportedS2PData.load();
    Stimulus = other.Stimulus;
    MeasRaw = other.MeasRaw;
    MeasAvg = other.MeasAvg;
    MeasCal = other.MeasCal;
    MeasWork = other.MeasWork;
    calibration = other.calibration;
    portExtension = other.portExtension;
    deembedding = other.deembedding;
    embedding = other.embedding;
    AvgCurrent = other.AvgCurrent;
    // The cursor belongs to the copied average and its count. Without it a sweep in progress would
    // have points folded twice or left out.
    m_avgCursor = other.m_avgCursor;
    VelocityFactor = other.VelocityFactor;
}
