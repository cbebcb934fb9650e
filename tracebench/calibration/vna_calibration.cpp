/*
 * Holds the state changes and the storage of one calibration record. Save writes the context, the
 * kit and the measured data as nested groups, and Load reads the same layout back into a record
 * reset to its defaults. The calibration type decides which arrays and standard maps are stored,
 * so both methods must branch on it alike. Error terms are not stored; after a load, valid stays
 * false until they are built.
 */
#include "vna_calibration.h"

#include "application_settings.h"
#include "settings_scope.h"

namespace {

QString Indexed(const char* prefix, int i)
{
    return QString::fromLatin1(prefix) + QString::number(i);
}

} // namespace

QString VNACalibration::GetSerialNumberString() const
{
    if (SerialNumber == -1)
        return QStringLiteral("--");
    // Right-aligned in eight columns: 1234 comes out with four leading spaces.
    return QString::asprintf("%8d", SerialNumber);
}

void VNACalibration::Unload()
{
    // Measured data, kit and stimulus stay in place, but the analyzer's serial number is forgotten
    // along with the flags.
    SerialNumber = -1;
    loaded = false;
    valid = false;
    interpolating = false;
}

void VNACalibration::SetCalType(VNACalType type, int port)
{
    // The setters only store. Error terms and the valid flag keep describing the earlier state
    // until BuildCorrections runs.
    CalType = type;
    CalPort = port;
}

void VNACalibration::SetStimulus(const VNAStimulus& s)
{
    stimulus = s;
}

void VNACalibration::SetCalKit(const VNACalKit& k)
{
    kit = k;
}

void VNACalibration::Save(ApplicationSettings& settings) const
{
    // Nothing of an earlier calibration may survive, e.g. MS_HDR keys under a SOL record.
    settings.Remove("Calibration");
    settings.BeginGroup("Calibration");
    settings.Save("Version", 1);
    stimulus.Save(settings);
    kit.Save(settings);
    // The kit's own Save does not write its name, so the record stores it beside the kit section.
    settings.Save("CalKitName", kit.name);
    settings.Save("DateOfCal", DateOfCal);
    settings.Save("Temp", Temp);
    settings.Save("CalType", static_cast<int>(CalType));
    settings.Save("CalPort", CalPort);
    settings.Save("UCalPort", UCalPort);
    settings.Save("SerialNumber", SerialNumber);

    settings.BeginGroup("MeasuredStandards");
    // SOLT and SOLR share one layout, including the switch terms and gammas. Key names and index
    // ranges must match those in Load.
    if (Is2PortCal()) {
        for (int i = 0; i < TwoPortStandards; ++i) {
            settings.Save(Indexed("MS", i), MS[i]);
            settings.Save(Indexed("MS_HDR", i), MS_HDR[i]);
        }
        for (int i = 0; i < TwoPortMaps; ++i)
            StdMap[i].Save(Indexed("StdMap", i), settings);
        settings.Save("SwitchTermsFwd", SwitchTermsFwd);
        settings.Save("SwitchTermsRev", SwitchTermsRev);
        settings.Save("GammaFwd", GammaFwd);
        settings.Save("GammaRev", GammaRev);
    } else if (CalType == VNACalTypeSOL) {
        for (int i = 0; i < OnePortSteps; ++i)
            settings.Save(Indexed("MS", i), OnePortMS[i]);
        for (int i = 0; i < OnePortSteps; ++i)
            OnePortStdMap[i].Save(Indexed("StdMap", i), settings);
    }
    settings.EndGroup();
    settings.EndGroup();
}

void VNACalibration::Load(ApplicationSettings& settings, bool& ok, QString& error)
{
    // Start from a fresh record: nothing of a calibration held before may
    // leak into this one (an absent or empty vector would otherwise keep it).
    *this = VNACalibration();
    ok = true;
    error.clear();
    // Reading goes on after a failure, so a later message replaces an earlier one, while ok stays
    // false once cleared.
    auto fail = [&](const QString& message) {
        ok = false;
        error = message;
    };

    {
        SettingsGroupScope inCalibration(settings, "Calibration");
        // A record without the key counts as version 1.
        int version = 1;
        settings.Load("Version", version);
        if (version != 1)
            fail(tr("Invalid calibration file version."));

        stimulus.Load(settings);
        kit.Load(settings);
        settings.Load("CalKitName", kit.name);
        name = settings.BaseName();
        settings.Load("DateOfCal", DateOfCal);
        if (!DateOfCal.isValid())
            DateOfCal = QDateTime();
        settings.Load("Temp", Temp);
        // Read through an int so that an unknown stored number survives the cast and ends in the
        // invalid-type branch below.
        int type = CalType;
        settings.Load("CalType", type);
        CalType = static_cast<VNACalType>(type);
        settings.Load("CalPort", CalPort);
        settings.Load("UCalPort", UCalPort);
        settings.Load("SerialNumber", SerialNumber);

        SettingsGroupScope inStandards(settings, "MeasuredStandards");
        if (Is2PortCal()) {
            for (int i = 0; i < TwoPortStandards; ++i) {
                settings.Load(Indexed("MS", i), MS[i]);
                settings.Load(Indexed("MS_HDR", i), MS_HDR[i]);
            }
            for (int i = 0; i < TwoPortMaps; ++i) {
                // A map without a complete entry fails the record, so all seven need at least one.
                // Missing response vectors are not reported here; they stay empty.
                if (!StdMap[i].Load(Indexed("StdMap", i), settings))
                    fail(tr("Unable to find standard ID mapping"));
            }
            settings.Load("SwitchTermsFwd", SwitchTermsFwd);
            settings.Load("SwitchTermsRev", SwitchTermsRev);
            settings.Load("GammaFwd", GammaFwd);
            settings.Load("GammaRev", GammaRev);
        } else if (CalType == VNACalTypeSOL) {
            for (int i = 0; i < OnePortSteps; ++i)
                settings.Load(Indexed("MS", i), OnePortMS[i]);
            for (int i = 0; i < OnePortSteps; ++i) {
                if (!OnePortStdMap[i].Load(Indexed("StdMap", i), settings))
                    fail(tr("Unable to find standard ID mapping"));
            }
        } else {
            fail(tr("Invalid calibration type"));
        }
    }
    // What the settings could not parse has read as absent.
    if (settings.Status() == QSettings::FormatError)
        fail(tr("Unable to read calibration file."));

    // A file that did not read cleanly is never applied as a calibration.
    loaded = ok;
}

void VNACalibration::Load(ApplicationSettings& settings)
{
    // The message is dropped; a caller of this form learns the outcome from CorrectionsLoaded().
    bool ok = false;
    QString error;
    Load(settings, ok, error);
}
