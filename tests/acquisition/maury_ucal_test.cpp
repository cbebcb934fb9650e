/*
 * Checks how a module's model text and characterization turn into connector, genders, display name
 * and calibration kit, with no port opened. The tests build a MauryUCal from an empty port
 * description and write its identity and sets through MauryUCalTestPeer. Characterization makes
 * distinct numbers for the seven sets, FillInto hands them to the module, and
 * MauryExtractFactoryCalKit turns them into numbered standards and class lists. The last test also
 * sends such a kit through a settings file and compares what comes back.
 */
#include "maury_ucal.h"
#include "ucal_test_peer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application_settings.h"

namespace {

using Cplx = std::complex<double>;

TEST(MauryUCalIdentity, EmptyUntilFilled)
{
    MauryUCal m{QSerialPortInfo()};
    EXPECT_TRUE(m.Manufacturer().isEmpty());
    EXPECT_TRUE(m.Model().isEmpty());
    EXPECT_TRUE(m.SerialNumber().isEmpty());
    EXPECT_TRUE(m.FirmwareVersion().isEmpty());
    EXPECT_FALSE(m.HasReadFactoryCalibration());
    EXPECT_EQ(m.GetConnectorType(), VNAConnectorOther);
    // A port without a gender letter counts as male, so an empty model gives male on both.
    EXPECT_EQ(m.GetPortGender(0), VNAGenderMale);
    EXPECT_EQ(m.GetPortGender(1), VNAGenderMale);
    for (int set = 0; set < MauryUCal::CalSetCount; ++set) {
        EXPECT_TRUE(m.GetCalFreqs(set).isEmpty());
        EXPECT_EQ(m.GetCalData(set).Size(), 0);
    }

    MauryUCalTestPeer::SetIdentity(m, "Maury", "X-35-MF", "123", "2.1");
    MauryUCalTestPeer::SetFactoryCalRead(m, true);
    EXPECT_EQ(m.Manufacturer(), "Maury");
    EXPECT_EQ(m.Model(), "X-35-MF");
    EXPECT_EQ(m.SerialNumber(), "123");
    EXPECT_EQ(m.FirmwareVersion(), "2.1");
    EXPECT_TRUE(m.HasReadFactoryCalibration());
}

TEST(MauryUCalIdentity, ModelTextGivesConnectorGendersAndDisplayName)
{
    const VNAGender M = VNAGenderMale;
    const VNAGender F = VNAGenderFemale;
    // The model is split at the hyphens: the second field gives the connector, the third one
    // letter per port. A capital M reads male, and so does a missing letter; other characters read
    // female, so "mf" gives female twice, and so does the "35" in "X--35".
    const struct {
        const char* model;
        VNAConnector connector;
        VNAGender portA;
        VNAGender portB;
        const char* displayName;  // manufacturer "M", serial number "123"
    } cases[] = {
        {"X-35-MF", VNAConnector3_5mm, M, F, "X-35-MF - 3.5mm - M SN:123"},
        {"X-35", VNAConnector3_5mm, M, M, "X-35 - 3.5mm - M SN:123"},
        // One letter: port B has none and reads male.
        {"X-7-F", VNAConnectorAPC, F, M, "X-7-F - APC - M SN:123"},
        {"X-292-MM", VNAConnector2_92mm, M, M, "X-292-MM - 2.92mm - M SN:123"},
        {"X-N-FF", VNAConnectorN, F, F, "X-N-FF - N - M SN:123"},
        {"X-N-FF-9", VNAConnectorN, F, F, "X-N-FF-9 - N - M SN:123"},
        // Compared exactly: no trimming, case counts.
        {"X- 35-MF", VNAConnectorOther, M, F, "X- 35-MF - Other - M SN:123"},
        {"X-n-MF", VNAConnectorOther, M, F, "X-n-MF - Other - M SN:123"},
        {"X-35-mf", VNAConnector3_5mm, F, F, "X-35-mf - 3.5mm - M SN:123"},
        // Empty fields count: the connector field is empty, the gender field "35".
        {"X--35", VNAConnectorOther, F, F, "X--35 - Other - M SN:123"},
        {"X-35-", VNAConnector3_5mm, M, M, "X-35- - 3.5mm - M SN:123"},
        {"X", VNAConnectorOther, M, M, "X - Other - M SN:123"},
        {"", VNAConnectorOther, M, M, " - Other - M SN:123"},
    };
    for (const auto& c : cases) {
        MauryUCal m{QSerialPortInfo()};
        MauryUCalTestPeer::SetIdentity(m, "M", c.model, "123");
        EXPECT_EQ(m.GetConnectorType(), c.connector) << c.model;
        EXPECT_EQ(m.GetPortGender(0), c.portA) << c.model;
        EXPECT_EQ(m.GetPortGender(1), c.portB) << c.model;
        EXPECT_EQ(m.GetDisplayName(), QString::fromUtf8(c.displayName)) << c.model;
    }
}

TEST(MauryUCalIdentity, PortOutsideTheGenderFieldIsMale)
{
    MauryUCal m{QSerialPortInfo()};
    // Both letters are F, so a male result for -1 or 2 cannot have been read from the text.
    MauryUCalTestPeer::SetIdentity(m, "M", "X-35-FF", "1");
    EXPECT_EQ(m.GetPortGender(-1), VNAGenderMale);
    EXPECT_EQ(m.GetPortGender(2), VNAGenderMale);
    EXPECT_EQ(m.GetPortGender(1), VNAGenderFemale);
}

TEST(MauryUCalIdentity, SetNumberOutsideTheSevenGivesEmptyData)
{
    MauryUCal m{QSerialPortInfo()};
    SParameters data;
    data.Resize(2);
    // All seven sets are filled, so that the empty results below come from the set number and not
    // from an empty module. Set 6 is the last valid one.
    for (int set = 0; set < MauryUCal::CalSetCount; ++set)
        MauryUCalTestPeer::SetCalSet(m, set, {1e9, 2e9}, data);
    for (int set : {-1, 7, 1000}) {
        EXPECT_TRUE(m.GetCalFreqs(set).isEmpty()) << set;
        EXPECT_EQ(m.GetCalData(set).Size(), 0) << set;
    }
    EXPECT_EQ(m.GetCalFreqs(6).size(), 2);
}

// A characterization: set i holds 3 + i points from (i + 1) GHz; its last
// frequency is not its highest, so FMax must come from the end of the list.
struct Characterization {
    // Indexed by set number: 0 to 2 are reflections of the first port, 3 to 5 of the second, 6 is
    // the thru.
    QVector<double> freqs[MauryUCal::CalSetCount];
    SParameters data[MauryUCal::CalSetCount];

    Characterization()
    {
        for (int set = 0; set < MauryUCal::CalSetCount; ++set) {
            const int n = 3 + set;
            for (int k = 0; k < n; ++k)
                freqs[set].append((set + 1) * 1e9 + k * 0.5e9);
            // Set 0 is built as 1.0, 1.5, 2.0 GHz and becomes 1.0, 2.0, 1.5 GHz: the last value is
            // 1.5, the highest 2.0. Each set has at least three points, so both indices exist.
            std::swap(freqs[set][n - 1], freqs[set][n - 2]);
            data[set].Resize(n);
            for (int k = 0; k < n; ++k) {
                // The values differ by set and by point, so a set or point put in the wrong place
                // shows in the comparison.
                data[set].S11[k] = Cplx(0.1 * set + 0.01 * k, -0.2 + 0.03 * k);
                if (set == 6) {
                    data[set].S21[k] = Cplx(0.9, 0.01 * k);
                    data[set].S12[k] = Cplx(0.8, -0.01 * k);
                    data[set].S22[k] = Cplx(0.05, 0.02 * k);
                }
            }
        }
    }

    void FillInto(MauryUCal& m, QList<int> skip = {}) const
    {
        for (int set = 0; set < MauryUCal::CalSetCount; ++set) {
            if (!skip.contains(set))
                MauryUCalTestPeer::SetCalSet(m, set, freqs[set], data[set]);
        }
    }
};

void ExpectEqual(const QVector<Cplx>& a, const QVector<Cplx>& b, double tol, const char* what)
{
    // The sizes must agree before the loop indexes b; on a mismatch the ASSERT leaves this helper,
    // not the calling test.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].real(), b[i].real(), tol) << what << " point " << i;
        EXPECT_NEAR(a[i].imag(), b[i].imag(), tol) << what << " point " << i;
    }
}

TEST(MauryFactoryCalKit, AllSevenSetsGiveTheModuleKit)
{
    MauryUCal m{QSerialPortInfo()};
    MauryUCalTestPeer::SetIdentity(m, "Maury Microwave", "X-35-MF", "4711", "1.0");
    const Characterization ch;
    ch.FillInto(m);

    const VNACalKit kit = MauryExtractFactoryCalKit(m);
    EXPECT_EQ(kit.name, "X-35-MF");
    EXPECT_EQ(kit.Description, "Maury Microwave X-35-MF SN:4711");
    EXPECT_EQ(kit.Connector, VNAConnector3_5mm);
    EXPECT_TRUE(kit.IsUCal);
    EXPECT_TRUE(kit.IsFactoryUCal);

    // One row per set, in set order. The genders come from the model's "MF": M for port 1, F for
    // port 2. The thru takes the index and gender of the first port.
    const struct {
        const char* description;
        VNAGender gender;
        int ucalPort;
        bool reflectOnly;
    } rows[] = {
        {"Port 1 Short", VNAGenderMale, 0, true},   {"Port 1 Open", VNAGenderMale, 0, true},
        {"Port 1 Load", VNAGenderMale, 0, true},    {"Port 2 Short", VNAGenderFemale, 1, true},
        {"Port 2 Open", VNAGenderFemale, 1, true},  {"Port 2 Load", VNAGenderFemale, 1, true},
        {"Thru", VNAGenderMale, 0, false},
    };
    ASSERT_EQ(kit.standards.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const CalKitStandardInfo& s = kit.standards[i];
        EXPECT_EQ(s.ID, i + 1);
        EXPECT_EQ(s.Type, VNAStandardData) << i;
        EXPECT_EQ(s.Description, rows[i].description);
        EXPECT_EQ(s.Gender, rows[i].gender) << i;
        EXPECT_EQ(s.UCalPort, rows[i].ucalPort) << i;
        EXPECT_EQ(s.DataReflectOnly, rows[i].reflectOnly) << i;
        EXPECT_EQ(s.FMin, 0.0) << i;
        EXPECT_EQ(s.FMax, ch.freqs[i].last()) << i;
        // Guards the test data: were the last frequency also the highest, the check above could
        // not tell the two rules apart.
        EXPECT_LT(s.FMax, *std::max_element(ch.freqs[i].begin(), ch.freqs[i].end())) << i;
        EXPECT_EQ(s.Z0, 50.0);
        EXPECT_EQ(s.DataFreqs, ch.freqs[i]);
        EXPECT_EQ(s.data.S11, ch.data[i].S11);
        EXPECT_EQ(s.data.S21, ch.data[i].S21);
        EXPECT_EQ(s.data.S12, ch.data[i].S12);
        EXPECT_EQ(s.data.S22, ch.data[i].S22);
    }
    // The classes hold IDs, not list positions: 2 and 5 are the opens of the two ports.
    EXPECT_EQ(kit.classes[CalClassOpen], (QList<int>{2, 5}));
    EXPECT_EQ(kit.classes[CalClassShort], (QList<int>{1, 4}));
    EXPECT_EQ(kit.classes[CalClassLoad], (QList<int>{3, 6}));
    EXPECT_EQ(kit.classes[CalClassThru], (QList<int>{7}));
    for (VNACalType t : {VNACalTypeSOLT, VNACalTypeSOL, VNACalTypeSOLR})
        EXPECT_TRUE(kit.CanPerform(t)) << t;
}

TEST(MauryFactoryCalKit, MissingSetsAreSkippedWithoutRenumbering)
{
    const Characterization ch;
    {
        MauryUCal m{QSerialPortInfo()};
        MauryUCalTestPeer::SetIdentity(m, "M", "X-35-MF", "1");
        // Without the thru set SOLT is out of reach, while SOL and SOLR need no thru standard from
        // the kit.
        ch.FillInto(m, {6});
        const VNACalKit kit = MauryExtractFactoryCalKit(m);
        QList<int> ids;
        for (const CalKitStandardInfo& s : kit.standards)
            ids.append(s.ID);
        EXPECT_EQ(ids, (QList<int>{1, 2, 3, 4, 5, 6}));
        EXPECT_TRUE(kit.classes[CalClassThru].isEmpty());
        EXPECT_FALSE(kit.CanPerform(VNACalTypeSOLT));
        EXPECT_TRUE(kit.CanPerform(VNACalTypeSOL));
        EXPECT_TRUE(kit.CanPerform(VNACalTypeSOLR));
    }
    {
        MauryUCal m{QSerialPortInfo()};
        MauryUCalTestPeer::SetIdentity(m, "M", "X-35-MF", "1");
        // Leaves out set 3, the short of port 2. ID 4 is then missing, and the later standards
        // keep their numbers.
        ch.FillInto(m, {3});
        const VNACalKit kit = MauryExtractFactoryCalKit(m);
        QList<int> ids;
        for (const CalKitStandardInfo& s : kit.standards)
            ids.append(s.ID);
        EXPECT_EQ(ids, (QList<int>{1, 2, 3, 5, 6, 7}));
        EXPECT_EQ(kit.classes[CalClassShort], (QList<int>{1}));
        // Position 3 now holds ID 5, so with a set missing a standard cannot be found at ID - 1.
        EXPECT_EQ(kit.standards[3].Description, "Port 2 Open");
    }
}

TEST(MauryFactoryCalKit, NoSetsGiveNoStandards)
{
    MauryUCal m{QSerialPortInfo()};
    MauryUCalTestPeer::SetIdentity(m, "M", "X-292-FF", "9");
    const VNACalKit kit = MauryExtractFactoryCalKit(m);
    EXPECT_EQ(kit.Connector, VNAConnector2_92mm);
    EXPECT_TRUE(kit.IsUCal);
    EXPECT_TRUE(kit.standards.isEmpty());
    for (VNACalType t : {VNACalTypeSOLT, VNACalTypeSOL, VNACalTypeSOLR})
        EXPECT_FALSE(kit.CanPerform(t)) << t;
}

TEST(MauryFactoryCalKit, KitFileStoresOnlyS11ForReflectionsAndReadsBack)
{
    MauryUCal m{QSerialPortInfo()};
    MauryUCalTestPeer::SetIdentity(m, "M", "X-35-MF", "1");
    const Characterization ch;
    ch.FillInto(m);
    const VNACalKit kit = MauryExtractFactoryCalKit(m);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("module.kvk");
    {
        // The settings object lives in its own block, so that it is gone before the file is read
        // again. Sync is checked because a failed write would otherwise show up later as missing
        // keys.
        ApplicationSettings s(path);
        kit.Save(s);
        ASSERT_EQ(s.Sync(), QSettings::NoError);
    }
    {
        // Read with plain QSettings, to see the keys in the file itself; Load could hide a missing
        // or extra one.
        QSettings raw(path, QSettings::IniFormat);
        for (int i = 1; i <= 6; ++i) {
            const QString p = QStringLiteral("CalKit/Standards/%1/").arg(i);
            EXPECT_TRUE(raw.contains(p + "DataS11")) << i;
            EXPECT_FALSE(raw.contains(p + "DataS21")) << i;
            EXPECT_FALSE(raw.contains(p + "DataS12")) << i;
            EXPECT_FALSE(raw.contains(p + "DataS22")) << i;
        }
        for (const char* key : {"DataS11", "DataS21", "DataS12", "DataS22"})
            EXPECT_TRUE(raw.contains(QStringLiteral("CalKit/Standards/7/") + key)) << key;
    }

    VNACalKit back;
    ApplicationSettings s(path);
    ASSERT_TRUE(back.Load(s));
    EXPECT_TRUE(back.IsUCal);
    EXPECT_TRUE(back.IsFactoryUCal);
    EXPECT_EQ(back.Connector, VNAConnector3_5mm);
    ASSERT_EQ(back.standards.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const CalKitStandardInfo& b = back.standards[i];
        const CalKitStandardInfo& k = kit.standards[i];
        EXPECT_EQ(b.ID, k.ID);
        EXPECT_EQ(b.Type, VNAStandardData);
        EXPECT_EQ(b.UCalPort, k.UCalPort);
        EXPECT_EQ(b.Gender, k.Gender);
        EXPECT_EQ(b.FMax, k.FMax);
        EXPECT_EQ(b.DataReflectOnly, k.DataReflectOnly);
        // Frequencies are compared exactly, complex data with a tolerance. The parts stay below 1
        // here, where rounding to a float costs less than 1e-7, so 1e-6 is ample.
        EXPECT_EQ(b.DataFreqs, k.DataFreqs);
        // Complex data are stored as 32-bit floats.
        ExpectEqual(b.data.S11, k.data.S11, 1e-6, "S11");
        // For the reflections these three are not in the file, yet Load has to give vectors as
        // long as the kit's and with the same values.
        ExpectEqual(b.data.S21, k.data.S21, 1e-6, "S21");
        ExpectEqual(b.data.S12, k.data.S12, 1e-6, "S12");
        ExpectEqual(b.data.S22, k.data.S22, 1e-6, "S22");
    }
    for (int c = 0; c < CalClassCount; ++c)
        EXPECT_EQ(back.classes[c], kit.classes[c]) << c;
}

} // namespace
