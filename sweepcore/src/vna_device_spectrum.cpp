// The spectrum-analysis plan and worker. Not built yet: a configuration for
// spectrum analysis is refused and leaves the plan as it was.
#include "vna_device.h"

VNAStatusCode VNADevice::ConfigureSpectrum()
{
    return vnaNotAllowed;
}
