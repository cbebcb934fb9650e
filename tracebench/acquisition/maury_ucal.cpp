#include "maury_ucal.h"

#include <QStringList>

namespace {

// The model text's "-" fields; empty fields count, so "X--35" has three.
QStringList ModelFields(const QString& model)
{
    return model.split(QLatin1Char('-'), Qt::KeepEmptyParts);
}

bool ValidSet(int set)
{
    return set >= 0 && set < MauryUCal::CalSetCount;
}

struct ModuleStandard {
    int set;
    const char* description;
    int port;  // module port presenting it; its gender is that port's
    bool reflectOnly;
    CalClass cls;
};

// One row per characterization set; the standard's ID is the set + 1.
const ModuleStandard kModuleStandards[MauryUCal::CalSetCount] = {
    {0, "Port 1 Short", 0, true, CalClassShort},
    {1, "Port 1 Open", 0, true, CalClassOpen},
    {2, "Port 1 Load", 0, true, CalClassLoad},
    {3, "Port 2 Short", 1, true, CalClassShort},
    {4, "Port 2 Open", 1, true, CalClassOpen},
    {5, "Port 2 Load", 1, true, CalClassLoad},
    {6, "Thru", 0, false, CalClassThru},
};

} // namespace

MauryUCal::MauryUCal(const QSerialPortInfo& info)
    : portInfo(info)
{
}

VNAConnector MauryUCal::GetConnectorType() const
{
    const QStringList fields = ModelFields(model);
    if (fields.size() < 2)
        return VNAConnectorOther;
    const QString& code = fields[1];
    if (code == QLatin1String("35"))
        return VNAConnector3_5mm;
    if (code == QLatin1String("7"))
        return VNAConnectorAPC;
    if (code == QLatin1String("N"))
        return VNAConnectorN;
    if (code == QLatin1String("292"))
        return VNAConnector2_92mm;
    return VNAConnectorOther;
}

VNAGender MauryUCal::GetPortGender(int port) const
{
    const QStringList fields = ModelFields(model);
    if (fields.size() < 3 || port < 0 || port >= fields[2].size())
        return VNAGenderMale;
    return fields[2][port] == QLatin1Char('M') ? VNAGenderMale : VNAGenderFemale;
}

QString MauryUCal::GetDisplayName() const
{
    return model + QStringLiteral(" - ") + VNAConnectorToString(GetConnectorType()) + QStringLiteral(" - ")
           + manufacturer + QStringLiteral(" SN:") + serialNumber;
}

const QVector<double>& MauryUCal::GetCalFreqs(int set) const
{
    static const QVector<double> none;
    return ValidSet(set) ? calFreqs[set] : none;
}

const SParameters& MauryUCal::GetCalData(int set) const
{
    static const SParameters none;
    return ValidSet(set) ? calData[set] : none;
}

VNACalKit MauryExtractFactoryCalKit(MauryUCal& module)
{
    VNACalKit kit;
    kit.name = module.Model();
    kit.Description = module.Manufacturer() + QStringLiteral(" ") + module.Model() + QStringLiteral(" SN:")
                      + module.SerialNumber();
    kit.Connector = module.GetConnectorType();
    kit.IsUCal = true;
    kit.IsFactoryUCal = true;

    const VNAGender genders[2] = {module.GetPortGender(0), module.GetPortGender(1)};
    for (const ModuleStandard& row : kModuleStandards) {
        const QVector<double>& freqs = module.GetCalFreqs(row.set);
        if (freqs.isEmpty())
            continue;
        CalKitStandardInfo std;
        std.ID = row.set + 1;
        std.Type = VNAStandardData;
        std.Description = QString::fromLatin1(row.description);
        std.Gender = genders[row.port];
        std.UCalPort = row.port;
        std.DataReflectOnly = row.reflectOnly;
        std.FMin = 0.0;
        std.FMax = freqs.last();
        std.Z0 = 50.0;
        std.DataFreqs = freqs;
        std.data = module.GetCalData(row.set);
        kit.standards.append(std);
        kit.PutStandardInClass(std.ID, row.cls);
    }
    return kit;
}
