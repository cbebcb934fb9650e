// AcquisitionCore: the fan and temperature policy.
#include "acquisition_core.h"
#include "mutex_locker.h"
#include "vna_channel.h"

namespace {

// Without calibrations or an override the fan runs at half speed.
constexpr double kDefaultFanSpeed = 50.0;

} // namespace

// Runs on the measurement thread during a reconfigure, with traceMutex already held by MeasThread,
// so the override fields and the calibrations cannot change midway. An override wins over the
// calibrations, and these win over the default; each branch records in sentFanMode and
// sentFanValue what it has just sent.
void AcquisitionCore::UpdateTempSetpoint()
{
    if (fanOverrideEnabled && fanOverrideType != FanControlSetpoint) {
        device.SetFanSpeed(fanOverrideSpeed);
        sentFanMode = FanControlSpeed;
        sentFanValue = fanOverrideSpeed;
        return;
    }
    if (fanOverrideEnabled) {
        device.SetTempThreshold(fanOverrideSetpoint);
        sentFanMode = FanControlSetpoint;
        sentFanValue = fanOverrideSetpoint;
        return;
    }
    // The mean temperature at which the enabled channels were calibrated.
    double sum = 0.0;
    int count = 0;
    for (const VNAChannel* ch : channels) {
        if (ch->Enabled && ch->calibration.CorrectionsLoaded()) {
            sum += ch->calibration.CalibrationTemperature();
            ++count;
        }
    }
    // Two enabled channels calibrated at 24 and 26 degrees give a threshold of 25. The check also
    // keeps the division away from a zero count.
    if (count > 0) {
        const double mean = sum / count;
        device.SetTempThreshold(mean);
        sentFanMode = FanControlSetpoint;
        sentFanValue = mean;
        return;
    }
    device.SetFanSpeed(kDefaultFanSpeed);
    sentFanMode = FanControlSpeed;
    sentFanValue = kDefaultFanSpeed;
}

void AcquisitionCore::SetFanOverride(bool enabled, int type, double setpoint, double speed)
{
    {
        MutexLocker lock(traceMutex);
        fanOverrideEnabled = enabled;
        fanOverrideType = type;
        fanOverrideSetpoint = setpoint;
        fanOverrideSpeed = speed;
    }
    // Only raises the request: the measurement thread sends the new values on its next
    // reconfigure.
    stimulusUpdated();
}
