/*
 * Exercises how calibration kits are listed, sorted, filtered and loaded by name, using real files
 * on disk. A fixture points the user kit folder setting at a fresh temporary folder, the tests
 * write small INI-style kit files into it, and the catalogue functions then read the system and
 * user folders together. Most expected lists are built from one fixed order of the system kits, so
 * adding, removing or regrouping a system kit affects several tests at once. Files must be
 * complete on disk before a catalogue function is called.
 */
#include "vna_calkit_catalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application_settings.h"
#include "vna_lib.h"

namespace {

// Connector groups come first, then character order of the names within a group: 85562A precedes
// 8770CK40 because 5 sorts below 7 at the second character. Tests append user kits to this list
// and use its size and indices to find entries, so its order matters.
const QStringList kSystemOrder = {
    // 2.4mm
    "7950CK40", "85056D", "85563A", "85564A",
    // 2.92mm
    "02K34R-MSOTS3", "02S34R-MSOTS3", "85561A", "85562A", "8770CK40", "KV-KT40F-MSOTS3", "KV-KT40M-MSOTS3",
    // 3.5mm
    "03K30R-MSOTS3", "03S30R-MSOTS3", "8050CK40", "85052B", "85052D", "85520A", "85521A",
    // Other
    "uCal",
};

// Keeps order and duplicates, so a single comparison checks which kits are present, how often and
// in what sequence.
QStringList Names(const QList<VNACalKitListInfo>& list)
{
    QStringList names;
    for (const VNACalKitListInfo& e : list)
        names.append(e.name);
    return names;
}

// Each test gets its own user kit folder.
class CalKitCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test reads an unusable
        // folder.
        ASSERT_TRUE(dir.isValid());
        SetDefaultUserDirectory(userCalKitDirectoryKey, dir.path());
    }

    void WriteFile(const QString& name, const QByteArray& content)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f leaves scope, so the content is on disk before the
        // caller lists the folder.
        f.write(content);
    }

    // The connector is a plain int so that a test can write a number that has no listing group,
    // such as 8.
    void WriteKit(const QString& name, int connector, const QString& description = "User kit")
    {
        WriteFile(name, "[CalKit]\nVersion=1\nDescription=" + description.toUtf8()
                            + "\nConnector=" + QByteArray::number(connector) + "\n");
    }

    QTemporaryDir dir;
};

TEST_F(CalKitCatalogue, EmptyOrMissingUserFolderListsTheSystemKits)
{
    QList<VNACalKitListInfo> list;
    ReadCalKitInfo(list);
    EXPECT_EQ(Names(list), kSystemOrder);
    for (const VNACalKitListInfo& e : list) {
        EXPECT_TRUE(e.system) << e.name.toStdString();
        EXPECT_EQ(e.path, systemCalKitFolder + "/" + e.name + ".kvk");
        EXPECT_EQ(e.IsUCal, e.name == "uCal");
        // True for mechanical kits as well, because it is the default and not a sign of a module.
        EXPECT_TRUE(e.IsFactoryUCal);
    }
    EXPECT_EQ(list[kSystemOrder.indexOf("85052B")].description, "Keysight Calibration Kit with Sliding Load");
    EXPECT_EQ(list[kSystemOrder.indexOf("85052B")].connector, VNAConnector3_5mm);

    SetDefaultUserDirectory(userCalKitDirectoryKey, dir.filePath("absent"));
    // The list still holds the first result here, so an equal outcome also shows that
    // ReadCalKitInfo replaces the content instead of appending to it.
    ReadCalKitInfo(list);
    EXPECT_EQ(Names(list), kSystemOrder);
}

TEST_F(CalKitCatalogue, UserKitsFollowTheSystemKitsByConnectorThenName)
{
    // Written before A.kvk but expected after it, so the order comes from the name and not from
    // creation.
    WriteKit("b.kvk", VNAConnector3_5mm);
    WriteKit("A.kvk", VNAConnector3_5mm);
    WriteKit("one.kvk", VNAConnector1_0mm, "Smallest");
    WriteKit("eight.kvk", 8);
    // The listed name stops at the first dot, giving "my", while the path keeps the full file
    // name.
    WriteKit("my.kit.kvk", VNAConnector2_4mm);
    WriteFile("junk.KVK", "this is not a kit\n\x01\x02\n");
    WriteKit(".hidden.kvk", VNAConnector2_4mm);
    WriteKit("notes.txt", VNAConnector2_4mm);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.kvk"));

    QList<VNACalKitListInfo> list;
    ReadCalKitInfo(list);
    // Five of the nine entries appear: "one" (1.0mm), then "junk" and "my" (2.4mm), then "A" and
    // "b" (3.5mm). Connector 8, the dot file, the .txt file and the directory are left out, and an
    // upper-case extension is accepted.
    EXPECT_EQ(Names(list), kSystemOrder + QStringList({"one", "junk", "my", "A", "b"}));
    // Fatal, because the lines below index past the system kits.
    ASSERT_EQ(list.size(), kSystemOrder.size() + 5);

    const VNACalKitListInfo& one = list[kSystemOrder.size()];
    EXPECT_FALSE(one.system);
    EXPECT_EQ(one.description, "Smallest");
    EXPECT_EQ(one.connector, VNAConnector1_0mm);
    EXPECT_EQ(one.path, QDir(dir.path()).absoluteFilePath("one.kvk"));

    // Not a kit file: listed with the defaults.
    const VNACalKitListInfo& junk = list[kSystemOrder.size() + 1];
    EXPECT_EQ(junk.description, "No description");
    EXPECT_EQ(junk.connector, VNAConnector2_4mm);
    EXPECT_FALSE(junk.IsUCal);
    EXPECT_TRUE(junk.IsFactoryUCal);
    EXPECT_FALSE(junk.system);
    EXPECT_EQ(junk.path, QDir(dir.path()).absoluteFilePath("junk.KVK"));

    EXPECT_EQ(list[kSystemOrder.size() + 2].path, QDir(dir.path()).absoluteFilePath("my.kit.kvk"));
}

TEST_F(CalKitCatalogue, SortGroupsByConnectorAndDropsUnknownOnes)
{
    QList<VNACalKitListInfo> in;
    // Connectors 7 down to 0 come first and 100 last, while 8 and -1 belong to no group and are
    // dropped, so 13 entries give 11. The second entries for 3 and 1 are placed away from the
    // first to show that they are brought together.
    const struct {
        const char* name;
        int connector;
    } entries[] = {{"apc", 0}, {"n", 1}, {"sma", 2}, {"35a", 3}, {"292", 4}, {"24", 5}, {"18", 6},
                   {"10", 7},  {"other", 100}, {"eight", 8}, {"negative", -1}, {"35b", 3}, {"n2", 1}};
    for (const auto& e : entries) {
        VNACalKitListInfo info;
        info.name = e.name;
        info.connector = static_cast<VNAConnector>(e.connector);
        in.append(info);
    }
    EXPECT_EQ(Names(SortCalKitList(in)),
              (QStringList{"10", "18", "24", "292", "35a", "35b", "sma", "n", "n2", "apc", "other"}));
}

TEST_F(CalKitCatalogue, FilterKeepsOrderAndSplitsByModuleFlag)
{
    WriteFile("module.kvk", "[CalKit]\nConnector=3\nIsUCal=true\n");
    QList<VNACalKitListInfo> list;
    ReadCalKitInfo(list);
    // The user module has connector 3, which sorts before uCal's group, yet it follows uCal
    // because system kits precede user kits.
    EXPECT_EQ(Names(FilterCalKitList(list, true)), (QStringList{"uCal", "module"}));
    QStringList mechanical = kSystemOrder;
    mechanical.removeAll("uCal");
    EXPECT_EQ(Names(FilterCalKitList(list, false)), mechanical);
}

TEST_F(CalKitCatalogue, KitFromNameMatchesExactlyAndRereadsTheFolders)
{
    bool ok = false;
    VNACalKit kit = GetCalKitFromName("85052D", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(kit.name, "85052D");
    EXPECT_EQ(kit.standards.size(), 7);

    for (const char* name : {"nonexistent", "85052d", "85052D ", ""}) {
        // Set to true before each call so that the lookup itself has to clear it. Different case,
        // a trailing space and an empty name all count as no match.
        ok = true;
        kit = GetCalKitFromName(name, ok);
        EXPECT_FALSE(ok) << name;
        EXPECT_TRUE(kit.name.isEmpty()) << name;
        EXPECT_TRUE(kit.standards.isEmpty()) << name;
    }

    // Written after the first look: found, since every call reads afresh.
    {
        VNACalKit user;
        CalKitStandardInfo s;
        s.ID = 9;
        s.Type = VNAStandardOpen;
        user.standards.append(s);
        user.PutStandardInClass(9, CalClassOpen);
        ApplicationSettings file(dir.filePath("my.kit.kvk"));
        user.Save(file);
        // Sync writes the settings out and reports a failure here, before the lookup reads the
        // folder again.
        ASSERT_EQ(file.Sync(), QSettings::NoError);
    }
    kit = GetCalKitFromName("my", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(kit.name, "my");
    ASSERT_EQ(kit.standards.size(), 1);
    EXPECT_EQ(kit.standards[0].ID, 9);

    // A user kit with a system kit's name: the system kit comes first.
    WriteKit("85052D.kvk", VNAConnector3_5mm);
    kit = GetCalKitFromName("85052D", ok);
    EXPECT_TRUE(ok);
    // The user file written above has no standards, so a count of 7 proves that the system kit was
    // loaded.
    EXPECT_EQ(kit.standards.size(), 7);
}

TEST_F(CalKitCatalogue, LoadOfAFileOfAnotherVersionFails)
{
    WriteFile("v2.kvk", "[CalKit]\nVersion=2\n");
    bool ok = true;
    const VNACalKit kit = GetCalKitFromName("v2", ok);
    EXPECT_FALSE(ok);
    // A kit that is found but refused keeps its name, whereas an unknown name gives an empty one;
    // ok is false in both cases.
    EXPECT_EQ(kit.name, "v2");
}

} // namespace
