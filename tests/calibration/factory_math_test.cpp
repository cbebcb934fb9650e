// The production tools' arithmetic: residual terms from airline
// measurements, the adapter from two one-port error boxes, and the CSV files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include "characterization_math.h"
#include "number_locale.h"

namespace {

using Characterization::Cplx;
using Characterization::CplxVector;

// Written out because standard C++ does not guarantee M_PI.
constexpr double kPi = 3.14159265358979323846;

// Uses the factor 20 for amplitude ratios: 0.1 gives -20 dB.
double Db(double linear)
{
    return 20.0 * std::log10(linear);
}

// An ideal airline turning through a full circle over n points, ended in a
// reflection, seen by a port with residual source match es and reflection
// tracking er (directivity 0).
CplxVector AirlineEnded(Cplx end, Cplx es, Cplx er, int n)
{
    CplxVector out(n);
    for (int i = 0; i < n; ++i) {
        // Each step turns the reflection by 360/n degrees, half a degree for n = 720. The last
        // point stops one step short of the full circle, so no angle occurs twice.
        const Cplx z = std::polar(1.0, -2.0 * kPi * i / n) * end;
        // The denominator adds up the repeated bounces between the port and the reflection: with
        // er = 1, es = 0.2 and z = 1 the result is 1.25 instead of 1.
        out[i] = er * z / (1.0 - es * z);
    }
    return out;
}

TEST(FactoryMath, SourceMatchRipplePeakIsTheResidualMatch)
{
    const struct {
        // The values cover real, complex and negative matches. The second has magnitude 0.05, so
        // its expected peak is about -26 dB.
        Cplx es;
    } cases[] = {{{0.01, 0.0}}, {{0.03, -0.04}}, {{-0.1, 0.1}}, {{0.2, 0.0}}};
    const int n = 720;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::abs(c.es));
        // Open and short differ only in sign, so the source match raises one where it lowers the
        // other. With es z = 0.2 and a tracking of magnitude 1 they read 1.25 and 0.833, and their
        // difference over their sum is 0.2 again. The tracking cancels out, which is why the
        // expected peak depends on es alone.
        const CplxVector open = AirlineEnded(1.0, c.es, {0.9, 0.1}, n);
        const CplxVector shorted = AirlineEnded(-1.0, c.es, {0.9, 0.1}, n);
        const QVector<double> es = Characterization::SourceMatchDb(open, shorted);
        ASSERT_EQ(es.size(), n);
        const double peak = *std::max_element(es.begin(), es.end());
        // The peak sits where es z is real; the grid passes within half a degree.
        EXPECT_NEAR(peak, Db(std::abs(c.es)), 0.01);
        for (double v : es)
            EXPECT_GE(v, Characterization::FloorDb);
    }
}

TEST(FactoryMath, SourceMatchDegenerateInput)
{
    // No ripple at all reads as the floor; a vanishing short as total mismatch.
    const QVector<double> es = Characterization::SourceMatchDb({{0.5, 0.0}, {1.0, 0.0}}, {{-0.5, 0.0}, {0.0, 0.0}});
    ASSERT_EQ(es.size(), 2);
    EXPECT_EQ(es[0], Characterization::FloorDb);
    EXPECT_EQ(es[1], 0.0);
    // Traces of unequal length give an empty result.
    EXPECT_TRUE(Characterization::SourceMatchDb({{1.0, 0.0}}, {}).isEmpty());
}

TEST(FactoryMath, TrackingsDivideOutTheAirline)
{
    // An airline of loss and delay; the port's tracking er, small source match.
    const int n = 200;
    const Cplx er{0.8, -0.3};
    const struct {
        Cplx es;
        // With es = 0 only rounding remains. Otherwise combining open and short cancels the
        // first-order effect of es and leaves a part of order |es| squared, here 0.0013 or about
        // 0.011 dB, which the looser limit allows for.
        double tolDb;
    } cases[] = {{0.0, 1e-9}, {{0.03, 0.02}, 0.02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::abs(c.es));
        CplxVector airline(n), open(n), shorted(n), thru(n);
        const Cplx et{0.7, 0.2};
        for (int i = 0; i < n; ++i) {
            // The one-way magnitude falls from 0.95 to about 0.85 while the phase makes 3.3 turns,
            // so a result that left the airline in would vary along the trace.
            airline[i] = std::polar(0.95 - 0.1 * i / n, -2.0 * kPi * 3.3 * i / n);
            // A reflection passes the airline twice, hence the square; the thru below passes it
            // once.
            const Cplx z = airline[i] * airline[i];
            open[i] = er * z / (1.0 - c.es * z);
            shorted[i] = -er * z / (1.0 + c.es * z);
            thru[i] = et * airline[i];
        }
        const QVector<double> refl = Characterization::LogMagDb(
            Characterization::ReflectionTracking(Characterization::ReflectionRoundTrip(open, shorted), airline));
        const QVector<double> trans =
            Characterization::LogMagDb(Characterization::TransmissionTracking(thru, airline));
        ASSERT_EQ(refl.size(), n);
        ASSERT_EQ(trans.size(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(refl[i], Db(std::abs(er)), c.tolDb) << i;
            // The tight limit holds in both cases because the simulated thru contains no source
            // match term.
            EXPECT_NEAR(trans[i], Db(std::abs(et)), 1e-9) << i;
        }
    }
    EXPECT_TRUE(Characterization::TransmissionTracking({{1.0, 0.0}}, {}).isEmpty());
    EXPECT_TRUE(Characterization::ReflectionTracking({}, {{1.0, 0.0}}).isEmpty());
}

// Plane B is plane A followed by the adapter x (reciprocal).
struct Adapter {
    // x11 faces plane A and x22 faces plane B. One x21 serves both directions because the adapter
    // is reciprocal.
    Cplx x11, x21, x22;
};

// Computes the error terms seen at plane B from those at plane A, giving the forward model that
// AdapterSParameters has to invert. For an ideal port (directivity 0, match 0, tracking 1) the new
// directivity is x11, the source match x22 and the tracking x21 squared.
Characterization::OnePortTerms Through(const Characterization::OnePortTerms& a, const QVector<Adapter>& x)
{
    Characterization::OnePortTerms b;
    for (int i = 0; i < a.Size(); ++i) {
        const Cplx d = a.directivity[i], m = a.sourceMatch[i], r = a.reflectionTracking[i];
        const Adapter& k = x[i];
        // Accounts for repeated reflections between the port's source match and the near side of
        // the adapter.
        const Cplx den = 1.0 - m * k.x11;
        b.directivity.append(d + r * k.x11 / den);
        b.sourceMatch.append(k.x22 + k.x21 * k.x21 * m / den);
        b.reflectionTracking.append(r * k.x21 * k.x21 / (den * den));
    }
    return b;
}

TEST(FactoryMath, AdapterComesBackFromTwoErrorBoxes)
{
    const int n = 50;
    Characterization::OnePortTerms a;
    QVector<Adapter> x;
    // All terms vary with the index, so values mixed up between points would show. The tracking
    // holds only the square of x21 and therefore not its sign; the phase of x21 here runs from 0
    // to just under -0.4 rad.
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        a.directivity.append(std::polar(0.05 + 0.02 * t, 1.0 + 3.0 * t));
        a.sourceMatch.append(std::polar(0.1 + 0.05 * t, -0.5 - 4.0 * t));
        a.reflectionTracking.append(std::polar(0.9 - 0.2 * t, 0.3 * t));
        // Not symmetric: S11 and S22 differ.
        x.append({std::polar(0.08, 2.0 * t), std::polar(0.97, -0.4 * t), std::polar(0.15, -1.0 - t)});
    }
    SParameters s;
    ASSERT_TRUE(Characterization::AdapterSParameters(a, Through(a, x), s));
    ASSERT_EQ(s.Size(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_LT(std::abs(s.S11[i] - x[i].x11), 1e-12) << i;
        EXPECT_LT(std::abs(s.S21[i] - x[i].x21), 1e-12) << i;
        // Exact equality, unlike the tolerances around it: a reciprocal adapter has one
        // transmission value for both directions.
        EXPECT_EQ(s.S12[i], s.S21[i]);
        EXPECT_LT(std::abs(s.S22[i] - x[i].x22), 1e-12) << i;
    }
}

TEST(FactoryMath, AdapterRefusesTermsThatDoNotCoverEachOther)
{
    Characterization::OnePortTerms a;
    a.directivity = a.sourceMatch = a.reflectionTracking = CplxVector(4, {0.1, 0.0});
    Characterization::OnePortTerms shorter = a;
    // Makes this set inconsistent within itself, with three trackings against four of the other
    // terms. The next set is consistent but has fewer points than a.
    shorter.reflectionTracking.removeLast();
    Characterization::OnePortTerms fewer;
    fewer.directivity = fewer.sourceMatch = fewer.reflectionTracking = CplxVector(3, {0.1, 0.0});
    SParameters s;
    // A size that none of the inputs has, so the last check can tell that a refused call left the
    // output alone.
    s.Resize(2);
    EXPECT_FALSE(Characterization::AdapterSParameters(a, shorter, s));
    EXPECT_FALSE(Characterization::AdapterSParameters(a, fewer, s));
    EXPECT_FALSE(Characterization::AdapterSParameters(a, {}, s));
    EXPECT_EQ(s.Size(), 2);
}

class FactoryCsv : public NumberLocaleTest {};

TEST_P(FactoryCsv, WritesTwoColumnsInTheCLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // The numbers must come out with a decimal point, six decimals and no grouping or exponent
    // under each locale of the suite. A decimal comma could not be told from the comma between the
    // columns.
    ASSERT_TRUE(SaveDataAsCSV(path, {50e6, 40e9, 1.5}, {-12.25, 0.0, -200.0}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              QByteArray("50000000.000000, -12.250000\n40000000000.000000, 0.000000\n1.500000, -200.000000\n"));
}

TEST_P(FactoryCsv, UnequalLengthsOrAnUnwritablePathLeaveTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // Creates the file whose content must survive the two refused calls below.
    ASSERT_TRUE(SaveDataAsCSV(path, {1.0}, {2.0}));
    EXPECT_FALSE(SaveDataAsCSV(path, {1.0, 2.0}, {3.0}));
    // The parent folder does not exist, so the file cannot be created.
    EXPECT_FALSE(SaveDataAsCSV(dir.filePath(QStringLiteral("missing/out.csv")), {1.0}, {2.0}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("1.000000, 2.000000\n"));
    // Two empty columns have equal length and count as valid data, so the call succeeds and
    // replaces the old content with an empty file.
    EXPECT_TRUE(SaveDataAsCSV(path, {}, {}));
    EXPECT_EQ(QFile(path).size(), 0);
}

// The TEST_P bodies above run only through this instantiation, which supplies the locales as their
// parameter.
TB_INSTANTIATE_NUMBER_LOCALES(FactoryCsv);

} // namespace
