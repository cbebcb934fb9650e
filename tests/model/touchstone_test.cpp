/*
 * Tests writing and reading of Touchstone files. Writer tests store small or generated data in a
 * temporary folder and compare the text without its date line, which differs between runs; a round
 * trip then feeds written data back through the reader. Reader tests load fixtures and check
 * values, or the exact error message of a refused file. Two broader checks use a reference instead
 * of literals: single fields are compared with Qt's C locale conversion, and whole files are
 * replayed against touchstone_oracle, bit for bit.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include "number_locale.h"
#include "test_env.h"
#include "touchstone.h"
#include "touchstone_oracle.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Angle in degrees, as the files hold it. mag must not be negative, since std::polar leaves that
// case undefined.
cplx Polar(double mag, double deg)
{
    return std::polar(mag, deg * kPi / 180.0);
}

// The values every two-port reader fixture holds at every point.
const cplx kS11 = Polar(0.5, -30);
const cplx kS21 = Polar(0.9, 45);
const cplx kS12 = Polar(0.8, 135);
const cplx kS22 = Polar(0.25, -90);

QString Fixture(const char* name)
{
    return testenv::DataDir() + "/touchstone/" + QString::fromLatin1(name);
}

// A file that cannot be opened reads as an empty text, so a missing file shows up as a failed
// comparison in the caller.
QString ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Every line but the date, which changes from run to run.
QStringList WithoutDate(const QString& text)
{
    // split() keeps empty parts, so the newline at the end survives as an empty last element and
    // join('\n') rebuilds the text exactly. A file with two header lines and two points gives five
    // elements here.
    QStringList lines = text.split('\n');
    // The date is expected as the second line only; anywhere else it stays in and makes the
    // comparison fail.
    if (lines.size() > 1 && lines[1].startsWith("!Date:"))
        lines.removeAt(1);
    return lines;
}

VNAStimulus Stimulus(double start, double stop, int points)
{
    VNAStimulus s;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.SweepPoints = points;
    return s;
}

// Two points picked for magnitudes and angles that are easy to check by hand: 3-4i becomes 5 at
// -53.130102 degrees, and zero becomes 0 at 0 degrees.
SParameters SmallTwoPort()
{
    SParameters d;
    d.S11 = {cplx(1, 0), cplx(0, 0)};
    d.S21 = {cplx(0, 0.5), cplx(-2, 0)};
    // The negative zero puts the first value below the branch cut, so its angle is -180, where
    // -2+0i in S21 gives +180.
    d.S12 = {cplx(-0.5, -0.0), cplx(0.1, 0.2)};
    d.S22 = {cplx(0.25, -0.25), cplx(3, -4)};
    return d;
}

// SmallTwoPort() as written at 1 and 1.25 GHz, without the date line. After the frequency come
// magnitude and angle pairs in the order S11, S21, S12, S22.
const char* const kTwoPortText =
    "!Kelvane\n"
    "# GHz S MA R 50\n"
    "1.00000000 1.000000 0.000000 0.500000 90.000000 0.500000 -180.000000 0.353553 -45.000000\n"
    "1.25000000 0.000000 0.000000 2.000000 180.000000 0.223607 63.434949 5.000000 -53.130102\n";

} // namespace

TEST(TouchstoneWrite, ExactTwoPortAndOnePortText)
{
    QTemporaryDir dir;
    QString error;
    // Frequencies follow the stimulus's linear grid; the data decide the point count.
    const VNAStimulus stim = Stimulus(1e9, 1.5e9, 3);
    // Three sweep points from 1 to 1.5 GHz are 0.25 GHz apart. The data hold two points, so 1 and
    // 1.25 GHz are written and 1.5 GHz is not.
    const SParameters data = SmallTwoPort();

    const QString two = dir.filePath("two.s2p");
    ASSERT_TRUE(StoreSNPFile(two, stim, data, false, 0, error)) << error.toStdString();
    const QString text = ReadAll(two);
    const QStringList lines = text.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("!Date:")) << lines[1].toStdString();
    // "!Date:" alone is six characters, so this asks for an actual date behind it without fixing
    // its form.
    EXPECT_GT(lines[1].size(), 12);
    EXPECT_EQ(WithoutDate(text).join('\n'), QString(kTwoPortText));

    const QString port2 = dir.filePath("port2.s1p");
    // In a one-port write the index before the error selects the parameter: 1 writes S22 and 0,
    // further down, writes S11.
    ASSERT_TRUE(StoreSNPFile(port2, stim, data, true, 1, error));
    EXPECT_EQ(WithoutDate(ReadAll(port2)).join('\n'),
              QString("!Kelvane\n# GHz S MA R 50\n"
                      "1.00000000 0.353553 -45.000000\n"
                      "1.25000000 5.000000 -53.130102\n"));

    const QString port1 = dir.filePath("port1.s1p");
    ASSERT_TRUE(StoreSNPFile(port1, stim, data, true, 0, error));
    EXPECT_EQ(WithoutDate(ReadAll(port1)).join('\n'),
              QString("!Kelvane\n# GHz S MA R 50\n"
                      "1.00000000 1.000000 0.000000\n"
                      "1.25000000 0.000000 0.000000\n"));

    const QString empty = dir.filePath("empty.s2p");
    // Without data the result is still a success: a file with its header lines and no points,
    // although the stimulus asks for three.
    ASSERT_TRUE(StoreSNPFile(empty, stim, SParameters(), false, 0, error));
    EXPECT_EQ(WithoutDate(ReadAll(empty)).join('\n'), QString("!Kelvane\n# GHz S MA R 50\n"));
}

// Numbers are written as Qt's "%.8f" and "%f" write them, as files always
// were: exact decimal ties (away from zero), the largest and smallest values,
// negative zero, infinities and NaN of either sign, and many ordinary values.
TEST(TouchstoneWrite, NumbersAsPrintfWritesThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The magnitude column has six decimals, so 0.0078125, which is exactly 2^-7, lies midway
    // between 0.007812 and 0.007813. Ties like this one are exact in binary and show which
    // rounding rule is in use.
    std::vector<cplx> values = {
        cplx(0.0078125, 0.0), cplx(0.0234375, 0.0), cplx(-0.0078125, -0.0), cplx(0.0, -0.0),
        cplx(1.5e-7, 0.0), cplx(4.9999995e-7, 0.0), cplx(1e300, 0.0), cplx(-1.7976931348623157e308, 0.0),
        cplx(4.9e-324, 4.9e-324), cplx(inf, 0.0), cplx(0.0, -inf), cplx(nan, 0.0), cplx(-nan, 1.0),
        cplx(999999.9999995, 0.0), cplx(0.9999995, 0.0), cplx(-1e-9, 0.0), cplx(-0.5, -1e-300), cplx(0.5, 0.0),
    };
    // Frequencies with ties at the eighth decimal of a GHz, and extreme ones.
    std::vector<double> freqs = {1.953125e6, 5.859375e6, -1.953125e6, 0.0, -0.0, 1e300, 4.9e-324, inf, -inf, nan,
                                 123456789.0125, 40e9, 1e3, 2.5e-3, 7.8125e6};
    // The fixed seed gives the same values on each run with the same standard library, so a
    // failing line can be found again.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mag(0.0, 2.0);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    for (int i = 0; i < 2000; ++i) {
        // Magnitudes spread over some 24 decades. Angles go up to 8 radians, past a full turn, and
        // std::arg() folds them back into its range when the expected text is made.
        values.push_back(std::polar(mag(rng) * std::pow(10.0, exponent(rng)), mag(rng) * 4.0));
        freqs.push_back(std::pow(10.0, exponent(rng) + 6.0));
    }
    // The lists start with 18 values and 15 frequencies. The writer refuses unequal counts, so the
    // last three points get 1 GHz.
    freqs.resize(values.size(), 1e9);

    SParameters data;
    // All four vectors get the full size because a one-port write checks them all; only S11 is
    // filled and written.
    data.Resize(int(values.size()));
    QString expected = "!Kelvane\n# GHz S MA R 50\n";
    for (int i = 0; i < int(values.size()); ++i) {
        data.S11[i] = values[size_t(i)];
        expected += QString::asprintf("%.8f %f %f\n", freqs[size_t(i)] / 1e9, std::abs(values[size_t(i)]),
                                      std::arg(values[size_t(i)]) * 180.0 / kPi);
    }
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath("numbers.s1p");
    ASSERT_TRUE(StoreSNPFile(path, QVector<double>(freqs.begin(), freqs.end()), data, true, 0, error));
    const QStringList want = expected.split('\n');
    const QStringList got = WithoutDate(ReadAll(path));
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i].toStdString(), want[i].toStdString()) << "line " << i;
}

TEST(TouchstoneWrite, SameTextUnderADecimalCommaLocale)
{
    QTemporaryDir dir;
    QString error;
    const VNAStimulus stim = Stimulus(1e9, 1.5e9, 3);
    const QString path = dir.filePath("comma.s2p");

    // setlocale() returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale changes. The default QLocale is kept in the same way, by a copy
    // made now.
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    const QLocale oldDefault;
    // The name of the locale differs between systems, so both spellings are tried. If neither is
    // installed the test still runs with Qt's default locale changed.
    const bool haveGerman = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE.utf8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const bool written = StoreSNPFile(path, stim, SmallTwoPort(), false, 0, error);
    QVector<double> freqs;
    SParameters data;
    const bool read = LoadS2PFile(Fixture("ma_ghz.s2p"), false, freqs, data, error);

    // Both locales are process-wide. They are restored before the first assertion, because a
    // failing ASSERT returns at once and would leave later tests running under German settings.
    QLocale::setDefault(oldDefault);
    std::setlocale(LC_ALL, oldLocale.c_str());

    if (!haveGerman)
        std::printf("note: de_DE locale not installed, only Qt's default locale changed\n");
    ASSERT_TRUE(written);
    EXPECT_EQ(WithoutDate(ReadAll(path)).join('\n'), QString(kTwoPortText));
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(freqs, QVector<double>({1e9, 2e9, 3e9}));
    EXPECT_NEAR(std::abs(data.S11[0] - kS11), 0.0, 1e-12);
}

TEST(TouchstoneWrite, RefusedWritesLeaveNoFileAndKeepAnOldOne)
{
    QTemporaryDir dir;
    const VNAStimulus stim = Stimulus(1e9, 2e9, 2);
    SParameters uneven = SmallTwoPort();
    // S12 now has one point while the other three vectors have two.
    uneven.S12.removeLast();

    QString error;
    const QString fresh = dir.filePath("fresh.s2p");
    EXPECT_FALSE(StoreSNPFile(fresh, stim, uneven, false, 0, error));
    EXPECT_EQ(error, QString("Invalid S-Parameter data size."));
    EXPECT_FALSE(QFileInfo::exists(fresh));

    // A one-port write checks all four vectors too.
    error.clear();
    EXPECT_FALSE(StoreSNPFile(fresh, stim, uneven, true, 0, error));
    EXPECT_EQ(error, QString("Invalid S-Parameter data size."));
    EXPECT_FALSE(QFileInfo::exists(fresh));

    const QString old = dir.filePath("old.s2p");
    ASSERT_TRUE(StoreSNPFile(old, stim, SmallTwoPort(), false, 0, error));
    const QString before = ReadAll(old);
    // The size check has to come before the target is replaced; otherwise a refused write would
    // cost the user the earlier file.
    EXPECT_FALSE(StoreSNPFile(old, stim, uneven, false, 0, error));
    EXPECT_EQ(ReadAll(old), before);

    error.clear();
    // Neither folder exists, and the writer is expected to report that instead of creating them.
    const QString noFolder = dir.filePath("missing/sub/x.s2p");
    EXPECT_FALSE(StoreSNPFile(noFolder, stim, SmallTwoPort(), false, 0, error));
    EXPECT_EQ(error, QString("Unable to open selected file."));
    EXPECT_FALSE(QFileInfo::exists(noFolder));
}

TEST(TouchstoneWrite, FrequencyListFormWritesEachPointAtItsOwnFrequency)
{
    QTemporaryDir dir;
    QString error;
    // Uneven: a grid between the end points would put the second point at 2 GHz.
    const QString uneven = dir.filePath("uneven.s2p");
    // The second frequency is 1200000100 Hz, which at eight decimals of a GHz reads 1.20000010;
    // the last 100 Hz show that it is not rounded to a coarser step.
    ASSERT_TRUE(StoreSNPFile(uneven, QVector<double>{1e9, 1.0000001e9 + 0.2e9}, SmallTwoPort(), false, 0, error));
    QStringList lines = WithoutDate(ReadAll(uneven));
    // Two header lines, two points and the empty element after the last newline.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[2].startsWith("1.00000000 1.000000 0.000000 ")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("1.20000010 0.000000 0.000000 ")) << lines[3].toStdString();

    // The frequencies of an even grid give the stimulus writer's file.
    const QString even = dir.filePath("even.s2p");
    ASSERT_TRUE(StoreSNPFile(even, QVector<double>{1e9, 1.25e9}, SmallTwoPort(), false, 0, error));
    EXPECT_EQ(WithoutDate(ReadAll(even)).join('\n'), QString(kTwoPortText));

    // One frequency per point, or nothing is written.
    for (const QVector<double>& freqs : {QVector<double>{1e9}, QVector<double>{1e9, 2e9, 3e9}}) {
        const QString path = dir.filePath("count.s2p");
        EXPECT_FALSE(StoreSNPFile(path, freqs, SmallTwoPort(), false, 0, error));
        EXPECT_EQ(error, QString("Invalid S-Parameter data size."));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(TouchstoneWrite, TwoPortRoundTrip)
{
    QTemporaryDir dir;
    // 201 points over 39.96 GHz, a step of 199.8 MHz.
    const VNAStimulus stim = Stimulus(40e6, 40e9, 201);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mag(0.0, 2.0);
    std::uniform_real_distribution<double> ang(-kPi, kPi);
    SParameters data;
    for (auto* v : {&data.S11, &data.S21, &data.S12, &data.S22})
        for (int i = 0; i < stim.SweepPoints; ++i)
            v->append(std::polar(mag(rng), ang(rng)));

    QString error;
    const QString path = dir.filePath("round.s2p");
    ASSERT_TRUE(StoreSNPFile(path, stim, data, false, 0, error));
    QVector<double> freqs;
    SParameters back;
    // Starts with the wrong answer, so the check below fails if the reader does not set it.
    bool onePort = true;
    ASSERT_TRUE(LoadS2PFile(path, false, freqs, back, onePort, error)) << error.toStdString();
    EXPECT_FALSE(onePort);
    ASSERT_EQ(freqs.size(), stim.SweepPoints);
    ASSERT_EQ(back.S22.size(), stim.SweepPoints);
    const QVector<double> grid = stim.GetFreqVector();
    for (int i = 0; i < freqs.size(); ++i) {
        // Eight decimals of a GHz resolve 10 Hz, so a written frequency is at most about 5 Hz off,
        // well within this bound.
        EXPECT_NEAR(freqs[i], grid[i], 10.0);
        const cplx* a[4] = {&data.S11[i], &data.S21[i], &data.S12[i], &data.S22[i]};
        const cplx* b[4] = {&back.S11[i], &back.S21[i], &back.S12[i], &back.S22[i]};
        for (int p = 0; p < 4; ++p) {
            // Rounding to six decimals moves a magnitude by up to 5e-7; the small surplus covers
            // the arithmetic of converting to polar form and back.
            EXPECT_NEAR(std::abs(*b[p]), std::abs(*a[p]), 5.1e-7);
            // remainder() folds the difference into -pi to pi. Without it, an angle near +180
            // degrees that came back near -180 would look a full turn wrong.
            double dAngle = std::remainder(std::arg(*b[p]) - std::arg(*a[p]), 2 * kPi) * 180 / kPi;
            // Tiny magnitudes are left out because a magnitude below 5e-7 is written as 0.000000
            // and its angle is lost on reading.
            if (std::abs(*a[p]) > 1e-6) {
                EXPECT_NEAR(dAngle, 0.0, 5.1e-7) << i << " " << p;
            }
        }
    }
}

TEST(TouchstoneRead, AcceptedFiles)
{
    struct Case {
        const char* file;
        bool onePort;
        QVector<double> freqs;
    };
    const QVector<double> f123 = {1e9, 2e9, 3e9};
    // The extension decides between one and two ports in either case of letters. The spacing check
    // tolerates small deviations: 3.0005 GHz lies 0.5 MHz off an even grid of 1, 2 and 3 GHz and
    // is accepted. One or two points pass whatever their distance.
    const Case cases[] = {
        {"ma_ghz.s2p", false, f123},
        {"db_hz_lower.s2p", false, f123},
        {"db_hz_upper.s2p", false, f123},
        {"ri_mhz.s2p", false, f123},
        {"ma_khz_mixed_case.s2p", false, f123},
        {"no_option_line.s2p", false, f123},
        {"second_option_line.s2p", false, f123},
        {"joined_mark.s2p", false, f123}, // "#Hz" is the mark: the unit stays GHz
        {"comments_between_data.s2p", false, f123},
        {"tabs_and_runs.s2p", false, f123},
        {"unicode_blanks_signs.s2p", false, f123},
        {"utf8_separators_bom.s2p", false, f123}, // three-byte spaces, U+2212 minus, a byte order mark
        {"crlf.s2p", false, f123},
        {"one_port.s1p", true, f123},
        {"UPPER_CASE.S1P", true, f123},
        {"one_point.s2p", false, {1e9}},
        {"two_points.s2p", false, {1e9, 7e9}},
        {"spacing_within_1mhz.s2p", false, {1e9, 2e9, 3.0005e9}},
    };
    for (const Case& c : cases) {
        QVector<double> freqs;
        SParameters data;
        // Both outputs start from something a correct call must change or keep: the port flag from
        // the wrong value, the error from a text that a successful load leaves alone.
        bool onePort = !c.onePort;
        QString error = "untouched";
        ASSERT_TRUE(LoadS2PFile(Fixture(c.file), false, freqs, data, onePort, error))
            << c.file << ": " << error.toStdString();
        EXPECT_EQ(error, QString("untouched")) << c.file;
        EXPECT_EQ(onePort, c.onePort) << c.file;
        ASSERT_EQ(freqs.size(), c.freqs.size()) << c.file;
        for (int i = 0; i < freqs.size(); ++i)
            EXPECT_DOUBLE_EQ(freqs[i], c.freqs[i]) << c.file;
        ASSERT_EQ(data.S11.size(), freqs.size()) << c.file;
        // Equal lengths of all four vectors are needed before the loop may index them by the size
        // of one.
        ASSERT_TRUE(data.ValidSize()) << c.file;
        for (int i = 0; i < data.Size(); ++i) {
            // The fixtures express the same values in different formats and units, with limited
            // decimals, so the result is compared by distance and not for equality.
            EXPECT_NEAR(std::abs(data.S11[i] - kS11), 0.0, 1e-9) << c.file;
            if (c.onePort) {
                // A one-port file has no such columns; the reader fills them with exact zeros so
                // that the vectors stay equally long.
                EXPECT_EQ(data.S21[i], cplx(0.0));
                EXPECT_EQ(data.S12[i], cplx(0.0));
                EXPECT_EQ(data.S22[i], cplx(0.0));
            } else {
                EXPECT_NEAR(std::abs(data.S21[i] - kS21), 0.0, 1e-9) << c.file;
                EXPECT_NEAR(std::abs(data.S12[i] - kS12), 0.0, 1e-9) << c.file;
                EXPECT_NEAR(std::abs(data.S22[i] - kS22), 0.0, 1e-9) << c.file;
            }
        }
    }
}

TEST(TouchstoneRead, Failures)
{
    struct Case {
        const char* file;
        const char* error;
    };
    // Once data have begun, a line starting with "#" is no longer an option line but is read as
    // data, hence the complaint about the number of points in option_line_in_data.s2p.
    const Case cases[] = {
        {"param_y.s2p", "Unsupported network parameter, must be S."},
        {"resistance_missing.s2p", "Expected resistance parameter, none found"},
        {"resistance_text.s2p", "Unable to parse reference resistance"},
        {"option_invalid.s2p", "Invalid value on the option line."},
        {"comments_only.s2p", "Unexpected end of file before data"},
        {"empty.s2p", "Unexpected end of file before data"},
        {"eight_fields.s2p", "Invalid number of points on line"},
        {"nine_fields.s1p", "Invalid number of points on line"},
        {"ma_ghz.s2p.s1p", "Unable to open file."},
        {"option_line_in_data.s2p", "Invalid number of points on line"},
        {"comment_after_data.s2p", "Invalid number of points on line"},
        {"bad_value.s2p", "Unable to parse data value"},
        {"grouped_value.s2p", "Unable to parse data value"},
        {"bad_frequency.s2p", "Unable to parse data value"},
        {"bad_frequency.s1p", "Unable to parse data value"},
        // Not white space: an overlong form of U+00A0, a broken sequence, a
        // byte order mark inside a line.
        {"overlong_space.s2p", "Invalid number of points on line"},
        {"broken_sequence.s2p", "Unable to parse data value"},
        {"bom_in_field.s2p", "Unable to parse data value"},
        {"nonlinear.s2p", "Cannot load file, only linear frequency spacing is supported."},
        {"spacing_beyond_1mhz.s2p", "Cannot load file, only linear frequency spacing is supported."},
    };
    for (const Case& c : cases) {
        // Allowing uneven spacing must rescue only the files refused for their spacing; the others
        // have to fail with the same message either way.
        for (bool allowNonLinear : {false, true}) {
            const bool spacing = QString(c.error).startsWith("Cannot load file");
            QVector<double> freqs;
            SParameters data;
            QString error;
            const bool ok = LoadS2PFile(Fixture(c.file), allowNonLinear, freqs, data, error);
            if (spacing && allowNonLinear) {
                EXPECT_TRUE(ok) << c.file << ": " << error.toStdString();
            } else {
                EXPECT_FALSE(ok) << c.file;
                EXPECT_EQ(error.toStdString(), std::string(c.error)) << c.file;
            }
        }
    }
}

TEST(TouchstoneRead, AppendsToWhatTheVectorsHold)
{
    // The held 0 Hz continues the fixture's 1, 2 and 3 GHz downwards at the same step, so the
    // strict load below still sees an even grid.
    QVector<double> freqs = {0.0};
    SParameters data;
    data.S11 = {cplx(7)};
    data.S21 = {cplx(7)};
    data.S12 = {cplx(7)};
    data.S22 = {cplx(7)};
    QString error;
    ASSERT_TRUE(LoadS2PFile(Fixture("one_port.s1p"), false, freqs, data, error)) << error.toStdString();
    EXPECT_EQ(freqs, QVector<double>({0.0, 1e9, 2e9, 3e9}));
    ASSERT_EQ(data.S22.size(), 4);
    EXPECT_EQ(data.S11[0], cplx(7));
    EXPECT_EQ(data.S22[0], cplx(7));
    EXPECT_EQ(data.S22[3], cplx(0));

    // The spacing check covers everything the frequency list then holds.
    QVector<double> offset = {0.5e9};
    SParameters more;
    more.S11 = more.S21 = more.S12 = more.S22 = {cplx(1)};
    // The list becomes 0.5, 1, 2 and 3 GHz: the fixture is even by itself, but the first step is
    // half of the others.
    EXPECT_FALSE(LoadS2PFile(Fixture("ma_ghz.s2p"), false, offset, more, error));
    EXPECT_EQ(error, QString("Cannot load file, only linear frequency spacing is supported."));
    // A refused load may already have appended its points, so the list is set back; the expected
    // size of 4 is the held frequency plus the three read.
    offset = {0.5e9};
    EXPECT_TRUE(LoadS2PFile(Fixture("ma_ghz.s2p"), true, offset, more, error));
    EXPECT_EQ(offset.size(), 4);
}

// Every field of a data line is read as the C locale's QLocale conversion of
// its text reads it (group separators refused), whatever the user's locale.
class TouchstoneNumbers : public NumberLocaleTest {};

TEST_P(TouchstoneNumbers, FieldsReadAsTheCLocaleReadsThem)
{
    QLocale oracleLocale = QLocale::c();
    // Group separators have to be refused here, or "1,000" could pass as one thousand in the
    // reference but not in the reader.
    oracleLocale.setNumberOptions(QLocale::RejectGroupSeparator);
    // Long enough to leave the double range by position alone: "0.", the zeros and a 1 make
    // 1e-401, which is refused, whereas 1 followed by the zeros and "e-400" is exactly 1.
    const std::string longZeros(400, '0');
    const std::string texts[] = {
        // signs, points, exponents
        "0", "-0", "+7", "\u2212" "2.5", "1.", ".5", "-.5", "+.5", "1.e5", "00012", "1E-5", "1e+05",
        "1e\u2212" "3", "2.5E\u2212" "1", "1e0005", "-0.0e-5",
        // not numbers
        "", ".", "+", "-", "e5", ".e5", "1e", "1e+", "1.5e+", "+-1", "--1", "+\u2212" "1", "\u2212\u2212" "1",
        "1e+\u2212" "5", "1e5.0", "1.2.3", "1.-5", "1,5", "1,000", "1'000", "0x10", "1d5", "1f", "1_0",
        "\uFF11", "\u0661", "1\uFEFF" "0", "\u2013" "1",
        // inf and nan words
        "inf", "-inf", "+inf", "\u2212inf", "INF", "iNf", "nan", "NaN", "-nan", "+nan", "infinity", "info", "in",
        // the edges of the double range
        "1.7976931348623157e308", "1.7976931348623159e308", "1e400", "-1e400", "4.9e-324", "2.5e-324",
        "2.4e-324", "1e-400", "0e999999", "1e99999999999999999999", "0e-99999999999999999999",
        // digits beyond what a 64-bit integer holds, and the rounding of ties
        "123456789012345678901234567890", "0." + longZeros + "1", "1" + longZeros + "e-400",
        "9007199254740993", "9007199254740993.0000000000000000000001", "0.1000000000000000055511151231257827",
        // either side of the short conversion: 2^53, powers of ten to 1e22, 19 and 20 digits
        "9007199254740992", "9007199254740994", "1e22", "1e23", "1e-22", "1e-23", "0.0000000000000000000001",
        "12345.6789e18", "1234567890123456789", "12345678901234567890", "0.1234567890123456789e-3",
        "-12.345678901234e-5", "7e0000", "7e00000",
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("field.s1p");
    for (const std::string& text : texts) {
        // Names the text under test in each failure message of this round.
        SCOPED_TRACE(text);
        bool expectOk = false;
        const double expected = oracleLocale.toDouble(QString::fromStdString(text), &expectOk);

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text becomes the real part of S11 at 1 Hz. With RI the reader stores it without any
        // conversion, so the parsed double can be compared exactly.
        f.write(QByteArray("# Hz S RI\n1 ") + QByteArray::fromStdString(text) + " 0\n");
        // Closing flushes the buffered text to disk before the reader opens the same path.
        f.close();
        QVector<double> freqs;
        SParameters data;
        QString error;
        const bool ok = LoadS2PFile(path, true, freqs, data, error);
        ASSERT_EQ(ok, expectOk) << error.toStdString();
        if (!ok) {
            // An empty text leaves a field too few.
            EXPECT_EQ(error, text.empty() ? QString("Invalid number of points on line")
                                          : QString("Unable to parse data value"));
            continue;
        }
        const double value = data.S11[0].real();
        // NaN compares unequal to everything, itself included, so it needs its own check.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, expected);
            // 0.0 and -0.0 compare equal; only the sign bit shows that "-0" and "-0.0e-5" kept
            // their minus.
            EXPECT_EQ(std::signbit(value), std::signbit(expected));
        }
    }
}

TB_INSTANTIATE_NUMBER_LOCALES(TouchstoneNumbers);

namespace {

// Compares the stored bytes: unlike ==, this tells -0.0 from 0.0 and accepts a NaN that has the
// same bits on both sides. The sizes are compared first so that memcmp stays within both vectors.
// T must be a plain type without padding, as double and its complex pair are.
template <typename T>
bool SameBits(const QVector<T>& a, const QVector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), sizeof(T) * size_t(a.size())) == 0;
}

} // namespace

// Every fuzzing seed and every reader fixture, read as a one-port and as a
// two-port file, with and without the spacing check: the reader gives what
// the reader before its speed work gave, to the bit, failures and their
// messages included.
TEST(TouchstoneRead, ReplayAgreesWithTheEarlierReader)
{
    QStringList files;
    for (const QString& folder : {testenv::DataDir() + "/../fuzz/corpus/touchstone_read", testenv::DataDir() + "/touchstone"}) {
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
            files << info.absoluteFilePath();
    }
    // A folder that does not exist lists no files, so without a minimum a wrong path would let the
    // test pass with nothing compared.
    ASSERT_GT(files.size(), 100);
    QTemporaryDir dir;
    int accepted = 0;
    for (const QString& file : files) {
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray bytes = in.readAll();
        // The same bytes are stored under two names because the extension alone tells the reader
        // how many columns to expect. A two-port file read as one-port thus also exercises the
        // refusals.
        for (const char* name : {"replay.s1p", "replay.s2p"}) {
            const QString path = dir.filePath(name);
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
            out.close();
            for (bool allowNonLinear : {false, true}) {
                QVector<double> f, oracleF;
                SParameters s, oracleS;
                bool onePort = false, oracleOnePort = false;
                QString error, oracleError;
                const bool ok = LoadS2PFile(path, allowNonLinear, f, s, onePort, error);
                const bool oracleOk =
                    touchstone_oracle::LoadS2PFile(path, allowNonLinear, oracleF, oracleS, oracleOnePort, oracleError);
                const std::string what = file.toStdString() + " as " + name;
                // Stops the test on disagreement, as the vectors of a load that only one reader
                // accepted cannot be compared sensibly.
                ASSERT_EQ(ok, oracleOk) << what;
                EXPECT_EQ(error, oracleError) << what;
                EXPECT_EQ(onePort, oracleOnePort) << what;
                // After a refusal only the message and the port flag have to agree; what either
                // reader had appended by then is not compared.
                if (!ok)
                    continue;
                ++accepted;
                EXPECT_TRUE(SameBits(f, oracleF)) << what;
                EXPECT_TRUE(SameBits(s.S11, oracleS.S11) && SameBits(s.S21, oracleS.S21) &&
                            SameBits(s.S12, oracleS.S12) && SameBits(s.S22, oracleS.S22))
                    << what;
            }
        }
    }
    // accepted counts loads, up to four for each file. The minimum makes sure that the bitwise
    // comparison really ran and that agreement does not rest on refusals alone.
    EXPECT_GT(accepted, 50);
}
