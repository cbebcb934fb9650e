/*
 * Tests the map that assigns standards to frequency ranges and the saving and loading of that map.
 * A parameterized suite replays sequences of AddStd, then checks the resulting list, the ID found
 * at single frequencies and whether whole ranges are covered. Other tests set the entry list
 * directly, to pin down lookups on lists that AddStd would not build. The file tests write or read
 * INI text and check that Load replaces old content, skips incomplete elements and leaves the
 * settings reader in the group where it started.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "application_settings.h"
#include "cal_test_util.h"
#include "vna_cal_std_mapper.h"
#include "vna_calkit.h"

using Entry = VNACalStdMapper::Entry;

// At global scope, where argument-dependent lookup finds them for Entry.
static bool operator==(const Entry& a, const Entry& b)
{
    // Frequencies are compared exactly, which is intended: AddStd should store them unchanged, and
    // a trip through a file must bring back the same doubles.
    return a.Std == b.Std && a.Priority == b.Priority && a.StartFreq == b.StartFreq && a.StopFreq == b.StopFreq;
}

// GoogleTest uses this to print entries when a comparison fails, in the order Std, Priority, start
// and stop, the same order as the braced entries in the tables.
static std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << "{" << e.Std << ", p" << e.Priority << ", " << e.StartFreq << ".." << e.StopFreq << "}";
}

namespace {

// Copies the entries into a std::vector, so that they can be compared with a braced list in one
// EXPECT_EQ that checks length, order and content together.
std::vector<Entry> List(const VNACalStdMapper& m) { return std::vector<Entry>(m.entries.begin(), m.entries.end()); }

struct Add {
    int id;
    double start, stop;
};

// One GetID query and its answer, where -1 means that no entry serves the frequency.
struct Probe {
    double f;
    int id;
};

// One IsFullyMapped query. A range counts as mapped only if it is covered without a gap, so both
// ends can be mapped and the result still be false, as with 0.5 to 4 GHz in the gap case.
struct Coverage {
    double start, stop;
    bool mapped;
};

// The adds are replayed in order on an empty map. Expected holds the list in stored order, which
// goes by start frequency, while Priority records how recently an ID was added, 0 being the
// newest.
struct MapperCase {
    const char* what;
    std::vector<Add> adds;
    std::vector<Entry> expected;
    std::vector<Probe> probes;
    std::vector<Coverage> coverage;
};

// Lets GoogleTest show the case by its description instead of dumping the bytes of the struct.
void PrintTo(const MapperCase& c, std::ostream* os) { *os << c.what; }

class MapperSequence : public ::testing::TestWithParam<MapperCase> {};

TEST_P(MapperSequence, ListLookupAndCoverage)
{
    const MapperCase& c = GetParam();
    VNACalStdMapper m;
    for (const Add& a : c.adds)
        m.AddStd(a.id, a.start, a.stop);
    // Checked before the lookups, so a failure here tells a wrong list apart from a wrong search
    // through a right one.
    EXPECT_EQ(List(m), c.expected);
    for (const Probe& p : c.probes)
        EXPECT_EQ(m.GetID(p.f), p.id) << "GetID(" << p.f << ")";
    for (const Coverage& cv : c.coverage)
        EXPECT_EQ(m.IsFullyMapped(cv.start, cv.stop), cv.mapped) << "IsFullyMapped(" << cv.start << ", " << cv.stop << ")";
}

constexpr double G = 1e9;

// Adding an ID gives it priority 0 and pushes down only those that were newer. After 1, 2, 3 the
// priorities are 2, 1, 0; adding 1 again makes them 0, 2, 1, while adding 2 again instead gives 2,
// 0, 1. Where ranges overlap the lowest number wins, so at 3 GHz the newer sliding load 5 beats
// load 6. Both range ends are inclusive: at exactly 1 GHz two touching entries both match and the
// newer one answers.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapperSequence,
    ::testing::Values(
        MapperCase{"empty", {}, {}, {{0, -1}, {1 * G, -1}}, {{0, 0, false}, {40e6, 40 * G, false}}},
        MapperCase{"one broadband entry",
                   {{5, 0, 999 * G}},
                   {{5, 0, 0, 999 * G}},
                   {{40 * G, 5}, {0, 5}, {999 * G, 5}, {1000 * G, -1}, {-1, -1}},
                   {{40e6, 40 * G, true}, {0, 999 * G, true}, {-1, 1 * G, false}, {0, 1000 * G, false}}},
        MapperCase{"low-band load then a newer sliding load",
                   {{6, 0, 3.001 * G}, {5, 2.99 * G, 999 * G}},
                   {{6, 1, 0, 3.001 * G}, {5, 0, 2.99 * G, 999 * G}},
                   {{1 * G, 6}, {2.98 * G, 6}, {2.99 * G, 5}, {3.0 * G, 5}, {3.001 * G, 5}, {40 * G, 5}},
                   {{0, 40 * G, true}}},
        MapperCase{"the low-band load added again wins its whole range back",
                   {{6, 0, 3.001 * G}, {5, 2.99 * G, 999 * G}, {6, 2.99 * G, 3.001 * G}},
                   {{6, 0, 0, 3.001 * G}, {5, 1, 2.99 * G, 999 * G}},
                   {{2.99 * G, 6}, {3.001 * G, 6}, {3.0011 * G, 5}},
                   {{0, 40 * G, true}}},
        MapperCase{"a gap between two entries",
                   {{1, 0, 1 * G}, {2, 2 * G, 5 * G}},
                   {{1, 1, 0, 1 * G}, {2, 0, 2 * G, 5 * G}},
                   {{1 * G, 1}, {1.5 * G, -1}, {2 * G, 2}},
                   {{0.5 * G, 4 * G, false}, {2.5 * G, 4 * G, false}, {0, 1 * G, true}, {0.5 * G, 0.9 * G, true}}},
        MapperCase{"touching ranges count as joined",
                   {{1, 0, 1 * G}, {2, 1 * G, 2 * G}},
                   {{1, 1, 0, 1 * G}, {2, 0, 1 * G, 2 * G}},
                   {{1 * G, 2}},
                   {{0, 2 * G, true}, {0, 2.0000001 * G, false}}},
        MapperCase{"three new IDs, then the first again",
                   {{1, 0, 1 * G}, {2, 1 * G, 2 * G}, {3, 2 * G, 3 * G}, {1, 0, 1 * G}},
                   {{1, 0, 0, 1 * G}, {2, 2, 1 * G, 2 * G}, {3, 1, 2 * G, 3 * G}},
                   {},
                   {{0, 3 * G, true}}},
        MapperCase{"three new IDs get priorities in the order added",
                   {{1, 0, 1 * G}, {2, 1 * G, 2 * G}, {3, 2 * G, 3 * G}},
                   {{1, 2, 0, 1 * G}, {2, 1, 1 * G, 2 * G}, {3, 0, 2 * G, 3 * G}},
                   {},
                   {}},
        MapperCase{"re-adding the middle pushes down only the newer one",
                   {{1, 0, 1 * G}, {2, 1 * G, 2 * G}, {3, 2 * G, 3 * G}, {2, 0, 1}},
                   {{1, 2, 0, 1 * G}, {2, 0, 1 * G, 2 * G}, {3, 1, 2 * G, 3 * G}},
                   {},
                   {}},
        MapperCase{"a known ID keeps its stored range",
                   {{4, 1 * G, 2 * G}, {4, 0, 10 * G}},
                   {{4, 0, 1 * G, 2 * G}},
                   {{0.5 * G, -1}, {5 * G, -1}, {1.5 * G, 4}},
                   {{0, 10 * G, false}}},
        MapperCase{"a later entry of the same start goes before the older one",
                   {{1, 0, 10 * G}, {2, 0, 5 * G}, {3, 0, 1 * G}},
                   {{3, 0, 0, 1 * G}, {2, 1, 0, 5 * G}, {1, 2, 0, 10 * G}},
                   {{0.5 * G, 3}, {3 * G, 2}, {7 * G, 1}},
                   {{0, 10 * G, true}}},
        MapperCase{"inserted before the first entry starting at or above its start",
                   {{1, 5 * G, 6 * G}, {2, 1 * G, 2 * G}, {3, 3 * G, 4 * G}, {4, 7 * G, 8 * G}},
                   {{2, 2, 1 * G, 2 * G}, {3, 1, 3 * G, 4 * G}, {1, 3, 5 * G, 6 * G}, {4, 0, 7 * G, 8 * G}},
                   {},
                   {{1 * G, 2 * G, true}, {1 * G, 3 * G, false}}}));

TEST(VNACalStdMapper, AddStdTakesTheStandardsRange)
{
    CalKitStandardInfo std;
    std.ID = 12;
    std.FMin = 2e6;
    std.FMax = 18e9;
    VNACalStdMapper m;
    m.AddStd(std);
    // The overload taking a standard uses FMin and FMax as the range, and the first entry of a map
    // gets priority 0.
    EXPECT_EQ(List(m), (std::vector<Entry>{{12, 0, 2e6, 18e9}}));
}

TEST(VNACalStdMapper, LookupsOnAListAsReadFromAFile)
{
    VNACalStdMapper m;
    // Unsorted, with a tie and an entry carrying the "no priority" mark.
    m.entries = {{7, 1, 0, 10 * G}, {8, 1, 0, 10 * G}, {9, VNACalStdMapper::NoPriority, 0, 20 * G},
                 {3, 0, 15 * G, 16 * G}, {4, 2, 5 * G, 12 * G}};
    // Entries 7, 8, 9 and 4 all cover 5 GHz. Entry 4 loses with priority 2, and 9 has no priority,
    // which leaves the tie between 7 and 8.
    EXPECT_EQ(m.GetID(5 * G), 7);       // equal priority: first in list order
    // Here 7 and 8 have ended at 10 GHz, so the less preferred entry 4 answers.
    EXPECT_EQ(m.GetID(11 * G), 4);
    EXPECT_EQ(m.GetID(13 * G), -1);     // only the entry without a priority covers it
    EXPECT_EQ(m.GetID(15.5 * G), 3);
    // Coverage walks list order from the first entry and passes over what starts beyond reach.
    EXPECT_TRUE(m.IsFullyMapped(0, 20 * G));  // the entry of 9 reaches 20 GHz
    m.entries = {{1, 0, 0, 1 * G}, {2, 0, 5 * G, 6 * G}, {3, 0, 0.5 * G, 2 * G}};
    // The first entry reaches 1 GHz, the second starts at 5 GHz and is passed over, and the third
    // starts at 0.5 GHz, within reach, and extends coverage to 2 GHz.
    EXPECT_TRUE(m.IsFullyMapped(0, 2 * G));
    // Nothing covers 2 to 5 GHz, so the entry that ends at 6 GHz cannot help.
    EXPECT_FALSE(m.IsFullyMapped(0, 6 * G));
    m.entries = {{1, 0, 1 * G, 2 * G}, {2, 0, 0, 1 * G}};
    EXPECT_FALSE(m.IsFullyMapped(0, 2 * G));  // counted from the first entry's start
}

class StdMapperFile : public caltest::ScratchDir {};

TEST_F(StdMapperFile, RoundTripKeepsOrderAndPriorities)
{
    VNACalStdMapper m;
    // The starts and priorities are out of order, so a Load that rebuilt the list through AddStd
    // would be noticed. One third of 1e9 has no finite decimal form and tests that the text keeps
    // full precision.
    m.entries = {{7, 3, 5 * G, 6 * G}, {2, 0, 0, 1.0 / 3.0 * G}, {9, 1000000, -1, 999e9}};
    {
        // The inner block destroys the writer before the file text is examined and a second
        // settings object opens the same file.
        ApplicationSettings s(Path("map.ini"));
        s.BeginGroup("Outer");
        m.Save("StdMap4", s);
        s.EndGroup();
    }
    const QByteArray text = FileText("map.ini");
    // Array elements are numbered from 1 in the file, so the third entry is found under index 3,
    // and size holds the count.
    EXPECT_TRUE(text.contains("StdMap4\\Mapping\\size=3\n"));
    EXPECT_TRUE(text.contains("StdMap4\\Mapping\\1\\Std=7\n"));
    EXPECT_TRUE(text.contains("StdMap4\\Mapping\\3\\Priority=1000000\n"));

    VNACalStdMapper back;
    back.AddStd(1, 0, 1);  // replaced, not merged
    ApplicationSettings s(Path("map.ini"));
    s.BeginGroup("Outer");
    EXPECT_TRUE(back.Load("StdMap4", s));
    EXPECT_EQ(List(back), List(m));
    // Written while Outer is still open. Had Load stayed inside its own group, the key would end
    // up below StdMap4 and the lookup by full path would not find it.
    s.Save("After", 1);
    s.EndGroup();
    EXPECT_EQ(s.Load("Outer/After").toInt(), 1);  // the reader left its groups
}

TEST_F(StdMapperFile, EmptyMappingFailsAndTheNextGroupStillReads)
{
    const QString path = Fixture("mapper_empty_then_full.ini");
    ApplicationSettings s(path);
    s.BeginGroup("MeasuredStandards");
    VNACalStdMapper empty;
    // Gives the map something to lose, so the check below proves that a failed Load clears it
    // instead of leaving the old entry in place.
    empty.AddStd(1, 0, 1);
    EXPECT_FALSE(empty.Load("StdMap0", s));
    EXPECT_TRUE(empty.entries.isEmpty());
    VNACalStdMapper absent;
    // A group that does not exist is reported in the same way as one with an empty mapping.
    EXPECT_FALSE(absent.Load("StdMap9", s));
    VNACalStdMapper next;
    // Succeeds only if both failed loads closed the groups they had opened, because StdMap1 is
    // looked up relative to MeasuredStandards.
    EXPECT_TRUE(next.Load("StdMap1", s));
    EXPECT_EQ(List(next), (std::vector<Entry>{{3, 0, 0, 4e9}}));
    s.EndGroup();
    EXPECT_EQ(s.Load("Marker").toInt(), 5);
}

TEST_F(StdMapperFile, ElementsLackingAKeyAreSkipped)
{
    // In StdMap0 the first element lacks StopFreq, the second is complete, the third lacks Std,
    // and the fourth has all four keys but no numbers. The single element of StdMap1 lacks
    // Priority.
    WriteText("partial.ini",
              "[StdMap0]\n"
              "Mapping\\size=4\n"
              "Mapping\\1\\Std=1\nMapping\\1\\Priority=0\nMapping\\1\\StartFreq=0\n"
              "Mapping\\2\\Std=2\nMapping\\2\\Priority=1\nMapping\\2\\StartFreq=0\nMapping\\2\\StopFreq=5e9\n"
              "Mapping\\3\\Priority=2\nMapping\\3\\StartFreq=0\nMapping\\3\\StopFreq=5e9\n"
              "Mapping\\4\\Std=abc\nMapping\\4\\Priority=x\nMapping\\4\\StartFreq=y\nMapping\\4\\StopFreq=z\n"
              "[StdMap1]\n"
              "Mapping\\size=1\nMapping\\1\\Std=1\nMapping\\1\\StartFreq=0\nMapping\\1\\StopFreq=1\n");
    ApplicationSettings s(Path("partial.ini"));
    VNACalStdMapper m;
    // One complete element is enough for success; the skipped ones do not make the load fail.
    EXPECT_TRUE(m.Load("StdMap0", s));
    // Non-numeric values still count as present and read as 0.
    EXPECT_EQ(List(m), (std::vector<Entry>{{2, 1, 0, 5e9}, {0, 0, 0, 0}}));
    // The map still holds the two entries from StdMap0 at this point, so the check after it also
    // shows that they are dropped on failure.
    EXPECT_FALSE(m.Load("StdMap1", s));  // no complete element left
    EXPECT_TRUE(m.entries.isEmpty());
}

} // namespace
