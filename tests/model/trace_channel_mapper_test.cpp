// The map from (channel, measurement number) to trace-table slots.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "application_settings.h"
#include "trace_channel_mapper.h"

namespace {

// One map carries through the whole test, so each block starts from what the blocks above left in
// it.
TEST(TraceChannelMapper, PositionsHolesAndRemoval)
{
    TraceChannelMapper map;
    // Writing position 3 of an empty channel creates positions 0 to 2 as holes. A hole reads as
    // -1, and the first one is the next available position, here 0.
    map.SetPos(0, 3, 7);
    EXPECT_EQ(map.GetPos(0, 0), -1);
    EXPECT_EQ(map.GetPos(0, 3), 7);
    EXPECT_EQ(map.GetNextAvailablePos(0), 0);
    // Both lists skip holes: the first gives slots, the second the measurement numbers that hold
    // them.
    EXPECT_EQ(map.GetTracesOnChannel(0), QVector<int>{7});
    EXPECT_EQ(map.GetSCPITracesOnChannel(0), QVector<int>{3});

    // Remove takes a slot, not a measurement number: slot 7 turns position 3 back into a hole.
    map.Remove(7);
    EXPECT_TRUE(map.GetTracesOnChannel(0).isEmpty());
    EXPECT_EQ(map.GetPos(0, 3), -1);
    EXPECT_FALSE(map.IsDefined(0, 3));
    EXPECT_EQ(map.GetNextAvailablePos(0), 0);
    map.SetPos(0, 0, 1);
    map.SetPos(0, 1, 2);
    map.SetPos(0, 2, 4);
    map.SetPos(0, 3, 5);
    EXPECT_EQ(map.GetNextAvailablePos(0), 4); // the length: positions keep their numbers

    // Slot 0 is a real trace.
    map.SetPos(2, 0, 0);
    // Position 1 stays a hole, so the lists below have two entries, not three.
    map.SetPos(2, 2, 9);
    EXPECT_TRUE(map.IsDefined(2, 0));
    // Reads past the end or below zero answer -1, just like a hole.
    EXPECT_EQ(map.GetPos(2, 10), -1);
    EXPECT_EQ(map.GetPos(2, -1), -1);
    EXPECT_EQ(map.GetSCPITracesOnChannel(2), (QVector<int>{0, 2}));
    EXPECT_EQ(map.GetTracesOnChannel(2), (QVector<int>{0, 9}));

    // A slot in two channels: only the lower channel's entry goes.
    map.SetPos(5, 0, 4);
    map.Remove(4);
    EXPECT_EQ(map.GetPos(0, 2), -1);
    EXPECT_EQ(map.GetPos(5, 0), 4);

    // Positions 0, 1 and 3 were still filled, so a next position of 0 rather than 2 shows that the
    // whole channel was emptied. The other channels keep their numbers.
    map.DeleteChannel(0);
    EXPECT_EQ(map.GetNextAvailablePos(0), 0);
    EXPECT_EQ(map.GetPos(2, 2), 9);
    map.Clear();
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_TRUE(map.GetSCPITracesOnChannel(ch).isEmpty());

    // Channels outside 0..7 touch nothing.
    map.SetPos(8, 0, 1);
    map.SetPos(-1, 0, 1);
    EXPECT_EQ(map.GetPos(8, 0), -1);
    EXPECT_TRUE(map.GetTracesOnChannel(-1).isEmpty());
}

// Each test gets its own temporary directory, removed with the fixture, so no preset file carries
// over from one test to the next.
class MapperFile : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath("map.ini"); }
    QTemporaryDir dir;
};

TEST_F(MapperFile, RoundTrip)
{
    TraceChannelMapper saved;
    saved.SetPos(0, 0, 0);
    // Leaves a hole at position 1, which has to survive the trip through the file.
    saved.SetPos(0, 2, 3);
    saved.SetPos(7, 1, 12);
    {
        // The scope destroys the settings object before the same path is opened again for reading.
        ApplicationSettings s(Path());
        saved.SavePreset(s);
    }
    QSettings raw(Path(), QSettings::IniFormat);
    // QSettings numbers array entries from 1 in its keys: CH/1 is channel 0, and TR/2 is position
    // 1, the hole.
    EXPECT_EQ(raw.value("TraceChannelMapper/CH/size").toInt(), 8);
    EXPECT_EQ(raw.value("TraceChannelMapper/CH/1/TR/size").toInt(), 3);
    EXPECT_EQ(raw.value("TraceChannelMapper/CH/1/TR/2/Map").toInt(), -1);
    EXPECT_EQ(raw.value("TraceChannelMapper/CH/2/TR/size").toInt(), 0);

    TraceChannelMapper loaded;
    {
        ApplicationSettings s(Path());
        loaded.LoadPreset(s);
    }
    for (int ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(loaded.GetSCPITracesOnChannel(ch), saved.GetSCPITracesOnChannel(ch)) << ch;
        EXPECT_EQ(loaded.GetTracesOnChannel(ch), saved.GetTracesOnChannel(ch)) << ch;
    }
    // Position 1 is still free, so the load did not close the gap.
    EXPECT_EQ(loaded.GetNextAvailablePos(0), 1);
}

TEST_F(MapperFile, LoadsWhatTheFileHolds)
{
    {
        QSettings raw(Path(), QSettings::IniFormat);
        raw.beginGroup("TraceChannelMapper");
        // An explicit size makes QSettings store that number even when fewer entries are written.
        raw.beginWriteArray("CH", 3);
        raw.setArrayIndex(0);
        raw.beginWriteArray("TR", 4);
        raw.setArrayIndex(0);
        raw.setValue("Map", "5");
        raw.setArrayIndex(1);
        raw.setValue("Map", "abc"); // not a number
        raw.setArrayIndex(3);
        raw.setValue("Map", 2);
        raw.endArray(); // position 2 has no "Map"
        // Index 1 is skipped, so the file holds no keys for channel 1 although the array size of 3
        // includes it.
        raw.setArrayIndex(2);
        raw.beginWriteArray("TR", 100000);
        raw.endArray();
        raw.endArray();
        raw.endGroup();
    }
    TraceChannelMapper map;
    // Old entries show which channels a load replaces: those within the stored array size lose
    // theirs, even when the file has nothing for them.
    map.SetPos(1, 0, 8); // channel 1 is in the file with no positions
    map.SetPos(4, 1, 6); // beyond the file's three channels: kept
    {
        ApplicationSettings s(Path());
        map.LoadPreset(s);
    }
    // Channel 0 loads as 5, -1, -1, 2: text that is a number converts, while bad text and a
    // missing key become holes without shifting later positions.
    EXPECT_EQ(map.GetPos(0, 0), 5);
    EXPECT_EQ(map.GetPos(0, 1), -1);
    EXPECT_EQ(map.GetPos(0, 2), -1);
    EXPECT_EQ(map.GetPos(0, 3), 2);
    EXPECT_EQ(map.GetNextAvailablePos(0), 1);
    EXPECT_EQ(map.GetNextAvailablePos(1), 0); // emptied to the stored size 0
    // A huge stated size is capped, all positions holes.
    EXPECT_EQ(map.GetNextAvailablePos(2), 0);
    EXPECT_EQ(map.GetPos(2, TraceChannelMapper::MaxLoadedPositions - 1), -1);
    map.SetPos(2, 0, 1);
    EXPECT_EQ(map.GetNextAvailablePos(2), 1);
    EXPECT_EQ(map.GetPos(4, 1), 6);
}

TEST_F(MapperFile, TwelveChannelEntriesLoadTheFirstEight)
{
    {
        QSettings raw(Path(), QSettings::IniFormat);
        raw.beginGroup("TraceChannelMapper");
        raw.beginWriteArray("CH", 12);
        for (int ch = 0; ch < 12; ++ch) {
            raw.setArrayIndex(ch);
            raw.beginWriteArray("TR", 1);
            raw.setArrayIndex(0);
            // Each entry has its own value, so a channel filled from the wrong entry would show:
            // channel 3 must read 103.
            raw.setValue("Map", 100 + ch);
            raw.endArray();
        }
        raw.endArray();
        raw.endGroup();
    }
    TraceChannelMapper map;
    {
        ApplicationSettings s(Path());
        map.LoadPreset(s);
    }
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(map.GetPos(ch, 0), 100 + ch);
}

// A Qt message handler is a plain function pointer and cannot carry state, so the captured lines
// go into a global list.
QStringList gMessages;

void Capture(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    gMessages << msg;
}

TEST(TraceChannelMapper, PrintMappingLines)
{
    TraceChannelMapper map;
    map.SetPos(1, 0, 4);
    map.SetPos(1, 2, 6);
    gMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    map.PrintMapping();
    // The old handler goes back before the first ASSERT, which could leave the test early and keep
    // Capture installed.
    qInstallMessageHandler(previous);
    // Only channel 1 has entries, so there is one channel line between the title and the closing
    // blank line. ASSERT also guards the indexing below.
    ASSERT_EQ(gMessages.size(), 4);
    EXPECT_EQ(gMessages[0], "");
    EXPECT_EQ(gMessages[1], "Channel Trace Mapping");
    EXPECT_TRUE(gMessages[2].startsWith("Channel 1")) << gMessages[2].toStdString();
    // The hole at position 1 is not printed. Either one or two spaces after the colon are
    // accepted.
    EXPECT_TRUE(gMessages[2].endsWith(":  {0,4}, {2,6}, ") || gMessages[2].endsWith(": {0,4}, {2,6}, "))
        << gMessages[2].toStdString();
    EXPECT_EQ(gMessages[3], "");
}

} // namespace
