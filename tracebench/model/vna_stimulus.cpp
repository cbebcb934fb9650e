/*
 * Fills, compares, stores and evaluates the settings of one sweep. The edges and the point count
 * alone define the linear grid; CenterFreq and Span are stored numbers that no method here
 * recomputes, so code that changes the edges has to change them as well. StepSize feeds both the
 * linear frequency list and the low-pass test. The fixed configurations start from a
 * default-constructed stimulus and overwrite some fields, so a change in LoadDefaults reaches the
 * fields they leave alone.
 */
#include "vna_stimulus.h"

#include <cmath>
#include <cstdint>

#include "application_settings.h"
#include "preferences.h"

namespace {

// Channel data, frequency lists and error terms are allocated by SweepPoints,
// so a value read from a file is brought into the range the stimulus panel allows.
constexpr int kMinPoints = 1;
constexpr int kMaxPoints = 64001;

// The preference number is cast straight to the enumeration, with no check that it names one of
// its values.
VNAPowerConfig PresetPowerConfig()
{
    return static_cast<VNAPowerConfig>(static_cast<int>(Preferences::Get()->OnPresetPowerLevel));
}

} // namespace

VNAStimulus::VNAStimulus()
{
    AvgEnabled = false;
    AvgCount = 10;
    LoadDefaults();
}

void VNAStimulus::LoadDefaults()
{
    SweepType = VNASweepTypeLinear;
    StartFreq = 40e6;
    StopFreq = 40e9;
    // Written out to agree with the edges above: (40e6 + 40e9) / 2 = 20.02e9, and 40e9 - 40e6 =
    // 39.96e9 for the span.
    CenterFreq = 20.02e9;
    Span = 39.96e9;
    SweepPoints = 201;
    IFBW = 20e3;
    PowerConfig = PresetPowerConfig();
    ManualAtten = 0.0;
    ManualPower = -20.0;
    AvgEnabled = false;
    AvgCount = 10;
}

bool VNAStimulus::operator==(const VNAStimulus& o) const
{
    // There is no tolerance, so a last-digit difference counts as a change, and a NaN in a
    // frequency makes a stimulus unequal even to itself.
    return SweepType == o.SweepType && StartFreq == o.StartFreq && StopFreq == o.StopFreq
        && CenterFreq == o.CenterFreq && Span == o.Span && SweepPoints == o.SweepPoints
        && IFBW == o.IFBW && PowerConfig == o.PowerConfig && ManualAtten == o.ManualAtten
        && ManualPower == o.ManualPower && AvgEnabled == o.AvgEnabled && AvgCount == o.AvgCount;
}

void VNAStimulus::Save(ApplicationSettings& settings) const
{
    settings.BeginGroup("Stimulus");
    settings.Save("SweepType", static_cast<int>(SweepType));
    settings.Save("StartFreq", StartFreq);
    settings.Save("StopFreq", StopFreq);
    settings.Save("CenterFreq", CenterFreq);
    settings.Save("Span", Span);
    settings.Save("SweepPoints", SweepPoints);
    settings.Save("IFBW", IFBW);
    settings.Save("PowerConfig", static_cast<int>(PowerConfig));
    settings.Save("ManualAtten", ManualAtten);
    settings.Save("ManualPower", ManualPower);
    settings.Save("AvgEnabled", AvgEnabled);
    settings.Save("AvgCount", AvgCount);
    settings.EndGroup();
}

void VNAStimulus::Load(ApplicationSettings& settings)
{
    settings.BeginGroup("Stimulus");
    // Seeded with the current value, so an absent key leaves the sweep type as it was. The loaded
    // number is not checked against the enumeration.
    int sweepType = SweepType;
    settings.Load("SweepType", sweepType);
    SweepType = static_cast<VNASweepType>(sweepType);
    settings.Load("StartFreq", StartFreq);
    settings.Load("StopFreq", StopFreq);
    settings.Load("CenterFreq", CenterFreq);
    settings.Load("Span", Span);
    // The limits apply only when the key is present: a stored 0 becomes 1 and 100000 becomes
    // 64001, while an absent key leaves the current count untouched.
    if (settings.Load("SweepPoints").isValid()) {
        int points = SweepPoints;
        settings.Load("SweepPoints", points);
        SweepPoints = points < kMinPoints ? kMinPoints : (points > kMaxPoints ? kMaxPoints : points);
    }
    settings.Load("IFBW", IFBW);
    int powerConfig = PowerConfig;
    settings.Load("PowerConfig", powerConfig);
    PowerConfig = static_cast<VNAPowerConfig>(powerConfig);
    settings.Load("ManualAtten", ManualAtten);
    settings.Load("ManualPower", ManualPower);
    settings.Load("AvgEnabled", AvgEnabled);
    settings.Load("AvgCount", AvgCount);
    settings.EndGroup();
}

double VNAStimulus::StepSize() const
{
    // One point has no interval, and the division below would be by zero. The default 201 points
    // have 200 intervals of 199.8 MHz.
    if (SweepPoints == 1)
        return 0.0;
    return (StopFreq - StartFreq) / (SweepPoints - 1);
}

bool VNAStimulus::IsTDLowpassCompatible() const
{
    const double step = StepSize();
    // One point: step * n is 0 whatever n would be.
    if (step == 0.0)
        return std::fabs(StartFreq) < 1.0;
    // The start counted in steps from 0 Hz. The grid passes if the nearest whole number of steps
    // lands within 1 Hz of the start: 10 MHz to 2 GHz in 200 points has a 10 MHz step, so r = 1
    // and it passes.
    const double r = StartFreq / step;
    if (!std::isfinite(r))
        return false;
    // Half away from zero, in double: a tiny step gives an r far beyond any
    // integer, and such a grid cannot be compatible anyway.
    const double n = r >= 0.0 ? std::trunc(r + 0.5) : std::trunc(r - 0.5);
    if (n > static_cast<double>(INT32_MAX) || n < static_cast<double>(INT32_MIN))
        return false;
    return std::fabs(step * n - StartFreq) < 1.0;
}

double VNAStimulus::EstimateSweepTime() const
{
    // Two IF bandwidth periods per point: 201 points at 20 kHz give 0.0201 s. Averaging is not
    // counted.
    return SweepPoints * 2.0 / IFBW;
}

QVector<double> VNAStimulus::GetFreqVector() const
{
    QVector<double> freqs;
    if (SweepType == VNASweepTypeLinear) {
        if (SweepPoints <= 0)
            return freqs;
        const double step = StepSize();
        freqs.reserve(SweepPoints);
        for (int i = 0; i < SweepPoints; ++i)
            freqs.append(i * step + StartFreq);
    } else if (SweepType == VNASweepTypeSegment) {
        for (const VNASweepSegment& seg : Segments) {
            // Segments are appended in list order without sorting or merging, so an edge shared by
            // two segments appears twice. A segment of zero or fewer points adds nothing.
            if (seg.Points >= 2) {
                const double step = (seg.StopFreq - seg.StartFreq) / (seg.Points - 1);
                for (int i = 0; i < seg.Points; ++i)
                    freqs.append(i * step + seg.StartFreq);
            } else if (seg.Points == 1) {
                freqs.append(seg.StartFreq);
            }
        }
    }
    return freqs;
}

VNAStimulus GetFactoryCalConfig()
{
    VNAStimulus stim;
    stim.SweepPoints = 1601;
    stim.IFBW = 1e3;
    return stim;
}

VNAStimulus GetSystemVerificationConfig()
{
    // 800 points from 50 MHz to 40 GHz give 39.95e9 / 799 = 50 MHz per step, equal to the start
    // frequency, so this grid passes IsTDLowpassCompatible. Changing the edges or the count can
    // lose that.
    VNAStimulus stim;
    stim.StartFreq = 50e6;
    stim.StopFreq = 40e9;
    stim.CenterFreq = 20.025e9;
    stim.Span = 39.95e9;
    stim.SweepPoints = 800;
    stim.IFBW = 1e3;
    stim.PowerConfig = VNAPowerConfigHigh;
    stim.AvgEnabled = false;
    return stim;
}

VNAStimulus GetCalKitCharacterizationConfig()
{
    return GetSystemVerificationConfig();
}
