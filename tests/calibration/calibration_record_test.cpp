/*
 * Saves calibration records to settings files, reads them back and checks what survives, what is
 * dropped and what a failed read leaves behind. Helpers build complete two-port and one-port
 * records from ramps with different seeds, so that swapped vectors show up. Measured data is
 * compared after narrowing, because the file holds it in single precision. Computed error terms
 * are not expected back: a record that has just been read has none, whatever it held before. The
 * last tests need no file and cover the defaults and unloading.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QDateTime>
#include <QSettings>
#include <QStringList>

#include "application_settings.h"
#include "cal_test_util.h"
#include "vna_calibration.h"

namespace {

using namespace caltest;
using Entry = VNACalStdMapper::Entry;

// Length of every vector the helpers make and also the sweep points of the stimulus; the round
// trip test looks for this 11 as text in the file.
constexpr int kPoints = 11;

// Start, stop, centre and span agree with each other: 1 to 2 GHz has its centre at 1.5 GHz and a
// span of 1 GHz.
VNAStimulus CalStimulus()
{
    VNAStimulus s;
    s.StartFreq = 1e9;
    s.StopFreq = 2e9;
    s.CenterFreq = 1.5e9;
    s.Span = 1e9;
    s.SweepPoints = kPoints;
    s.IFBW = 1e3;
    s.AvgEnabled = true;
    s.AvgCount = 4;
    return s;
}

VNACalKit CalKit()
{
    VNACalKit kit;
    kit.name = "85052D";
    kit.Description = "Economy";
    kit.Connector = VNAConnector3_5mm;
    // IDs run from 1 while types and classes run from 0, so ID 1 is the short and ID 4 the thru,
    // and each of these classes lists just its own ID. The delay grows with the ID, which gives
    // the fourth standard 10.5 * 4 = 42.
    for (int id = 1; id <= 4; ++id) {
        CalKitStandardInfo s;
        s.ID = id;
        s.Type = static_cast<VNAStandard>(id - 1);
        s.Description = QString("std %1").arg(id);
        s.Delay = 10.5 * id;
        kit.standards.append(s);
        kit.classes[id - 1] = {id};
    }
    return kit;
}

// Gives a record error terms and sets both flags by hand, so that a test can tell terms that were
// cleared from terms that were never there.
void FillTerms(VNACalibration& cal)
{
    for (auto& v : cal.OnePortErrTerms)
        v = Ramp(kPoints, 9.0);
    for (int i = 0; i < VNACalibration::ErrTermCount; ++i) {
        cal.ErrTerms[i] = Ramp(kPoints, 10.0 + i);
        cal.ErrTermsHDR[i] = Ramp(kPoints, 30.0 + i);
    }
    cal.valid = true;
    cal.interpolating = true;
}

VNACalibration SOLTRecord()
{
    VNACalibration cal;
    cal.SetStimulus(CalStimulus());
    cal.SetCalType(VNACalTypeSOLT, 0);
    cal.SetUCalPort(1);
    cal.SetCalKit(CalKit());
    // The extra -0.05 keeps the two sets apart at i = 0, where both seeds would otherwise be zero.
    for (int i = 0; i < VNACalibration::TwoPortStandards; ++i) {
        cal.MS[i] = Ramp(kPoints, 0.1 * i);
        cal.MS_HDR[i] = Ramp(kPoints, -0.1 * i - 0.05);
    }
    // Each map gets two entries that overlap between about 1.4 and 1.5 GHz, with IDs that exist in
    // the kit. Adding i to the start frequency makes every map different: map 6 holds standard 3
    // from 0 and standard 2 from 1400000006 Hz. A map read back into the wrong slot therefore
    // fails the comparison.
    for (int i = 0; i < VNACalibration::TwoPortMaps; ++i) {
        cal.StdMap[i].AddStd(i % 4 + 1, 0, 1.5e9);
        cal.StdMap[i].AddStd(i % 3 + 2, 1.4e9 + i, 999e9);
    }
    cal.SwitchTermsFwd = Ramp(kPoints, 0.7);
    cal.SwitchTermsRev = Ramp(kPoints, 0.71);
    cal.GammaFwd = Ramp(kPoints, 0.72);
    cal.GammaRev = Ramp(kPoints, 0.73);
    // The 250 ms are deliberate in effect: the round trip compares the whole date, so a format
    // that stops at seconds would fail.
    cal.DateOfCal = QDateTime(QDate(2024, 5, 17), QTime(13, 45, 12, 250), Qt::UTC);
    cal.Temp = 41.25;
    cal.SerialNumber = 20123456;
    cal.loaded = true;
    FillTerms(cal);
    return cal;
}

// The one-port counterpart, without error terms. Step i uses standard i + 1 over the whole
// frequency range.
VNACalibration SOLRecord(int port)
{
    VNACalibration cal;
    cal.SetStimulus(CalStimulus());
    cal.SetCalType(VNACalTypeSOL, port);
    cal.SetCalKit(CalKit());
    for (int i = 0; i < VNACalibration::OnePortSteps; ++i) {
        cal.OnePortMS[i] = Ramp(kPoints, 2.0 + i);
        cal.OnePortStdMap[i].AddStd(i + 1, 0, 999e9);
    }
    cal.DateOfCal = QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC);
    cal.Temp = 38.0;
    cal.SerialNumber = 7;
    cal.loaded = true;
    return cal;
}

// Entries have to match in order as well as in content, and frequencies are compared exactly. A
// start such as 1400000001 Hz would not survive single precision, where neighbouring values are
// 128 Hz apart at that size.
bool SameEntries(const VNACalStdMapper& a, const VNACalStdMapper& b)
{
    if (a.entries.size() != b.entries.size())
        return false;
    for (int i = 0; i < a.entries.size(); ++i) {
        const Entry& x = a.entries[i];
        const Entry& y = b.entries[i];
        if (x.Std != y.Std || x.Priority != y.Priority || x.StartFreq != y.StartFreq || x.StopFreq != y.StopFreq)
            return false;
    }
    return true;
}

// Checks the flags along with the vectors, since a record with stale flags would claim terms it
// does not have.
void ExpectNoTerms(const VNACalibration& cal)
{
    for (const auto& v : cal.OnePortErrTerms)
        EXPECT_TRUE(v.isEmpty());
    for (int i = 0; i < VNACalibration::ErrTermCount; ++i) {
        EXPECT_TRUE(cal.ErrTerms[i].isEmpty()) << i;
        EXPECT_TRUE(cal.ErrTermsHDR[i].isEmpty()) << i;
    }
    EXPECT_FALSE(cal.valid);
    EXPECT_FALSE(cal.interpolating);
}

// Covers all measured standards and maps, but of the switch term and gamma vectors it looks at one
// each.
void ExpectNoTwoPortData(const VNACalibration& cal)
{
    for (int i = 0; i < VNACalibration::TwoPortStandards; ++i) {
        EXPECT_TRUE(cal.MS[i].isEmpty()) << i;
        EXPECT_TRUE(cal.MS_HDR[i].isEmpty()) << i;
    }
    for (int i = 0; i < VNACalibration::TwoPortMaps; ++i)
        EXPECT_TRUE(cal.StdMap[i].entries.isEmpty()) << i;
    EXPECT_TRUE(cal.SwitchTermsFwd.isEmpty());
    EXPECT_TRUE(cal.GammaRev.isEmpty());
}

class CalFile : public ScratchDir {
protected:
    void SaveTo(const VNACalibration& cal, const QString& file)
    {
        // The settings object lives only for this call, so it is gone before a test opens the file
        // by itself.
        ApplicationSettings s(Path(file));
        cal.Save(s);
    }

    VNACalibration LoadFrom(const QString& file, bool& ok, QString& error)
    {
        // Starts from a default record, so anything beyond the defaults in the result came from
        // the file.
        VNACalibration cal;
        ApplicationSettings s(Path(file));
        cal.Load(s, ok, error);
        return cal;
    }

    // Keys below a group of the file, as paths relative to it.
    QStringList KeysBelow(const QString& file, const QString& group)
    {
        // Goes through QSettings directly, so the key checks do not depend on the class that wrote
        // the file.
        QSettings s(Path(file), QSettings::IniFormat);
        s.beginGroup(group);
        return s.allKeys();
    }
};

TEST_F(CalFile, CompleteSOLTRecordRoundTrips)
{
    const VNACalibration cal = SOLTRecord();
    SaveTo(cal, "bench.2port.vnacal");

    bool ok = false;
    // Filled beforehand to show that a successful read clears the text.
    QString error = "stale";
    const VNACalibration back = LoadFrom("bench.2port.vnacal", ok, error);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(back.CorrectionsLoaded());
    // The saved record did have error terms and both flags set, so this shows that they do not
    // come back through the file.
    ExpectNoTerms(back);

    EXPECT_TRUE(back.stimulus == cal.stimulus);
    // The name was never set in the saved record. It comes from the file name up to the first dot,
    // so "bench.2port.vnacal" gives "bench".
    EXPECT_EQ(back.name, QString("bench"));
    EXPECT_EQ(back.DateOfCal, cal.DateOfCal);
    EXPECT_EQ(back.Temp, cal.Temp);
    EXPECT_EQ(back.CalType, VNACalTypeSOLT);
    EXPECT_EQ(back.CalPort, 0);
    EXPECT_EQ(back.UCalPort, 1);
    EXPECT_EQ(back.SerialNumber, 20123456);
    EXPECT_EQ(back.kit.name, QString("85052D"));
    EXPECT_EQ(back.kit.GetDisplayName(), cal.kit.GetDisplayName());
    ASSERT_EQ(back.kit.standards.size(), 4);
    EXPECT_EQ(back.kit.standards[3].Delay, 42.0);
    for (int c = 0; c < CalClassCount; ++c)
        EXPECT_EQ(back.kit.classes[c], cal.kit.classes[c]);

    for (int i = 0; i < VNACalibration::TwoPortStandards; ++i) {
        // Comparing with the original values would fail, as the ramps contain fractions such as
        // 1/3 that a float cannot hold exactly.
        EXPECT_EQ(back.MS[i], Narrow(cal.MS[i])) << i;
        EXPECT_EQ(back.MS_HDR[i], Narrow(cal.MS_HDR[i])) << i;
    }
    for (int i = 0; i < VNACalibration::TwoPortMaps; ++i)
        EXPECT_TRUE(SameEntries(back.StdMap[i], cal.StdMap[i])) << i;
    EXPECT_EQ(back.SwitchTermsFwd, Narrow(cal.SwitchTermsFwd));
    EXPECT_EQ(back.SwitchTermsRev, Narrow(cal.SwitchTermsRev));
    EXPECT_EQ(back.GammaFwd, Narrow(cal.GammaFwd));
    EXPECT_EQ(back.GammaRev, Narrow(cal.GammaRev));
    for (const auto& v : back.OnePortMS)
        EXPECT_TRUE(v.isEmpty());

    // Fixes the key names and layout, which the round trip alone would not notice if reader and
    // writer changed together. The newlines around a key matter: "CalKit\Version=1" cannot pass
    // for the record's own "Version=1". QSettings writes the group separator as a backslash in INI
    // files.
    const QByteArray text = FileText("bench.2port.vnacal");
    EXPECT_TRUE(text.contains("[Calibration]"));
    EXPECT_TRUE(text.contains("\nVersion=1\n"));
    EXPECT_TRUE(text.contains("\nCalKit\\Version=1\n"));
    EXPECT_TRUE(text.contains("\nCalKitName=85052D\n"));
    EXPECT_TRUE(text.contains("\nCalType=0\n"));
    EXPECT_TRUE(text.contains("\nMeasuredStandards\\MS11="));
    EXPECT_TRUE(text.contains("\nMeasuredStandards\\MS_HDR0="));
    EXPECT_TRUE(text.contains("\nMeasuredStandards\\StdMap6\\Mapping\\1\\Std="));
    EXPECT_TRUE(text.contains("\nStimulus\\SweepPoints=11\n"));
}

TEST_F(CalFile, SOLRecordWritesOnlyTheOnePortKeys)
{
    const VNACalibration cal = SOLRecord(1);
    SaveTo(cal, "p2.vnacal");
    QStringList keys = KeysBelow("p2.vnacal", "Calibration/MeasuredStandards");
    QStringList top;
    // Keeps the part before the first slash, so the many keys of one map, such as
    // "StdMap0/Mapping/1/Std", shrink to "StdMap0" and are then merged as duplicates.
    for (const QString& k : keys)
        top.append(k.section('/', 0, 0));
    top.removeDuplicates();
    top.sort();
    EXPECT_EQ(top, (QStringList{"MS0", "MS1", "MS2", "StdMap0", "StdMap1", "StdMap2"}));

    bool ok = false;
    QString error;
    const VNACalibration back = LoadFrom("p2.vnacal", ok, error);
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(back.CalType, VNACalTypeSOL);
    EXPECT_EQ(back.CalPort, 1);
    EXPECT_FALSE(back.Is2PortCal());
    for (int i = 0; i < VNACalibration::OnePortSteps; ++i) {
        EXPECT_EQ(back.OnePortMS[i], Narrow(cal.OnePortMS[i])) << i;
        EXPECT_TRUE(SameEntries(back.OnePortStdMap[i], cal.OnePortStdMap[i])) << i;
    }
    ExpectNoTwoPortData(back);
}

TEST_F(CalFile, SOLOverASOLTFileLeavesNoTwoPortKey)
{
    SaveTo(SOLTRecord(), "same.vnacal");
    // Without this the absences checked below would prove nothing.
    ASSERT_TRUE(FileText("same.vnacal").contains("MS_HDR"));
    SaveTo(SOLRecord(0), "same.vnacal");
    const QByteArray text = FileText("same.vnacal");
    EXPECT_FALSE(text.contains("MS_HDR"));
    // A one-port record stops at MS2, so MS3 could only be left over from the first save. The
    // writer has to empty its group before it writes.
    EXPECT_FALSE(text.contains("MS3"));
    EXPECT_FALSE(text.contains("StdMap6"));
    EXPECT_FALSE(text.contains("SwitchTerms"));
}

TEST_F(CalFile, SaveReplacesOnlyItsOwnGroup)
{
    {
        // The block ends the life of this settings object before the same file is opened again
        // below.
        ApplicationSettings s(Path("state.ini"));
        s.BeginGroup("Channel1");
        s.Save("Other", 3);
        SOLTRecord().Save(s);
        // Written after the record to show that Save closed the groups it opened; otherwise this
        // key would land deeper than Channel1.
        s.Save("After", 4);
        s.EndGroup();
    }
    ApplicationSettings s(Path("state.ini"));
    EXPECT_EQ(s.Load("Channel1/Other").toInt(), 3);
    EXPECT_EQ(s.Load("Channel1/After").toInt(), 4);
    s.BeginGroup("Channel1");
    VNACalibration cal;
    bool ok = false;
    QString error;
    // Reads from inside the open group, the same position the record was saved from.
    cal.Load(s, ok, error);
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(s.Load("Other").toInt(), 3);  // the reader left exactly its own groups
    s.EndGroup();
    EXPECT_EQ(cal.name, QString("state"));
}

TEST_F(CalFile, UnknownTypeWritesNoStandardsAndDoesNotRead)
{
    VNACalibration cal = SOLTRecord();
    // One past the last valid type, set directly on the field of an otherwise complete record.
    cal.CalType = static_cast<VNACalType>(3);
    SaveTo(cal, "t3.vnacal");
    EXPECT_TRUE(KeysBelow("t3.vnacal", "Calibration/MeasuredStandards").isEmpty());
    EXPECT_FALSE(FileText("t3.vnacal").contains("MeasuredStandards"));

    bool ok = true;
    QString error;
    const VNACalibration back = LoadFrom("t3.vnacal", ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, QString("Invalid calibration type"));
    EXPECT_FALSE(back.CorrectionsLoaded());
    // The type is kept as read even though the record is refused, so a caller has to go by the
    // loaded state and not by this field.
    EXPECT_EQ(back.CalType, 3);
    EXPECT_FALSE(back.Is2PortCal());
}

// Every failing file: the error text, that the record stays unloaded with
// either overload, and what was still read.
struct FailCase {
    const char* what;
    const char* fixture;
    const char* error;
    // May be empty, in which case only the checks common to all the files run.
    std::function<void(const VNACalibration&)> check;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class CalFileFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(CalFileFailures, ReportsTheLastFailureAndStaysUnloaded)
{
    const FailCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(c.fixture));
    ASSERT_TRUE(QFile::copy(testenv::DataDir() + "/calibration/" + c.fixture, path));
    // QFile::copy carries the permissions over, so a read-only fixture would give a read-only
    // copy.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    VNACalibration cal = SOLTRecord();  // a record that held another calibration
    bool ok = true;
    QString error;
    {
        ApplicationSettings s(path);
        cal.Load(s, ok, error);
        // The marker lies at the top level of each fixture and is found by its bare name only if
        // Load has closed every group, also on the failing paths.
        EXPECT_EQ(s.Load("Marker").toInt(), 5) << "groups left open";
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, QString::fromLatin1(c.error));
    EXPECT_FALSE(cal.CorrectionsLoaded());
    // The record came in with terms and flags set, so a failed read has to clear them as well.
    ExpectNoTerms(cal);
    if (c.check)
        c.check(cal);

    // The overload without a result reports nothing, so the loaded state is the only sign of
    // failure.
    VNACalibration quiet = SOLTRecord();
    ApplicationSettings s(path);
    quiet.Load(s);
    EXPECT_FALSE(quiet.CorrectionsLoaded());
}

// A failure does not stop the read, and a later message replaces an earlier one: version 2 with
// type 3 reports the type, and version 2 with a missing map reports the map. The checks below
// therefore also cover what was read in spite of the failure.
INSTANTIATE_TEST_SUITE_P(
    Files, CalFileFailures,
    ::testing::Values(
        FailCase{"no calibration group", "cal_no_group.vnacal", "Unable to find standard ID mapping",
                 [](const VNACalibration& cal) {
                     // With nothing to read, the type is SOLT and the serial number -1, while the
                     // name still comes from the file name.
                     EXPECT_EQ(cal.CalType, VNACalTypeSOLT);
                     EXPECT_EQ(cal.SerialNumber, -1);
                     EXPECT_EQ(cal.name, QString("cal_no_group"));
                     EXPECT_TRUE(cal.kit.standards.isEmpty());
                     ExpectNoTwoPortData(cal);
                 }},
        FailCase{"version 2, otherwise complete", "cal_version2.vnacal", "Invalid calibration file version.",
                 [](const VNACalibration& cal) {
                     // The version is refused, yet measurements, maps, kit, serial number and date
                     // are all filled in.
                     EXPECT_EQ(cal.MS[0].size(), 2);
                     EXPECT_EQ(cal.StdMap[6].GetID(1e9), 4);
                     EXPECT_EQ(cal.kit.name, QString("Kit2"));
                     EXPECT_EQ(cal.SerialNumber, 1234);
                     EXPECT_EQ(cal.DateOfCal, QDateTime(QDate(2024, 5, 17), QTime(13, 45, 12), Qt::UTC));
                 }},
        FailCase{"version 2 and type 3: the last failure wins", "cal_version2_type3.vnacal",
                 "Invalid calibration type",
                 [](const VNACalibration& cal) { EXPECT_TRUE(cal.OnePortMS[0].isEmpty()); }},
        FailCase{"version 2 and a map missing: the last failure wins", "cal_version2_nomap.vnacal",
                 "Unable to find standard ID mapping", nullptr},
        FailCase{"type -1", "cal_type_minus1.vnacal", "Invalid calibration type",
                 [](const VNACalibration& cal) { EXPECT_EQ(cal.CalType, -1); }},
        FailCase{"SOL with a map missing", "cal_sol_nomap.vnacal", "Unable to find standard ID mapping",
                 [](const VNACalibration& cal) {
                     // Step 0 has both its data and its map; the missing map leaves its own slot
                     // empty.
                     EXPECT_EQ(cal.OnePortMS[0].size(), 2);
                     EXPECT_EQ(cal.OnePortStdMap[0].GetID(1e9), 1);
                     EXPECT_TRUE(cal.OnePortStdMap[1].entries.isEmpty());
                     ExpectNoTwoPortData(cal);
                 }}));

TEST_F(CalFile, ReadingStartsFromAFreshRecord)
{
    // A SOLT file without isolation, read over a record that held isolation.
    VNACalibration noIso = SOLTRecord();
    // Entries 10 and 11 are the isolation measurements. The target record below holds values for
    // all that is cleared here, so a reader that only overwrites what it finds would leave old
    // data behind.
    noIso.MS[10].clear();
    noIso.MS[11].clear();
    noIso.MS_HDR[10].clear();
    noIso.MS_HDR[11].clear();
    noIso.SwitchTermsFwd.clear();
    noIso.kit.name.clear();
    SaveTo(noIso, "noiso.vnacal");

    VNACalibration cal = SOLTRecord();
    bool ok = false;
    QString error;
    {
        ApplicationSettings s(Path("noiso.vnacal"));
        cal.Load(s, ok, error);
    }
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_TRUE(cal.MS[10].isEmpty());
    EXPECT_TRUE(cal.MS[11].isEmpty());
    EXPECT_TRUE(cal.MS_HDR[11].isEmpty());
    EXPECT_TRUE(cal.SwitchTermsFwd.isEmpty());
    EXPECT_EQ(cal.MS[9], Narrow(noIso.MS[9]));
    EXPECT_TRUE(cal.kit.name.isEmpty());
    ExpectNoTerms(cal);

    // A SOL file read over a record that held SOLT data.
    SaveTo(SOLRecord(0), "sol.vnacal");
    cal = SOLTRecord();
    {
        ApplicationSettings s(Path("sol.vnacal"));
        // Uses the overload without a result, so success has to be read from the record itself.
        cal.Load(s);
    }
    EXPECT_TRUE(cal.CorrectionsLoaded());
    EXPECT_EQ(cal.CalType, VNACalTypeSOL);
    ExpectNoTwoPortData(cal);
    ExpectNoTerms(cal);
}

TEST(VNACalibration, DefaultsAndSimpleQueries)
{
    VNACalibration cal;
    EXPECT_FALSE(cal.CorrectionsLoaded());
    EXPECT_EQ(cal.CalType, VNACalTypeSOLT);
    EXPECT_EQ(cal.CalPort, 0);
    EXPECT_EQ(cal.UCalPort, 0);
    EXPECT_EQ(cal.Temp, 0.0);
    EXPECT_TRUE(cal.DateOfCal.isNull());
    EXPECT_TRUE(cal.name.isEmpty());
    EXPECT_TRUE(cal.stimulus == VNAStimulus());
    EXPECT_FALSE(cal.ValidSerialNumber());
    EXPECT_EQ(cal.GetSerialNumberString(), QString("--"));

    // A record's own temperature counts only while it is loaded; until then the answer is 50.0.
    cal.Temp = 41.5;
    EXPECT_EQ(cal.CalibrationTemperature(), 50.0);
    cal.loaded = true;
    EXPECT_EQ(cal.CalibrationTemperature(), 41.5);

    cal.SerialNumber = 12345;
    EXPECT_TRUE(cal.ValidSerialNumber());
    // The number is padded with spaces to eight characters, and a longer one is shown in full.
    EXPECT_EQ(cal.GetSerialNumberString(), QString("   12345"));
    cal.SerialNumber = 123456789;
    EXPECT_EQ(cal.GetSerialNumberString(), QString("123456789"));

    const struct {
        int type;
        bool twoPort;
    } types[] = {{0, true}, {1, false}, {2, true}, {3, false}, {-1, false}};
    // An unknown type counts as not two-port, and the port is stored for every type, two-port ones
    // included.
    for (const auto& t : types) {
        cal.SetCalType(static_cast<VNACalType>(t.type), 1);
        EXPECT_EQ(cal.Is2PortCal(), t.twoPort) << t.type;
        EXPECT_EQ(cal.CalPort, 1);
    }
    EXPECT_FALSE(cal.IsECal());
    cal.kit.IsUCal = true;
    EXPECT_TRUE(cal.IsECal());
}

// Unloading takes away the state that lets a record be used, and leaves its contents in place.
TEST(VNACalibration, UnloadKeepsTheData)
{
    VNACalibration cal = SOLTRecord();
    cal.Unload();
    EXPECT_FALSE(cal.CorrectionsLoaded());
    EXPECT_FALSE(cal.ValidSerialNumber());
    EXPECT_FALSE(cal.valid);
    EXPECT_FALSE(cal.interpolating);
    // Back to the default, although the record was made with 41.25.
    EXPECT_EQ(cal.CalibrationTemperature(), 50.0);
    EXPECT_TRUE(cal.stimulus == CalStimulus());
    EXPECT_EQ(cal.kit.standards.size(), 4);
    // The helper's seed for index 5 is 0.1 * 5 = 0.5, and no narrowing applies because no file was
    // involved.
    EXPECT_EQ(cal.MS[5], Ramp(kPoints, 0.5));
    EXPECT_EQ(cal.StdMap[6].entries.size(), 2);
    // The terms remain although the valid flag is now false, so a filled vector does not mean that
    // its terms may be applied.
    EXPECT_EQ(cal.ErrTerms[0].size(), kPoints);
}

} // namespace
