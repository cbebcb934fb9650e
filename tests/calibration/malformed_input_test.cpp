/*
 * Builds crafted INI texts, writes them to temporary files and reads them back through
 * ApplicationSettings into a calibration, a kit or a standard map. A table of cases drives one
 * parameterized test, which compares the success flag, the error text and the resulting lists;
 * separate tests cover raw bytes, a kit file and sections that cannot be parsed. Small helpers
 * generate the valid rest of each file, so that the crafted lines decide the outcome. The tests
 * also read a marker key or the current group after a load, because a reader that leaves a
 * settings group open would misdirect later reads through the same object.
 */
#include <gtest/gtest.h>

#include <functional>

#include "application_settings.h"
#include "cal_test_util.h"
#include "vna_calibration.h"

// Crafted calibration and kit files (as other users or remote control may
// hand them over): each reads with a defined result, within bounds.

namespace {

using namespace caltest;

// Joins line(0) to line(n - 1). The index passed is zero-based, so callers add one where the file
// numbers its elements from 1.
QByteArray Repeat(int n, const std::function<QByteArray(int)>& line)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += line(i);
    return out;
}

// Writes the keys of one mapping element but not the size key, which the caller adds.
// MapElement(p, 0, 9) gives p\Mapping\1\Std=9, Priority=0, StartFreq=0 and StopFreq=1e12: i is
// zero-based, while Qt numbers array elements in the file from 1.
QByteArray MapElement(const QByteArray& prefix, int i, int std)
{
    const QByteArray e = prefix + "\\Mapping\\" + QByteArray::number(i + 1) + "\\";
    return e + "Std=" + QByteArray::number(std) + "\n" + e + "Priority=" + QByteArray::number(i) + "\n" + e
           + "StartFreq=" + QByteArray::number(i) + "\n" + e + "StopFreq=1e12\n";
}

// Complete one-entry maps StdMap0 to StdMap6 but the one to be crafted, so
// that only the crafted part can fail.
QByteArray SevenMaps(int skip = -1)
{
    // The default skip of -1 matches no index, so StdMap0 to StdMap6 are all written. SevenMaps(3)
    // leaves out StdMap3, and the case then has to supply that map itself.
    return Repeat(7, [skip](int i) {
        if (i == skip)
            return QByteArray();
        // The map number and the standard ID differ by one: StdMap0 gets Std=1 and StdMap6 gets
        // Std=7.
        const QByteArray p = "MeasuredStandards\\StdMap" + QByteArray::number(i);
        return MapElement(p, 0, i + 1) + p + "\\Mapping\\size=1\n";
    });
}

// One crafted file with its expected outcome. A case that expects success still needs an error
// text, the empty one, since the text is compared either way.
struct CalCase {
    const char* what;
    QByteArray body;  // lines of the [Calibration] section
    bool ok;
    const char* error;
    // Looks at the loaded calibration after the common checks; nullptr where the flag and the
    // error text say enough.
    std::function<void(const VNACalibration&)> check;
};

// GoogleTest finds this function by argument lookup and prints the case name when a test fails;
// without it the parameter would appear as raw bytes.
void PrintTo(const CalCase& c, std::ostream* os) { *os << c.what; }

class CraftedCalFile : public ::testing::TestWithParam<CalCase> {};

TEST_P(CraftedCalFile, ReadsWithADefinedResult)
{
    const CalCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("crafted.vnacal");
    {
        // The file object lives in its own block, so it is flushed and closed before
        // ApplicationSettings opens the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Keys under [General] belong to no group in Qt's INI format, so Marker can be read by its
        // bare name as long as no group is open.
        f.write("[General]\nMarker=5\n\n[Calibration]\n" + c.body);
    }
    VNACalibration cal;
    // Starts as the opposite of the expected flag, so a Load that returns without setting it fails
    // the test.
    bool ok = !c.ok;
    QString error;
    ApplicationSettings s(path);
    cal.Load(s, ok, error);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(cal.CorrectionsLoaded(), c.ok);
    EXPECT_EQ(error, QString::fromLatin1(c.error));
    // Reads the top-level key after both good and failed loads. With a group still open the name
    // would resolve inside that group and give 0 instead of 5.
    EXPECT_EQ(s.Load("Marker").toInt(), 5) << "groups left open";
    if (c.check)
        c.check(cal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CraftedCalFile,
    ::testing::Values(
        CalCase{"huge standards size",
                "CalKit\\Standards\\size=2000000000\nCalKit\\Standards\\1\\ID=3\nCalKit\\Standards\\1500\\ID=4\n"
                    + SevenMaps(),
                true, "",
                [](const VNACalibration& cal) {
                    // The claimed size is two billion, but the list stops at MaxStandards. Element
                    // 1500 is present to make the list reach the bound, and the gap after element
                    // 1 is filled with default standards, hence ID 0 at index 1.
                    ASSERT_EQ(cal.kit.standards.size(), VNACalKit::MaxStandards);
                    EXPECT_EQ(cal.kit.standards[0].ID, 3);
                    EXPECT_EQ(cal.kit.standards[1].ID, 0);
                }},
        CalCase{"standards size beyond the elements present",
                "CalKit\\Standards\\size=2000000000\nCalKit\\Standards\\2\\ID=3\n" + SevenMaps(), true, "",
                [](const VNACalibration& cal) {
                    // The highest element present decides the length, not the claimed size.
                    // Element 2 exists, so there are two entries, and the absent element 1 reads
                    // as a default standard with ID 0.
                    ASSERT_EQ(cal.kit.standards.size(), 2);
                    EXPECT_EQ(cal.kit.standards[0].ID, 0);
                    EXPECT_EQ(cal.kit.standards[1].ID, 3);
                }},
        CalCase{"negative standards size", "CalKit\\Standards\\size=-5\nCalKit\\Standards\\1\\ID=3\n" + SevenMaps(),
                true, "", [](const VNACalibration& cal) { EXPECT_TRUE(cal.kit.standards.isEmpty()); }},
        CalCase{"huge class list size",
                "CalKit\\KitClasses\\SOLT\\Open\\size=2000000000\nCalKit\\KitClasses\\SOLT\\Open\\1\\0=7\n"
                    + SevenMaps(),
                true, "",
                [](const VNACalibration& cal) {
                    const QList<int>& open = cal.kit.classes[CalClassOpen];
                    ASSERT_FALSE(open.isEmpty());
                    // The exact length is left open here: between one entry and the bound is
                    // accepted, as long as the element that is present comes first.
                    EXPECT_LE(open.size(), VNACalKit::MaxClassListSize);
                    EXPECT_EQ(open[0], 7);
                }},
        CalCase{"class list longer than the bound",
                "CalKit\\KitClasses\\SOLT\\Load\\size=1500\n"
                    + Repeat(1500,
                             [](int i) {
                                 // Each element of a class list keeps its value under a key equal
                                 // to its zero-based position: the first line ends in 1\0=1, the
                                 // last in 1500\1499=1500. Each value is thus its own one-based
                                 // position.
                                 return "CalKit\\KitClasses\\SOLT\\Load\\" + QByteArray::number(i + 1) + "\\"
                                        + QByteArray::number(i) + "=" + QByteArray::number(i + 1) + "\n";
                             })
                    + SevenMaps(),
                true, "",
                [](const VNACalibration& cal) {
                    const QList<int>& load = cal.kit.classes[CalClassLoad];
                    ASSERT_EQ(load.size(), VNACalKit::MaxClassListSize);
                    EXPECT_EQ(load.first(), 1);
                    // As the values count up from 1, the last one kept equals the bound exactly
                    // when the list was cut at its end and no element was lost or shifted.
                    EXPECT_EQ(load.last(), VNACalKit::MaxClassListSize);
                }},
        CalCase{"huge mapping size with one element",
                SevenMaps(3) + MapElement("MeasuredStandards\\StdMap3", 0, 9)
                    + "MeasuredStandards\\StdMap3\\Mapping\\size=2000000000\n", true, "",
                [](const VNACalibration& cal) { EXPECT_EQ(cal.StdMap[3].entries.size(), 1); }},
        CalCase{"more mapping elements than the bound",
                SevenMaps(2) + "MeasuredStandards\\StdMap2\\Mapping\\size=12000\n"
                    + Repeat(12000, [](int i) { return MapElement("MeasuredStandards\\StdMap2", i, i); }),
                true, "",
                [](const VNACalibration& cal) {
                    // Of 12000 complete elements the first MaxEntries are kept. Standard IDs run
                    // from 0 here, so the last one kept is MaxEntries - 1.
                    ASSERT_EQ(cal.StdMap[2].entries.size(), VNACalStdMapper::MaxEntries);
                    EXPECT_EQ(cal.StdMap[2].entries.last().Std, VNACalStdMapper::MaxEntries - 1);
                }},
        CalCase{"negative mapping size",
                SevenMaps(5) + MapElement("MeasuredStandards\\StdMap5", 0, 9)
                    + "MeasuredStandards\\StdMap5\\Mapping\\size=-1\n", false,
                "Unable to find standard ID mapping",
                [](const VNACalibration& cal) { EXPECT_TRUE(cal.StdMap[5].entries.isEmpty()); }},
        CalCase{"mapping element lacking a key",
                SevenMaps(4) + MapElement("MeasuredStandards\\StdMap4", 0, 9)
                    + "MeasuredStandards\\StdMap4\\Mapping\\2\\Std=8\nMeasuredStandards\\StdMap4\\Mapping\\2\\StartFreq=0\n"
                      "MeasuredStandards\\StdMap4\\Mapping\\2\\Priority=1\nMeasuredStandards\\StdMap4\\Mapping\\size=2\n",
                true, "",
                [](const VNACalibration& cal) {
                    // Element 2 has no StopFreq and is dropped, while the complete element 1
                    // stays. The load still succeeds, because the map is left with an entry.
                    ASSERT_EQ(cal.StdMap[4].entries.size(), 1);
                    EXPECT_EQ(cal.StdMap[4].entries[0].Std, 9);
                }},
        CalCase{"non-numeric values",
                "Version=1\nCalType=x\nTemp=warm\nSerialNumber=12abc\nCalPort=one\nDateOfCal=yesterday\n"
                "Stimulus\\SweepPoints=many\n"
                    + SevenMaps(),
                true, "",
                [](const VNACalibration& cal) {
                    // Text where a number belongs falls back to a defined value and does not fail
                    // the load. The version is the exception, as the next case shows, so this file
                    // carries a valid one.
                    EXPECT_EQ(cal.CalType, VNACalTypeSOLT);
                    EXPECT_EQ(cal.Temp, 0.0);
                    // Qt converts a string to a number as a whole or not at all: "12abc" gives 0,
                    // not 12.
                    EXPECT_EQ(cal.SerialNumber, 0);
                    EXPECT_EQ(cal.CalPort, 0);
                    EXPECT_TRUE(cal.DateOfCal.isNull());
                }},
        CalCase{"non-numeric version", "Version=one\n" + SevenMaps(), false, "Invalid calibration file version.",
                nullptr},
        CalCase{"five-byte blobs",
                "MeasuredStandards\\MS0=@ByteArray(abcde)\nMeasuredStandards\\MS1=@ByteArray(AAAABBBBC)\n"
                    + SevenMaps(),
                true, "",
                [](const VNACalibration& cal) {
                    // Blobs are read in whole elements and a remainder is dropped: the 5 bytes of
                    // MS0 hold none, the 9 bytes of MS1 hold one.
                    EXPECT_TRUE(cal.MS[0].isEmpty());
                    EXPECT_EQ(cal.MS[1].size(), 1);
                }},
        CalCase{"reflect-only data standard with a five-byte blob",
                "CalKit\\Standards\\size=1\nCalKit\\Standards\\1\\Type=4\nCalKit\\Standards\\1\\DataS11=@ByteArray(abcde)\n"
                "CalKit\\Standards\\1\\DataFreqs=@ByteArray(abc)\n"
                    + SevenMaps(),
                true, "",
                [](const VNACalibration& cal) {
                    // The standard itself is kept, but neither of its blobs is long enough for one
                    // element. The data lists stay empty and the standard reports that no data is
                    // loaded, while the calibration as a whole still loads.
                    ASSERT_EQ(cal.kit.standards.size(), 1);
                    const CalKitStandardInfo& s = cal.kit.standards[0];
                    EXPECT_TRUE(s.data.S11.isEmpty());
                    EXPECT_TRUE(s.data.S21.isEmpty());
                    EXPECT_TRUE(s.DataFreqs.isEmpty());
                    EXPECT_FALSE(s.IsDataLoaded());
                }},
        CalCase{"type -1", "CalType=-1\n" + SevenMaps(), false, "Invalid calibration type", nullptr},
        CalCase{"type 2147483647", "CalType=2147483647\n" + SevenMaps(), false, "Invalid calibration type", nullptr},
        CalCase{"kit of another version inside the calibration",
                "CalKit\\Version=2\nCalKit\\Description=Other\nCalKitName=X\n" + SevenMaps(), true, "",
                [](const VNACalibration& cal) {
                    // The embedded kit is not read, so its description is that of a fresh kit and
                    // not "Other". CalKitName lies outside the CalKit group and is still taken
                    // over.
                    EXPECT_EQ(cal.kit.Description, VNACalKit().Description);
                    EXPECT_EQ(cal.kit.name, QString("X"));
                }}));

TEST(CraftedFiles, BinaryGarbageReadsAsAFailedCalibration)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("garbage.vnacal");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes;
        // The bytes are the same on each run. As the factor is odd, the low byte passes through
        // all 256 values before it repeats, so 4096 bytes contain each value 16 times, line ends,
        // brackets and zero bytes included.
        for (int i = 0; i < 4096; ++i)
            bytes.append(static_cast<char>((i * 7919 + 13) & 0xff));
        f.write("[Calibration]\n" + bytes);
    }
    VNACalibration cal;
    // Set to true beforehand, so that the load has to clear it.
    bool ok = true;
    QString error;
    ApplicationSettings s(path);
    cal.Load(s, ok, error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(cal.CorrectionsLoaded());
    VNACalKit kit;
    kit.Load(s);  // any outcome, but no crash
}

TEST(CraftedFiles, KitFileWithHugeAndNegativeSizes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.kvk");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The standards size is the largest int, where adding one would overflow. The class list
        // has a negative size but one element present, which must not be picked up.
        f.write("[CalKit]\nStandards\\size=2147483647\nKitClasses\\SOLT\\Thru\\size=-3\n"
                "KitClasses\\SOLT\\Thru\\1\\0=4\n");
    }
    VNACalKit kit;
    // A list that is filled beforehand shows that a successful load replaces old content with the
    // empty list from the file.
    kit.classes[CalClassThru] = {1};
    ApplicationSettings s(path);
    ASSERT_TRUE(kit.Load(s));
    EXPECT_TRUE(kit.standards.isEmpty()); // no element is present
    EXPECT_TRUE(kit.classes[CalClassThru].isEmpty());
}

} // namespace

namespace {

// A crafted "@DateTime(...)" or "@Variant(...)" value (a list that claims a
// billion elements) leaves its INI section unreadable: the settings store
// keeps it from Qt. The readers report a failed read and leave their groups.
class UnparsableSection : public caltest::ScratchDir {};

TEST_F(UnparsableSection, CalibrationReadFailsCleanly)
{
    ApplicationSettings s(Fixture("cal_crafted_variant.ini"));
    // The read starts inside a group, so the test can tell whether a failed load returns to
    // exactly this group rather than to the top level.
    s.BeginGroup("Channel1");
    VNACalibration cal;
    // Marks the calibration as loaded beforehand; the failed read has to withdraw that, or old
    // corrections would pass for the new ones.
    cal.loaded = true;
    bool ok = true;
    QString error;
    cal.Load(s, ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, QString("Unable to read calibration file."));
    EXPECT_FALSE(cal.CorrectionsLoaded());
    EXPECT_EQ(s.settings.group(), QString("Channel1"));
    s.EndGroup();
    EXPECT_EQ(s.Load("Marker").toInt(), 5);

    VNACalibration quiet;
    s.BeginGroup("Channel1");
    // The overload without flag and error text shows its failure through CorrectionsLoaded alone.
    quiet.Load(s);
    s.EndGroup();
    EXPECT_FALSE(quiet.CorrectionsLoaded());
}

TEST_F(UnparsableSection, KitAndMapperReadsFailWithNothingChanged)
{
    ApplicationSettings s(Fixture("kit_crafted_variant.kvk"));
    VNACalKit kit;
    kit.Description = "Mine";
    kit.classes[CalClassOpen] = {3};
    // A failed kit read leaves the description and the class list set above untouched, so a caller
    // keeps its current kit.
    EXPECT_FALSE(kit.Load(s));
    EXPECT_EQ(kit.Description, QString("Mine"));
    EXPECT_EQ(kit.classes[CalClassOpen], (QList<int>{3}));
    EXPECT_TRUE(s.settings.group().isEmpty());

    VNACalStdMapper map;
    map.AddStd(1, 0, 1);
    EXPECT_FALSE(map.Load("StdMap0", s));
    // The map behaves differently from the kit: a failed read empties it, and the entry added
    // before is gone.
    EXPECT_TRUE(map.entries.isEmpty());
    EXPECT_TRUE(s.settings.group().isEmpty());
    EXPECT_EQ(s.Load("Marker").toInt(), 5);
}

} // namespace
