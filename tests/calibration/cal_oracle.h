#pragma once
// The cross-check fixtures under tests/data/calibration/oracle (written by
// tests/data/gen/gen_cal_fixtures.py, described in its README): CSV tables
// of named columns, and a whole case rebuilt as a calibration record with
// its targets, expected terms and device data.

#include <complex>
#include <map>

#include <QString>
#include <QVector>

#include "vna_calibration.h"
#include "vna_stimulus.h"

namespace oracle {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;

// A CSV file with a header row; every column a vector of numbers, complex
// vectors as <name>_re and <name>_im.
class Table {
public:
    bool Load(const QString& path, QString& error);
    int Rows() const { return rows; }
    bool Has(const QString& name) const;
    QVector<double> Real(const QString& name) const; // empty when absent
    CVector Cplx(const QString& name) const;         // empty when absent

private:
    std::map<QString, QVector<double>> columns;
    int rows = 0;
};

struct Target {
    int index = 0;
    VNAStimulus stimulus;
    Table terms;
    bool hasDut = false;
    Table dut;
};

struct Case {
    QString name;
    VNACalibration cal; // loaded, not yet built
    Table actual;       // the standards' responses on the calibration grid
    QVector<Target> targets;
};

QString Dir(const QString& name);
bool LoadCase(const QString& name, Case& out, QString& error);

// A linear stimulus over start..stop.
VNAStimulus Stimulus(double start, double stop, int points);

// Largest |got - want| / max(|want|, floor) over two vectors; infinity when
// their lengths differ.
double MaxRelError(const CVector& got, const CVector& want, double floor);
double RelError(cplx got, cplx want, double floor);

} // namespace oracle
