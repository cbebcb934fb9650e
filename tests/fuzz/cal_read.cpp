// Feeds arbitrary bytes to the calibration, kit and standard-map readers, as
// an INI file of their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "application_settings.h"
#include "settings_input.h"
#include "vna_calibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first call and reused for later inputs.
    static const QString path = fuzzinput::SettingsPath(".vnacal");
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    {
        ApplicationSettings settings(path, bytes);
        VNACalibration cal;
        bool ok = false;
        QString error;
        cal.Load(settings, ok, error);
        // The reported result and the object's own state must agree for any input; abort turns a
        // mismatch into a crash the fuzzer records.
        if (ok != cal.CorrectionsLoaded())
            std::abort();

        // The kit and the map read the same settings even when the calibration was refused.
        VNACalKit kit;
        kit.Load(settings);
        VNACalStdMapper map;
        map.Load("StdMap0", settings);
        // Lookups must survive whatever map was loaded, even an empty one; their results are
        // ignored.
        for (int i = 0; i < 3; ++i)
            map.GetID(1e9 * i);
        map.IsFullyMapped(0, 40e9);
    }
    return 0;
}
