/*
 * Checks the calibration kit model, first in memory and then through its file format. The
 * in-memory tests build small kits from helper functions and probe ID allocation, the ordered ID
 * lists kept per class, lookups, and the decision whether a kit supports a calibration type. The
 * file tests save a sample kit through ApplicationSettings into a scratch folder, load it into
 * another kit and compare both the objects and the raw text. Standards and class lists are linked
 * only by ID, so several tests deliberately use IDs without a standard, or one ID in several
 * classes.
 */
#include <gtest/gtest.h>

#include "application_settings.h"
#include "cal_test_util.h"
#include "vna_calkit.h"

namespace {

using namespace caltest;

// Fields not passed in keep their defaults, so a test that compares them relies on the values
// checked in DefaultsAreAMaleShortModel.
CalKitStandardInfo Std(int id, VNAStandard type, VNAGender gender = VNAGenderMale, const QString& desc = {})
{
    CalKitStandardInfo s;
    s.ID = id;
    s.Type = type;
    s.Gender = gender;
    s.Description = desc;
    return s;
}

// All standards are shorts because the tests using this helper look only at IDs and positions.
VNACalKit KitWithIDs(const QList<int>& ids)
{
    VNACalKit kit;
    for (int id : ids)
        kit.standards.append(Std(id, VNAStandardShort));
    return kit;
}

// Order and duplicates are kept, so comparisons also check the sequence of the standards.
QList<int> IDs(const QList<CalKitStandardInfo>& list)
{
    QList<int> out;
    for (const CalKitStandardInfo& s : list)
        out.append(s.ID);
    return out;
}

TEST(CalKitStandardInfo, DefaultsAreAMaleShortModel)
{
    const CalKitStandardInfo s;
    // Zero lies outside the range 1 to 999 that GetNextID hands out, so a default standard has no
    // allocated ID.
    EXPECT_EQ(s.ID, 0);
    EXPECT_EQ(s.Type, VNAStandardShort);
    EXPECT_FALSE(s.IsDataBased());
    EXPECT_EQ(s.Gender, VNAGenderMale);
    EXPECT_EQ(s.UCalPort, 0);
    EXPECT_EQ(s.FMin, 0.0);
    EXPECT_EQ(s.FMax, 999e9);
    EXPECT_EQ(s.Z0, 50.0);
    EXPECT_TRUE(s.DataReflectOnly);
    EXPECT_TRUE(s.data.S11.isEmpty());
}

TEST(CalKitStandardInfo, ListStrings)
{
    EXPECT_EQ(Std(2, VNAStandardOpen, VNAGenderMale, "3.5mm male open").GetLongListString(),
              QString("2 - Open - M - 3.5mm male open"));
    // The gender is set to female but does not appear: a thru is listed without a gender letter.
    EXPECT_EQ(Std(4, VNAStandardThru, VNAGenderFemale, "Flush thru").GetLongListString(),
              QString("4 - Thru - Flush thru"));
    EXPECT_EQ(Std(7, VNAStandardSlidingLoad, VNAGenderFemale, "Slider").GetLongListString(),
              QString("7 - Sliding Load - F - Slider"));
    // The short form drops both type and gender and keeps only the ID and description.
    EXPECT_EQ(Std(12, VNAStandardLoad, VNAGenderMale, "Broadband").GetShortListString(), QString("12 - Broadband"));
}

TEST(CalKitStandardInfo, DataBasedStandardServesAnyStep)
{
    CalKitStandardInfo data = Std(1, VNAStandardData);
    // A data standard can stand in for any of the steps asked about here, while a model standard
    // matches only its own type: a load is not accepted as a sliding load below.
    EXPECT_TRUE(data.IsStandardType(VNAStandardLoad));
    EXPECT_TRUE(data.IsStandardType(VNAStandardThru));
    // Being data-based and having data are separate states; it is a filled S11 that makes the
    // standard count as loaded.
    EXPECT_FALSE(data.IsDataLoaded());
    data.data.S11 = Ramp(3, 0.1);
    EXPECT_TRUE(data.IsDataLoaded());

    const CalKitStandardInfo load = Std(2, VNAStandardLoad);
    EXPECT_TRUE(load.IsStandardType(VNAStandardLoad));
    EXPECT_FALSE(load.IsStandardType(VNAStandardSlidingLoad));
    EXPECT_TRUE(Std(3, VNAStandardSlidingLoad).IsSlidingLoad());
}

TEST(VNACalKit, Defaults)
{
    VNACalKit kit;
    EXPECT_TRUE(kit.name.isEmpty());
    EXPECT_EQ(kit.Description, QString("Enter description here"));
    EXPECT_EQ(kit.Connector, VNAConnector2_4mm);
    EXPECT_FALSE(kit.IsUCalModule());
    EXPECT_TRUE(kit.UseFactoryCharacterization());
    kit.name = "85052D";
    kit.Connector = VNAConnector3_5mm;
    kit.Description = "Economy";
    EXPECT_EQ(kit.GetDisplayName(), QString("85052D - 3.5mm - Economy"));
}

TEST(VNACalKit, GetNextIDTakesTheLowestFreeID)
{
    QList<int> all;
    for (int i = 1; i <= 999; ++i)
        all.append(i);
    QList<int> allBut999 = all;
    // Removes by position: the last element is 999.
    allBut999.removeLast();
    QList<int> allBut500 = all;
    // Removes by value, so ID 500 goes and not the element at index 500.
    allBut500.removeAll(500);

    // The search covers 1 to 999 and does not depend on the order of the standards. For {1, 2, 3,
    // 5} the first unused number is 4; for {1, 1000, 1001} it is 2, not 1002. When the whole range
    // is taken the result is -1, which callers must check before using it as an ID.
    const struct {
        const char* what;
        QList<int> ids;
        int next;
    } cases[] = {
        {"gap", {1, 2, 3, 5}, 4},
        {"empty", {}, 1},
        {"unsorted with gap at 1", {3, 2}, 1},
        {"ids beyond 999 do not count", {1, 1000, 1001}, 2},
        {"all of 1 to 999", all, -1},
        {"only 999 free", allBut999, 999},
        {"one gap in the middle", allBut500, 500},
    };
    for (const auto& c : cases) {
        const VNACalKit kit = KitWithIDs(c.ids);
        EXPECT_EQ(kit.GetNextID(), c.next) << c.what;
    }
    EXPECT_FALSE(KitWithIDs({4}).IsIDAvailable(4));
    EXPECT_TRUE(KitWithIDs({4}).IsIDAvailable(5));
}

TEST(VNACalKit, PriorityMovesAtBothEndsOfAClassList)
{
    // The front of a class list has the highest priority, and a move swaps the ID with one
    // neighbour: raising 3 in {1, 2, 3} gives {1, 3, 2}. A move past either end, an ID that is not
    // listed and a class number outside the valid range all leave the list as it was.
    const struct {
        const char* what;
        bool increase;
        int id;
        int cls;
        QList<int> expected;
    } cases[] = {
        {"raise the first", true, 1, CalClassLoad, {1, 2, 3}},
        {"raise the last", true, 3, CalClassLoad, {1, 3, 2}},
        {"raise the middle", true, 2, CalClassLoad, {2, 1, 3}},
        {"lower the last", false, 3, CalClassLoad, {1, 2, 3}},
        {"lower the first", false, 1, CalClassLoad, {2, 1, 3}},
        {"raise an absent id", true, 9, CalClassLoad, {1, 2, 3}},
        {"lower an absent id", false, 9, CalClassLoad, {1, 2, 3}},
        {"class above 3", true, 3, 4, {1, 2, 3}},
        {"negative class", false, 1, -1, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        // A fresh kit per case keeps one move from affecting the next.
        VNACalKit kit;
        kit.classes[CalClassLoad] = {1, 2, 3};
        if (c.increase)
            kit.IncreaseStdPriority(c.id, static_cast<CalClass>(c.cls));
        else
            kit.DecreaseStdPriority(c.id, static_cast<CalClass>(c.cls));
        EXPECT_EQ(kit.classes[CalClassLoad], c.expected) << c.what;
    }
}

TEST(VNACalKit, PutAndRemoveInClass)
{
    VNACalKit kit;
    kit.PutStandardInClass(3, CalClassShort);
    kit.PutStandardInClass(1, CalClassShort);
    kit.PutStandardInClass(3, CalClassShort);  // already there: unchanged
    // Class 4 is past the last list; the call must be ignored and not write outside the classes
    // array. The loop below confirms that no other list received the ID.
    kit.PutStandardInClass(5, static_cast<CalClass>(4));
    EXPECT_EQ(kit.classes[CalClassShort], (QList<int>{3, 1}));
    for (int c = 0; c < CalClassCount; ++c) {
        if (c != CalClassShort) {
            EXPECT_TRUE(kit.classes[c].isEmpty()) << c;
        }
    }

    // Assigned directly because PutStandardInClass would not add the second 3. Removal has to take
    // out both copies, leaving {1}.
    kit.classes[CalClassShort] = {3, 1, 3};
    kit.RemoveStandardFromClass(3, static_cast<CalClass>(7));
    EXPECT_EQ(kit.classes[CalClassShort], (QList<int>{3, 1, 3}));
    kit.RemoveStandardFromClass(3, CalClassShort);
    EXPECT_EQ(kit.classes[CalClassShort], (QList<int>{1}));
}

TEST(VNACalKit, RemoveStdAtIndex)
{
    VNACalKit kit = KitWithIDs({10, 20, 30});
    kit.classes[CalClassOpen] = {20, 10};
    kit.classes[CalClassLoad] = {20};
    kit.classes[CalClassThru] = {30, 20};

    // Covers an index below zero, one equal to the size, and one far beyond it. Each is tried on a
    // copy, so the original kit stays intact for the valid removal below.
    for (int bad : {-1, 3, 1000}) {
        VNACalKit copy = kit;
        copy.RemoveStdAtIndex(bad);
        EXPECT_EQ(IDs(copy.standards), (QList<int>{10, 20, 30})) << bad;
        EXPECT_EQ(copy.classes[CalClassThru], (QList<int>{30, 20})) << bad;
    }

    // The argument is a position, not an ID: index 1 holds ID 20. That ID must also leave each
    // class list, otherwise a list would point at a standard that no longer exists. The other IDs
    // keep their order.
    kit.RemoveStdAtIndex(1);
    EXPECT_EQ(IDs(kit.standards), (QList<int>{10, 30}));
    EXPECT_EQ(kit.classes[CalClassOpen], (QList<int>{10}));
    EXPECT_TRUE(kit.classes[CalClassLoad].isEmpty());
    EXPECT_EQ(kit.classes[CalClassThru], (QList<int>{30}));
}

TEST(VNACalKit, LookupsByClassAndType)
{
    VNACalKit kit;
    kit.standards = {Std(1, VNAStandardLoad), Std(2, VNAStandardSlidingLoad), Std(3, VNAStandardData),
                     Std(4, VNAStandardLoad), Std(5, VNAStandardShort)};
    // The list order differs from the kit order, and 99 has no standard, so the lookups below show
    // which of the two lists they follow.
    kit.classes[CalClassLoad] = {4, 99, 1, 2};
    kit.classes[CalClassShort] = {5};
    kit.classes[CalClassThru] = {3, 5};

    // Follows the order of the kit's standards. The type is compared exactly, so data standard 3
    // is not returned as a load, although IsStandardType would accept it.
    EXPECT_EQ(IDs(kit.GetStandards(VNAStandardLoad)), (QList<int>{1, 4}));
    EXPECT_EQ(IDs(kit.GetStandards(VNAStandardData)), (QList<int>{3}));
    // Follows the priority order of the class list, which is why 4 comes before 1.
    EXPECT_EQ(IDs(kit.GetStandardsWithClass(CalClassLoad)), (QList<int>{4, 1, 2}));  // 99 has no standard
    EXPECT_TRUE(kit.GetStandardsWithClass(static_cast<CalClass>(4)).isEmpty());
    // The raw ID list is returned as stored and still includes 99.
    EXPECT_EQ(kit.GetStandardIDsWithClass(CalClassLoad), (QList<int>{4, 99, 1, 2}));
    EXPECT_TRUE(kit.GetStandardIDsWithClass(static_cast<CalClass>(4)).isEmpty());
    EXPECT_EQ(kit.GetStandardsNotInClass(CalClassLoad), (QList<int>{3, 5}));
    // An unknown class contains nothing, so all standards count as being outside it.
    EXPECT_EQ(kit.GetStandardsNotInClass(static_cast<CalClass>(4)), (QList<int>{1, 2, 3, 4, 5}));

    bool ok = false;
    EXPECT_EQ(kit.GetClassOfStandard(5, ok), CalClassShort);  // Short is searched before Thru
    EXPECT_TRUE(ok);
    // Only the class lists are searched, so an ID is found even when no standard carries it.
    EXPECT_EQ(kit.GetClassOfStandard(99, ok), CalClassLoad);
    EXPECT_TRUE(ok);
    ok = true;
    // The value returned for an ID in no class is also a valid class, so only ok tells a miss from
    // a real match.
    EXPECT_EQ(kit.GetClassOfStandard(7, ok), CalClassOpen);
    EXPECT_FALSE(ok);

    kit.standards.append(Std(4, VNAStandardOpen, VNAGenderMale, "second 4"));
    EXPECT_EQ(kit.GetStandard(4, ok).Type, VNAStandardLoad);  // the first with the ID
    EXPECT_TRUE(ok);
    const CalKitStandardInfo missing = kit.GetStandard(42, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(missing.ID, CalKitStandardInfo().ID);
}

TEST(VNACalKit, CanPerformPerType)
{
    const struct {
        const char* what;
        // The kits have no standards at all, so the answer depends only on which class lists are
        // non-empty. SOL and SOLR both need open, short and load; SOLT needs a thru as well.
        QList<int> filled;  // classes with one ID
        bool solt, sol, solr;
    } cases[] = {
        {"all four classes", {CalClassOpen, CalClassShort, CalClassLoad, CalClassThru}, true, true, true},
        {"no thru", {CalClassOpen, CalClassShort, CalClassLoad}, false, true, true},
        {"no load", {CalClassOpen, CalClassShort, CalClassThru}, false, false, false},
        {"no open", {CalClassShort, CalClassLoad, CalClassThru}, false, false, false},
        {"empty", {}, false, false, false},
    };
    for (const auto& c : cases) {
        VNACalKit kit;
        for (int cls : c.filled)
            kit.classes[cls] = {1};
        EXPECT_EQ(kit.CanPerform(VNACalTypeSOLT), c.solt) << c.what;
        EXPECT_EQ(kit.CanPerform(VNACalTypeSOL), c.sol) << c.what;
        EXPECT_EQ(kit.CanPerform(VNACalTypeSOLR), c.solr) << c.what;
        // Values outside the three known types must give false for a full kit too.
        EXPECT_FALSE(kit.CanPerform(static_cast<VNACalType>(3))) << c.what;
        EXPECT_FALSE(kit.CanPerform(static_cast<VNACalType>(-1))) << c.what;
    }
}

TEST(VNACalKit, HadStdsForGender)
{
    VNACalKit kit;
    // The male set is complete with short, open and sliding load, so a sliding load counts as a
    // load here. The female set lacks a load until standard 8 is added.
    kit.standards = {Std(1, VNAStandardShort), Std(2, VNAStandardOpen), Std(3, VNAStandardSlidingLoad),
                     Std(4, VNAStandardShort, VNAGenderFemale), Std(5, VNAStandardOpen, VNAGenderFemale),
                     Std(6, VNAStandardData, VNAGenderFemale), Std(7, VNAStandardThru, VNAGenderFemale)};
    EXPECT_TRUE(kit.HadStdsForGender(VNAGenderMale));
    EXPECT_FALSE(kit.HadStdsForGender(VNAGenderFemale));  // data and thru do not stand in for a load
    kit.standards.append(Std(8, VNAStandardLoad, VNAGenderFemale));
    EXPECT_TRUE(kit.HadStdsForGender(VNAGenderFemale));
}

// ---- kit file ----

class KitFile : public ScratchDir {
protected:
    // Holds one standard of each storage kind: a model described by coefficients, a one-port data
    // set, and a two-port data set. Tests refer to them by position 0, 1 and 2, so the order must
    // not change.
    static VNACalKit SampleKit()
    {
        VNACalKit kit;
        kit.name = "sample";
        kit.Description = "Bench kit";
        kit.Connector = VNAConnector3_5mm;
        // Both module flags are set opposite to their defaults, so a flag that is not saved or not
        // loaded shows up as a difference.
        kit.IsUCal = true;
        kit.IsFactoryUCal = false;

        CalKitStandardInfo open = Std(1, VNAStandardOpen, VNAGenderFemale, "Open F");
        open.UCalPort = 1;
        open.FMin = 1e6;
        open.Delay = 29.243;
        open.Loss = 2.2;
        open.Z0 = 50.1;
        open.C0 = 49.43;
        open.C1 = -310.13;
        open.C2 = 23.17;
        open.C3 = -0.16;
        open.L0 = 2.1;
        open.L1 = -0.3;
        open.L2 = 0.04;
        open.L3 = -0.005;

        CalKitStandardInfo reflect = Std(2, VNAStandardData, VNAGenderMale, "Measured short");
        reflect.DataFileName = "short.s1p";
        reflect.FMax = 20e9;
        reflect.DataReflectOnly = true;
        // Dividing by three gives frequencies such as 1033333333.33..., which have no short
        // decimal form and come back equal only if the file keeps full double precision.
        for (int i = 0; i < 201; ++i)
            reflect.DataFreqs.append(1e9 + i * 1e8 / 3.0);
        reflect.data.S11 = Ramp(201, -0.9);

        CalKitStandardInfo thru = Std(3, VNAStandardData, VNAGenderMale, "Measured thru");
        thru.DataFileName = "thru.s2p";
        thru.DataReflectOnly = false;
        thru.DataFreqs = {1e9, 2e9, 3e9};
        thru.data.S11 = Ramp(3, 0.01);
        thru.data.S21 = Ramp(3, 0.9);
        thru.data.S12 = Ramp(3, 0.8);
        thru.data.S22 = Ramp(3, 0.02);

        kit.standards = {open, reflect, thru};
        // Standard 2 sits in two classes, and the load class stays empty so that an empty list is
        // written and read back as well.
        kit.classes[CalClassOpen] = {1, 2};
        kit.classes[CalClassShort] = {2};
        kit.classes[CalClassThru] = {3};
        return kit;
    }

    void SaveKit(const VNACalKit& kit, const QString& file)
    {
        ApplicationSettings s(Path(file));
        kit.Save(s);
    }
};

// Covers the identity and model coefficients only; the data fields and DataReflectOnly are left to
// the caller. Numbers are compared exactly, without a tolerance, because saving and loading must
// not change them.
void ExpectSameModel(const CalKitStandardInfo& a, const CalKitStandardInfo& b)
{
    EXPECT_EQ(a.ID, b.ID);
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.Description, b.Description);
    EXPECT_EQ(a.Gender, b.Gender);
    EXPECT_EQ(a.UCalPort, b.UCalPort);
    EXPECT_EQ(a.FMin, b.FMin);
    EXPECT_EQ(a.FMax, b.FMax);
    EXPECT_EQ(a.Delay, b.Delay);
    EXPECT_EQ(a.Loss, b.Loss);
    EXPECT_EQ(a.Z0, b.Z0);
    EXPECT_EQ(a.C0, b.C0);
    EXPECT_EQ(a.C1, b.C1);
    EXPECT_EQ(a.C2, b.C2);
    EXPECT_EQ(a.C3, b.C3);
    EXPECT_EQ(a.L0, b.L0);
    EXPECT_EQ(a.L1, b.L1);
    EXPECT_EQ(a.L2, b.L2);
    EXPECT_EQ(a.L3, b.L3);
}

TEST_F(KitFile, RoundTripOfModelAndDataStandards)
{
    const VNACalKit kit = SampleKit();
    SaveKit(kit, "sample.kvk");

    // Starts from defaults, so each matching value below must have come from the file.
    VNACalKit back;
    {
        ApplicationSettings s(Path("sample.kvk"));
        ASSERT_TRUE(back.Load(s));
    }
    EXPECT_TRUE(back.name.isEmpty());  // the name belongs to the file, not its contents
    EXPECT_EQ(back.Description, kit.Description);
    EXPECT_EQ(back.Connector, kit.Connector);
    EXPECT_EQ(back.IsUCal, kit.IsUCal);
    EXPECT_EQ(back.IsFactoryUCal, kit.IsFactoryUCal);
    ASSERT_EQ(back.standards.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectSameModel(back.standards[i], kit.standards[i]);
        EXPECT_EQ(back.standards[i].DataReflectOnly, kit.standards[i].DataReflectOnly);
    }
    for (int c = 0; c < CalClassCount; ++c)
        EXPECT_EQ(back.classes[c], kit.classes[c]) << c;

    const CalKitStandardInfo& reflect = back.standards[1];
    EXPECT_EQ(reflect.DataFileName, QString("short.s1p"));
    EXPECT_EQ(reflect.DataFreqs, kit.standards[1].DataFreqs);  // doubles keep full precision
    // Unlike the frequencies, the S-parameters are expected to equal Narrow of the saved values
    // and not the values themselves.
    EXPECT_EQ(reflect.data.S11, Narrow(kit.standards[1].data.S11));
    // The file has no S21, S12 or S22 for a reflect-only standard. Loading fills them with zeros
    // to the length of S11, so all four vectors have the same size.
    const CVector zeros(201);
    EXPECT_EQ(reflect.data.S21, zeros);
    EXPECT_EQ(reflect.data.S12, zeros);
    EXPECT_EQ(reflect.data.S22, zeros);

    const CalKitStandardInfo& thru = back.standards[2];
    EXPECT_EQ(thru.DataFreqs, kit.standards[2].DataFreqs);
    EXPECT_EQ(thru.data.S11, Narrow(kit.standards[2].data.S11));
    EXPECT_EQ(thru.data.S21, Narrow(kit.standards[2].data.S21));
    EXPECT_EQ(thru.data.S12, Narrow(kit.standards[2].data.S12));
    EXPECT_EQ(thru.data.S22, Narrow(kit.standards[2].data.S22));

    // The model standard carries no data keys; the reflect-only one no S21.
    const QByteArray text = FileText("sample.kvk");
    // From here the raw text is checked, because a round trip alone would still pass if saving and
    // loading changed format together. The newlines around an entry make the whole line match, so
    // Connector=3 cannot match Connector=30.
    EXPECT_TRUE(text.contains("[CalKit]"));
    EXPECT_TRUE(text.contains("\nVersion=1\n"));
    EXPECT_TRUE(text.contains("\nConnector=3\n"));
    EXPECT_TRUE(text.contains("\nStandards\\size=3\n"));
    EXPECT_TRUE(text.contains("\nStandards\\1\\FMax=9.99e+11\n"));
    EXPECT_TRUE(text.contains("\nStandards\\1\\ID=1\n"));
    // Matching on the prefix rules out every key of this standard that starts with Data, not just
    // one of them.
    EXPECT_FALSE(text.contains("Standards\\1\\Data"));
    EXPECT_TRUE(text.contains("Standards\\2\\DataS11="));
    EXPECT_FALSE(text.contains("Standards\\2\\DataS21"));
    EXPECT_TRUE(text.contains("Standards\\3\\DataS21="));
    // The array element counts from 1 but the key inside it counts from 0: element 1 holds key 0
    // with ID 1, and element 2 holds key 1 with ID 2.
    EXPECT_TRUE(text.contains("\nKitClasses\\SOLT\\Open\\1\\0=1\n"));
    EXPECT_TRUE(text.contains("\nKitClasses\\SOLT\\Open\\2\\1=2\n"));
    EXPECT_TRUE(text.contains("\nKitClasses\\SOLT\\Open\\size=2\n"));
    EXPECT_TRUE(text.contains("\nKitClasses\\SOLT\\Load\\size=0\n"));
    EXPECT_FALSE(text.contains("sample"));
}

TEST_F(KitFile, SaveKeepsOtherKeysOfTheGroup)
{
    {
        ApplicationSettings s(Path("k.kvk"));
        // Puts a foreign key into the group that the kit uses. Saving a kit must overwrite its own
        // keys without clearing the group.
        s.Save("CalKit/Custom", 7);
    }
    SaveKit(SampleKit(), "k.kvk");
    ApplicationSettings s(Path("k.kvk"));
    EXPECT_EQ(s.Load("CalKit/Custom").toInt(), 7);
}

TEST_F(KitFile, OtherVersionIsRefusedWithTheKitUnchanged)
{
    const QString path = Fixture("kit_version2.kvk");
    VNACalKit kit = SampleKit();
    ApplicationSettings s(path);
    // The kit starts out full, so the checks below show that a refused version leaves the
    // description, connector, standards and open class untouched instead of half replaced.
    EXPECT_FALSE(kit.Load(s));
    EXPECT_EQ(kit.Description, QString("Bench kit"));
    EXPECT_EQ(kit.Connector, VNAConnector3_5mm);
    EXPECT_EQ(IDs(kit.standards), (QList<int>{1, 2, 3}));
    EXPECT_EQ(kit.classes[CalClassOpen], (QList<int>{1, 2}));
    // The reader left its group: a top-level key still reads.
    EXPECT_EQ(s.Load("Marker").toInt(), 5);
}

TEST_F(KitFile, MechanicalKitWithoutVersionOrModuleKeys)
{
    // No "Version", "UCalPort", "IsUCal", "IsFactoryUCal" and no "KitClasses".
    const QString path = Fixture("kit_mechanical.kvk");
    VNACalKit kit = SampleKit();  // has standards, classes and module flags set
    kit.IsUCal = false;
    kit.IsFactoryUCal = true;
    {
        ApplicationSettings s(path);
        // A missing version does not count as a different one, so the load succeeds.
        ASSERT_TRUE(kit.Load(s));
        EXPECT_EQ(s.Load("Marker").toInt(), 5);
    }
    EXPECT_EQ(kit.Description, QString("Mechanical"));
    EXPECT_EQ(kit.Connector, VNAConnectorN);
    EXPECT_FALSE(kit.IsUCal);
    EXPECT_TRUE(kit.IsFactoryUCal);
    // The sample's IDs 1, 2 and 3 must be gone: loading replaces the standards and does not merge
    // them. The check is fatal because the lines below index the list.
    ASSERT_EQ(IDs(kit.standards), (QList<int>{4, 9}));  // exactly the file's standards
    EXPECT_EQ(kit.standards[0].UCalPort, 0);
    EXPECT_EQ(kit.standards[0].Type, VNAStandardLoad);
    EXPECT_EQ(kit.standards[0].FMax, 3e9);
    EXPECT_EQ(kit.standards[0].Z0, 50.0);  // absent key: default
    EXPECT_EQ(kit.standards[1].Type, VNAStandardThru);
    // Absent class keys empty the lists. Keeping the old ones would leave IDs that refer to the
    // previous standards.
    for (int c = 0; c < CalClassCount; ++c)
        EXPECT_TRUE(kit.classes[c].isEmpty()) << c;
    // The kit does contain a load and a thru, but with no class assignments it supports none of
    // the calibrations.
    for (VNACalType t : {VNACalTypeSOLT, VNACalTypeSOL, VNACalTypeSOLR})
        EXPECT_FALSE(kit.CanPerform(t));
}

TEST_F(KitFile, ElementWithoutIdOrTypeGetsTheDefaults)
{
    // The array size alone declares the element, so a standard is created even though its ID and
    // type are missing.
    WriteText("partial.kvk", "[CalKit]\nStandards\\size=1\nStandards\\1\\Description=nameless\n");
    VNACalKit kit;
    ApplicationSettings s(Path("partial.kvk"));
    ASSERT_TRUE(kit.Load(s));
    ASSERT_EQ(kit.standards.size(), 1);
    EXPECT_EQ(kit.standards[0].ID, 0);
    EXPECT_EQ(kit.standards[0].Type, VNAStandardShort);
    EXPECT_EQ(kit.standards[0].Description, QString("nameless"));
}

} // namespace
