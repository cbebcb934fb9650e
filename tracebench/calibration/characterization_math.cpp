/*
 * Computes residual error traces point by point from complex sweeps, derives a two-port from two
 * sets of one-port terms, and writes paired columns of numbers as text. The calculations share no
 * state and check lengths before indexing. ReflectionRoundTrip's result is the first input of
 * ReflectionTracking, and the dB results pass through one floored conversion.
 */
#include "characterization_math.h"

#include <QByteArray>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace Characterization {

namespace {

double Db(double linear)
{
    if (linear == 0.0)
        return FloorDb;
    // FloorDb stands first, so a NaN, which compares false, also comes out as the floor; 1e-12
    // would be -240 and is raised to -200.
    return std::max(FloorDb, 20.0 * std::log10(linear));
}

} // namespace

QVector<double> SourceMatchDb(const CplxVector& gammaOpen, const CplxVector& gammaShort)
{
    QVector<double> out;
    if (gammaOpen.size() != gammaShort.size())
        return out;
    out.resize(gammaOpen.size());
    for (int i = 0; i < gammaOpen.size(); ++i) {
        // |r| in dB folds a dip onto the peak it mirrors: R >= 1.
        const double r = 20.0 * std::log10(std::abs(gammaOpen[i] / gammaShort[i]));
        // Ratios of 2 and 0.5 both give ripple 2, so |es| = 1/3, about -9.5 dB. A vanishing open
        // makes this infinite too and ends at 0 dB.
        const double ripple = std::pow(10.0, std::abs(r) / 20.0);
        // A vanishing short leaves no ripple to read: total mismatch.
        out[i] = std::isfinite(ripple) ? Db((ripple - 1.0) / (ripple + 1.0)) : 0.0;
    }
    return out;
}

CplxVector ReflectionRoundTrip(const CplxVector& gammaOpen, const CplxVector& gammaShort)
{
    CplxVector out;
    if (gammaOpen.size() != gammaShort.size())
        return out;
    out.resize(gammaOpen.size());
    for (int i = 0; i < gammaOpen.size(); ++i)
        out[i] = std::sqrt(gammaOpen[i] * gammaShort[i]);
    return out;
}

CplxVector TransmissionTracking(const CplxVector& measuredS21, const CplxVector& airlineS21)
{
    CplxVector out;
    if (measuredS21.size() != airlineS21.size())
        return out;
    out.resize(measuredS21.size());
    for (int i = 0; i < measuredS21.size(); ++i)
        out[i] = measuredS21[i] / airlineS21[i];
    return out;
}

CplxVector ReflectionTracking(const CplxVector& roundTrip, const CplxVector& airlineS21)
{
    CplxVector out;
    if (roundTrip.size() != airlineS21.size())
        return out;
    out.resize(roundTrip.size());
    // The round trip crosses the line twice, hence the square: 0.81 over a line of 0.9 gives 1.
    for (int i = 0; i < roundTrip.size(); ++i)
        out[i] = roundTrip[i] / (airlineS21[i] * airlineS21[i]);
    return out;
}

QVector<double> LogMagDb(const CplxVector& s)
{
    QVector<double> out(s.size());
    for (int i = 0; i < s.size(); ++i)
        out[i] = Db(std::abs(s[i]));
    return out;
}

bool OnePortTerms::Valid() const
{
    // Size() reads directivity alone, so this must hold before the other two vectors are indexed
    // by it.
    return !directivity.isEmpty() && sourceMatch.size() == directivity.size()
           && reflectionTracking.size() == directivity.size();
}

bool AdapterSParameters(const OnePortTerms& a, const OnePortTerms& b, SParameters& out)
{
    if (!a.Valid() || !b.Valid() || a.Size() != b.Size())
        return false;
    const int n = a.Size();
    SParameters s;
    s.Resize(n);
    for (int i = 0; i < n; ++i) {
        const Cplx dA = a.directivity[i];
        const Cplx mA = a.sourceMatch[i];
        const Cplx rA = a.reflectionTracking[i];
        const Cplx dB = b.directivity[i];
        const Cplx mB = b.sourceMatch[i];
        const Cplx rB = b.reflectionTracking[i];
        const Cplx y = rA + mA * (dB - dA);
        s.S11[i] = (dB - dA) / y;
        // The tracking terms fix only the square of S21; the principal root settles the sign. With
        // A at directivity 0, match 0 and tracking 1, y is 1 and S21 is sqrt(rB).
        s.S21[i] = std::sqrt(rA * rB) / y;
        s.S12[i] = s.S21[i];
        // B's match seen through A: x22 + M_A x21 x12 / (1 - M_A x11), and
        // 1 - M_A x11 = R_A / y.
        s.S22[i] = mB - mA * rB / y;
    }
    out = s;
    return true;
}

} // namespace Characterization

bool SaveDataAsCSV(const QString& path, const QVector<double>& x, const QVector<double>& y)
{
    if (x.size() != y.size())
        return false;
    QByteArray text;
    text.reserve(x.size() * 40);
    for (int i = 0; i < x.size(); ++i) {
        // QByteArray::number formats in the C locale, as "%f" does there.
        text += QByteArray::number(x[i], 'f', 6);
        text += ", ";
        text += QByteArray::number(y[i], 'f', 6);
        text += '\n';
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write is remembered by QSaveFile, so commit() returns false and the existing file
    // stays.
    file.write(text);
    return file.commit();
}
