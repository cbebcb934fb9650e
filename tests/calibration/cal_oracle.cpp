/*
 * Turns a directory of CSV files into a calibration case that tests can build and compare, and
 * measures how far results lie from the expected numbers. Table::Load parses one numeric file, and
 * the other Table methods look its columns up by name. LoadCase joins several such tables with the
 * key and value pairs of setup.csv, fills the calibration record and then appends the targets. The
 * first file that cannot be read ends the load with false and a message in error. RelError and
 * MaxRelError report an unusable comparison as infinity, so that it fails a test's limit.
 */
#include "cal_oracle.h"

#include <cmath>
#include <limits>
#include <utility>

#include <QFile>
#include <QLocale>
#include <QStringList>

#include "linear_stimulus.h"
#include "test_env.h"

namespace oracle {

// Fills the table only after the whole file has parsed, so a failed load leaves no columns and a
// row count of 0, even if the table held data before.
bool Table::Load(const QString& path, QString& error)
{
    columns.clear();
    rows = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = "cannot open " + path;
        return false;
    }
    // Empty lines are dropped here, so the row numbers in the messages count the remaining lines,
    // with 1 as the first after the header.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        error = "empty " + path;
        return false;
    }
    const QStringList names = lines[0].trimmed().split(',');
    // One vector per column, in header order, kept local until the last row has passed.
    QVector<QVector<double>> data(names.size());
    // The C locale fixes the decimal point, whatever the locale of the machine running the tests.
    const QLocale c = QLocale::c();
    for (int r = 1; r < lines.size(); ++r) {
        const QStringList cells = lines[r].trimmed().split(',');
        if (cells.size() != names.size()) {
            error = QString("%1 row %2: %3 cells").arg(path).arg(r).arg(cells.size());
            return false;
        }
        for (int k = 0; k < cells.size(); ++k) {
            bool ok = false;
            data[k].append(c.toDouble(cells[k], &ok));
            if (!ok) {
                error = QString("%1 row %2: bad number %3").arg(path).arg(r).arg(cells[k]);
                return false;
            }
        }
    }
    // If two columns share a name, the later one replaces the earlier.
    for (int k = 0; k < names.size(); ++k)
        columns[names[k]] = std::move(data[k]);
    rows = lines.size() - 1;
    return true;
}

// Finds a real column under its own name and a complex one through its _re half; the _im half is
// not looked at.
bool Table::Has(const QString& name) const
{
    return columns.count(name) > 0 || columns.count(name + "_re") > 0;
}

QVector<double> Table::Real(const QString& name) const
{
    const auto it = columns.find(name);
    return it == columns.end() ? QVector<double>() : it->second;
}

// Takes its length from the _re column. An element without an _im partner stays 0, real part
// included, so a name with no _im column gives zeros and not an empty vector.
CVector Table::Cplx(const QString& name) const
{
    const QVector<double> re = Real(name + "_re");
    const QVector<double> im = Real(name + "_im");
    CVector v(re.size());
    for (int i = 0; i < re.size() && i < im.size(); ++i)
        v[i] = cplx(re[i], im[i]);
    return v;
}

QString Dir(const QString& name)
{
    return testenv::DataDir() + "/calibration/oracle/" + name + "/";
}

VNAStimulus Stimulus(double start, double stop, int points)
{
    return LinearStimulus(start, stop, points);
}

namespace {

// Reads a setting by name; an absent key gives 0, so a setup.csv without calport selects port 0.
double value(const std::map<QString, double>& key, const char* name)
{
    const auto it = key.find(QString::fromLatin1(name));
    return it == key.end() ? 0.0 : it->second;
}

} // namespace

// On false, out may be partly filled and should not be used.
bool LoadCase(const QString& name, Case& out, QString& error)
{
    const QString dir = Dir(name);
    // Clears a reused Case, since targets are appended below.
    out = Case();
    out.name = name;
    Table kit, maps, measured, targets;
    if (!kit.Load(dir + "kit.csv", error) ||
        !maps.Load(dir + "maps.csv", error) || !measured.Load(dir + "measured.csv", error) ||
        !out.actual.Load(dir + "actual.csv", error) || !targets.Load(dir + "targets.csv", error))
        return false;

    // setup.csv is read by hand because its first field is a text key, which Table::Load would
    // refuse as a bad number. Its first line is skipped, a line without exactly two fields is
    // ignored, and a repeated key keeps its last value.
    std::map<QString, double> key;
    {
        QFile file(dir + "setup.csv");
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            error = "cannot open " + file.fileName();
            return false;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        for (int r = 1; r < lines.size(); ++r) {
            const QStringList kv = lines[r].trimmed().split(',');
            if (kv.size() == 2)
                key[kv[0]] = QLocale::c().toDouble(kv[1]);
        }
    }
    VNACalibration& cal = out.cal;
    const int type = static_cast<int>(value(key, "caltype"));
    // Decides which members take the maps and the sweeps below: the OnePort ones for SOL, the
    // general ones otherwise.
    const bool sol = type == VNACalTypeSOL;
    cal.SetCalType(static_cast<VNACalType>(type), static_cast<int>(value(key, "calport")));
    cal.stimulus = Stimulus(value(key, "cal_start"), value(key, "cal_stop"), static_cast<int>(value(key, "cal_points")));

    VNACalKit k;
    const QVector<double> ids = kit.Real("ID");
    for (int r = 0; r < kit.Rows(); ++r) {
        CalKitStandardInfo s;
        s.ID = static_cast<int>(ids[r]);
        s.Type = static_cast<VNAStandard>(static_cast<int>(kit.Real("Type")[r]));
        s.Z0 = kit.Real("Z0")[r];
        s.Delay = kit.Real("Delay")[r];
        s.Loss = kit.Real("Loss")[r];
        s.C0 = kit.Real("C0")[r];
        s.C1 = kit.Real("C1")[r];
        s.C2 = kit.Real("C2")[r];
        s.C3 = kit.Real("C3")[r];
        s.L0 = kit.Real("L0")[r];
        s.L1 = kit.Real("L1")[r];
        s.L2 = kit.Real("L2")[r];
        s.L3 = kit.Real("L3")[r];
        s.DataReflectOnly = kit.Real("DataReflectOnly")[r] != 0;
        // A standard given as data has its sweep in a file of its own, named by ID and not by row:
        // ID 7 reads kit_data_7.csv.
        if (s.Type == VNAStandardData) {
            Table data;
            if (!data.Load(dir + QString("kit_data_%1.csv").arg(s.ID), error))
                return false;
            s.DataFreqs = data.Real("f");
            s.data.S11 = data.Cplx("S11");
            s.data.S21 = data.Cplx("S21");
            s.data.S12 = data.Cplx("S12");
            s.data.S22 = data.Cplx("S22");
        }
        k.standards.append(s);
    }
    cal.SetCalKit(k);

    for (int r = 0; r < maps.Rows(); ++r) {
        const int step = static_cast<int>(maps.Real("step")[r]);
        const int id = static_cast<int>(maps.Real("ID")[r]);
        // A reference into the record, so AddStd changes cal itself. Rows with the same step add
        // to one mapper in file order, each with its own start and stop.
        VNACalStdMapper& m = sol ? cal.OnePortStdMap[step] : cal.StdMap[step];
        m.AddStd(id, maps.Real("start")[r], maps.Real("stop")[r]);
    }
    if (sol) {
        for (int i = 0; i < 3; ++i)
            cal.OnePortMS[i] = measured.Cplx(QString("MS%1").arg(i));
    } else {
        for (int i = 0; i < 12; ++i) {
            cal.MS[i] = measured.Cplx(QString("MS%1").arg(i));
            cal.MS_HDR[i] = measured.Cplx(QString("MS_HDR%1").arg(i));
        }
        // SOLR only; absent columns read as empty vectors.
        cal.SwitchTermsFwd = measured.Cplx("SwitchTermsFwd");
        cal.SwitchTermsRev = measured.Cplx("SwitchTermsRev");
        cal.GammaFwd = measured.Cplx("GammaFwd");
        cal.GammaRev = measured.Cplx("GammaRev");
    }
    // Marks the record as loaded by hand, once its type, grid, kit, maps and sweeps are in place.
    cal.loaded = true;

    for (int r = 0; r < targets.Rows(); ++r) {
        Target t;
        t.index = static_cast<int>(targets.Real("index")[r]);
        t.stimulus = Stimulus(targets.Real("start")[r], targets.Real("stop")[r],
                              static_cast<int>(targets.Real("points")[r]));
        // The terms file is required for each target. Its name uses the index column, not the row
        // number.
        if (!t.terms.Load(dir + QString("terms_%1.csv").arg(t.index), error))
            return false;
        const QString dutPath = dir + QString("dut_%1.csv").arg(t.index);
        // The device file is optional, but one that exists must load, or the whole case fails.
        t.hasDut = QFile::exists(dutPath);
        if (t.hasDut && !t.dut.Load(dutPath, error))
            return false;
        out.targets.append(t);
    }
    return true;
}

// The floor keeps a tiny or zero want from blowing up the ratio: got 1e-4 against want 0 with
// floor 1e-3 gives 0.1.
double RelError(cplx got, cplx want, double floor)
{
    const double err = std::abs(got - want) / std::max(std::abs(want), floor);
    // NaN must become infinity here: std::max(worst, NaN) returns worst, so MaxRelError would
    // otherwise drop the bad element.
    return std::isnan(err) ? std::numeric_limits<double>::infinity() : err;
}

// Two empty vectors have equal lengths and give 0.
double MaxRelError(const CVector& got, const CVector& want, double floor)
{
    if (got.size() != want.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (int i = 0; i < got.size(); ++i)
        worst = std::max(worst, RelError(got[i], want[i], floor));
    return worst;
}

} // namespace oracle
