/*
 * Checks how a plot area's splitter tree is saved to an INI file and rebuilt from one. Saving
 * tests shape the tree, save it and compare the complete key map with one assembled by hand
 * through AddEntry. Loading rearranges plots that already exist, so the loading tests add their
 * plots first and then compare the tree's shape, and in the round trip its sizes too. Events are
 * processed before sizes are read, because the splitters get their final geometry there.
 */
#include "multi_plot_splitter_area.h"

#include "application_settings.h"
#include "area_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSettings>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using KeyMap = QMap<QString, QString>;

// Removes what an earlier run or loop pass left under this name. QSettings merges new keys into an
// existing file, so old ones would otherwise remain.
QString ScratchIni(const QString& name)
{
    const QString path = testenv::TempHome() + QStringLiteral("/layouts/") + name;
    QDir().mkpath(testenv::TempHome() + QStringLiteral("/layouts"));
    QFile::remove(path);
    return path;
}

// Values are turned into strings, so a number and its text form compare equal and the whole file
// can be checked with one map comparison.
KeyMap KeysOf(const QString& path)
{
    QSettings ini(path, QSettings::IniFormat);
    KeyMap keys;
    for (const QString& k : ini.allKeys())
        keys.insert(k, ini.value(k).toString());
    return keys;
}

void WriteKeys(const QString& path, const KeyMap& keys)
{
    // The destructor writes the keys out on return, so the file is complete when the caller opens
    // it.
    QSettings ini(path, QSettings::IniFormat);
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        ini.setValue(it.key(), it.value());
}

// The expected keys of one tree entry; children as (ID, node type, size).
struct ChildKeys {
    int id;
    const char* type;
    int size;
};
// The parameter entry is the position in the saved array, counted from 1, while id is the
// splitter's own number: the nested test has splitter 101 in entry 2. Orientation holds Qt's
// values, 1 for horizontal and 2 for vertical. The number of children is expected twice, as Count
// and as the size of the Children array.
void AddEntry(KeyMap& keys, int entry, int id, int orientation, const QList<ChildKeys>& children)
{
    const QString e = QStringLiteral("PlotSplitterAreaSplitterTree/%1/").arg(entry);
    keys[e + "ID"] = QString::number(id);
    keys[e + "Count"] = QString::number(children.size());
    keys[e + "Orientation"] = QString::number(orientation);
    keys[e + "Children/size"] = QString::number(children.size());
    for (int i = 0; i < children.size(); ++i) {
        // QSettings arrays count from 1, so child 0 is stored under Children/1.
        const QString c = e + QStringLiteral("Children/%1/").arg(i + 1);
        keys[c + "ID"] = QString::number(children[i].id);
        keys[c + "NodeType"] = QString::fromLatin1(children[i].type);
        keys[c + "Size"] = QString::number(children[i].size);
    }
}

// Every splitter of the shown tree in pre-order with its sizes.
void CollectSizes(const QSplitter* node, QList<QList<int>>& out)
{
    out << node->sizes();
    for (int i = 0; i < node->count(); ++i)
        if (auto* s = qobject_cast<const QSplitter*>(node->widget(i)))
            CollectSizes(s, out);
}

// Ends the process if a load hangs, so a loop fails in minutes, not never.
class HangGuard {
public:
    // Keeps the pointer, not a copy, so the text must outlive the guard.
    explicit HangGuard(const char* what)
        : m_thread([this, what] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Returns false only if three minutes pass with m_finished still unset. The predicate
            // also covers early wake-ups and a guard that ends before this thread starts to wait.
            if (!m_done.wait_for(lock, std::chrono::minutes(3), [this] { return m_finished; })) {
                std::fprintf(stderr, "hang: %s\n", what);
                // The hung load occupies the test's own thread, so no assertion there could report
                // it; ending the process can.
                std::abort();
            }
        })
    {
    }
    ~HangGuard()
    {
        {
            // Setting the flag under the mutex keeps the waiting thread from missing the
            // notification between its check and its sleep.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        // The thread uses this object's members and must be joined before they go; destroying a
        // joinable std::thread would also terminate the program.
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last so that the mutex, condition and flag exist before the thread starts to use
    // them.
    std::thread m_thread;
};

class LayoutTest : public ::testing::Test {
protected:
    // The plots refer to these tables, so the tables come first: members are destroyed in reverse
    // order, and the channel with its plots goes before them.
    PlotTables tables;
    std::unique_ptr<ChannelWidget> channel = ShownChannelWidget({1000, 600});
    KVMultiPlotSplitterArea* area = channel->splitterArea;

    void AddPlots(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            channel->AddPlot(MakePlot(tables, n));
    }
    // Looks a frame up by plot number, since its position in the list depends on the order of
    // creation. Returns null if no frame has that number.
    KVSubPlot* Frame(int id) const
    {
        for (KVSubPlot* s : area->Plots())
            if (s->id == id)
                return s;
        return nullptr;
    }
    void Save(const QString& path)
    {
        ApplicationSettings settings(path);
        area->SaveLayout(settings);
    }
    void Load(const QString& path)
    {
        ApplicationSettings settings(path);
        area->LoadLayout(settings);
        QApplication::processEvents();
    }
};

TEST_F(LayoutTest, TwoPlotKeysReplaceStaleOnes)
{
    AddPlots({0, 2});
    // Without pruning the two plots would sit in a nested splitter, H[H[0,2]]. The splitter that
    // takes over as root keeps its own ID, so the expected entry below uses root->id and not 100.
    area->PruneTree();
    QApplication::processEvents();
    ASSERT_EQ(TreeShape(area->root), "H[0,2]");
    const QList<int> sizes = area->root->sizes();

    const QString path = ScratchIni("two.ini");
    // Longer arrays from an imagined earlier save. Saving must remove entries 3, 5 and 7 of the
    // old arrays, but leave Plots/size alone, which belongs to another group.
    WriteKeys(path, {{"PlotSplitterArea/size", "5"},
                     {"PlotSplitterArea/5/ID", "9"},
                     {"PlotSplitterAreaSplitterTree/size", "7"},
                     {"PlotSplitterAreaSplitterTree/7/ID", "3"},
                     {"PlotSplitterAreaSplitterTree/3/Children/1/ID", "1"},
                     {"Plots/size", "2"}});
    Save(path);

    KeyMap expected{{"PlotSplitterArea/size", "2"},
                    {"PlotSplitterArea/1/ID", "0"},
                    {"PlotSplitterArea/2/ID", "2"},
                    {"PlotSplitterAreaSplitterTree/size", "1"},
                    {"Plots/size", "2"}};
    AddEntry(expected, 1, area->root->id, 1, {{0, "PlotNode", sizes[0]}, {2, "PlotNode", sizes[1]}});
    EXPECT_EQ(KeysOf(path), expected);
}

TEST_F(LayoutTest, NestedKeysInPreOrder)
{
    // H(100)[ V(101)[0, H(102)[1, 2]], V(103)[3, 4], H(104)[] ]
    QList<KVSubPlot*> subs;
    for (int n = 0; n < 5; ++n)
        subs << area->CreateSubPlot(MakePlot(tables, n), QStringLiteral("Plot 1"), true);
    KVSplitterTree* root = area->root;
    // DefineSplit hands out IDs in call order, 101 to 104 here, so reordering these four calls
    // would change the expected keys.
    KVSplitterTree* a = area->DefineSplit(Qt::Vertical, area);
    KVSplitterTree* b = area->DefineSplit(Qt::Horizontal, area);
    KVSplitterTree* c = area->DefineSplit(Qt::Vertical, area);
    KVSplitterTree* empty = area->DefineSplit(Qt::Horizontal, area);
    root->addWidget(a);
    a->addWidget(subs[0]);
    a->addWidget(b);
    b->addWidget(subs[1]);
    b->addWidget(subs[2]);
    root->addWidget(c);
    c->addWidget(subs[3]);
    c->addWidget(subs[4]);
    root->addWidget(empty);
    QApplication::processEvents();

    const QString path = ScratchIni("nested.ini");
    Save(path);
    // Five splitters but four entries: the empty one, 104, is listed as a child of the root and
    // gets no entry of its own.
    KeyMap expected{{"PlotSplitterArea/size", "5"}, {"PlotSplitterAreaSplitterTree/size", "4"}};
    for (int n = 0; n < 5; ++n)
        expected[QStringLiteral("PlotSplitterArea/%1/ID").arg(n + 1)] = QString::number(n);
    const QList<int> r = root->sizes(), sa = a->sizes(), sb = b->sizes(), sc = c->sizes();
    AddEntry(expected, 1, 100, 1,
             {{101, "SplitterNode", r[0]}, {103, "SplitterNode", r[1]}, {104, "SplitterNode", r[2]}});
    AddEntry(expected, 2, 101, 2, {{0, "PlotNode", sa[0]}, {102, "SplitterNode", sa[1]}});
    // Pre-order puts splitter 102 in entry 3, ahead of its parent's sibling 103, because the whole
    // branch below 101 is written first.
    AddEntry(expected, 3, 102, 1, {{1, "PlotNode", sb[0]}, {2, "PlotNode", sb[1]}});
    AddEntry(expected, 4, 103, 2, {{3, "PlotNode", sc[0]}, {4, "PlotNode", sc[1]}});
    EXPECT_EQ(KeysOf(path), expected);
}

TEST_F(LayoutTest, RoundTripIntoPlotsRecreatedInAscendingOrder)
{
    // Closing plot 1 and adding it again makes the creation order 0, 2, 1,
    // while a state file re-creates plots as 0, 1, 2.
    AddPlots({0, 1, 2});
    channel->DeletePlot(qobject_cast<VNAPlot*>(Frame(1)->plot.data()));
    // The closed frame leaves the tree on a later event pass, so this must run before plot 1 is
    // added again.
    SettleEvents();
    AddPlots({1, 3});
    area->root->MoveToNewSplit(Frame(0), Frame(3), HemisphereTop, area->nextId);
    area->PruneTree();
    QApplication::processEvents();
    // Uneven sizes, so that a load which ignored them would show. Their sum exceeds the 600 pixel
    // height; QSplitter shares out the real height in their proportion, about 3 to 2.
    area->root->setSizes({600, 395});
    QApplication::processEvents();
    const QString shape = TreeShape(area->root);
    ASSERT_EQ(shape, "V[H[V[3,0],1],2]");
    QList<QList<int>> sizes;
    CollectSizes(area->root, sizes);
    const QString path = ScratchIni("roundtrip.ini");
    Save(path);

    PlotTables otherTables;
    auto other = ShownChannelWidget({1000, 600});
    for (int n = 0; n < 4; ++n)
        other->AddPlot(MakePlot(otherTables, n));
    {
        ApplicationSettings settings(path);
        other->splitterArea->LoadLayout(settings);
    }
    QApplication::processEvents();
    EXPECT_EQ(TreeShape(other->splitterArea->root), shape);
    QList<QList<int>> loaded;
    CollectSizes(other->splitterArea->root, loaded);
    ASSERT_EQ(loaded.size(), sizes.size());
    // The tolerance allows for pixel rounding when sizes are applied again. value(j) gives 0 for a
    // missing child, so a shorter list fails the comparison and is not read past its end.
    for (int i = 0; i < sizes.size(); ++i)
        for (int j = 0; j < sizes[i].size(); ++j)
            EXPECT_NEAR(loaded[i].value(j), sizes[i][j], 5) << "splitter " << i << " child " << j;
    ExpectAllPlotsShown(other->splitterArea);
}

TEST_F(LayoutTest, FilesWithoutEitherArrayChangeNothing)
{
    AddPlots({0, 1, 2});
    const QString shape = TreeShape(area->root);
    const int nextId = area->nextId;
    // Comparing the pointers as well as the shape shows that the tree was left in place and not
    // rebuilt to look the same.
    const QList<KVSplitterTree*> splitters = area->findChildren<KVSplitterTree*>();
    const struct {
        const char* what;
        KeyMap keys;
    } cases[] = {
        {"no plot entries",
         {{"PlotSplitterAreaSplitterTree/size", "1"},
          {"PlotSplitterAreaSplitterTree/1/ID", "100"},
          {"PlotSplitterAreaSplitterTree/1/Children/size", "1"},
          {"PlotSplitterAreaSplitterTree/1/Children/1/ID", "0"}}},
        {"empty plot array", {{"PlotSplitterArea/size", "0"}, {"PlotSplitterAreaSplitterTree/size", "1"}}},
        {"no tree entries", {{"PlotSplitterArea/size", "1"}, {"PlotSplitterArea/1/ID", "0"}}},
        {"empty file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = ScratchIni("unchanged.ini");
        WriteKeys(path, c.keys);
        Load(path);
        EXPECT_EQ(TreeShape(area->root), shape);
        EXPECT_EQ(area->nextId, nextId);
        EXPECT_EQ(area->findChildren<KVSplitterTree*>(), splitters);
    }
}

TEST_F(LayoutTest, CraftedLayoutsLoadWithEveryPlotShown)
{
    // A hand-worked result per file. Entries beyond the last in the file read
    // as empty splitters with ID 0 (up to 64), which a child ID 0 claims.
    QString emptyNodes;
    // The limit of 64 entries less the two real splitters in the expected shape, the root and
    // V[1,2], leaves 62 empty ones.
    for (int i = 0; i < 62; ++i)
        emptyNodes += QStringLiteral("H[],");
    const struct {
        const char* file;
        QString shape;
    } cases[] = {
        {"self_child.ini", "H[V[1,2],0]"},
        // The unreached pair's plots go to the largest pane; the reached
        // pair's second reference is skipped and the pair pruned once empty.
        {"mutual_children.ini", "H[V[H[0,2],1]]"},
        {"root_as_child.ini", "H[V[1,2],0]"},
        {"unnamed_entry.ini", "H[V[0,2],1]"},
        // Not pruned after loading: one-child splitters stay.
        {"unknown_and_duplicate_ids.ini", "H[0,V[2],V[1]]"},
        {"missing_and_non_numeric.ini", "H[V[0,2],1]"},
        {"negative_sizes.ini", "H[V[0,1],2]"},
        {"huge_sizes.ini", "H[0," + emptyNodes + "V[1,2]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Gives each file the same starting tree and IDs, so no result depends on the layout
        // loaded before it.
        area->ClearPlots();
        AddPlots({0, 1, 2});
        const QString path = testenv::DataDir() + QStringLiteral("/layouts/") + QString::fromLatin1(c.file);
        // A missing file would look like one without keys, which leaves the layout as it was.
        ASSERT_TRUE(QFile::exists(path));
        {
            // The guard covers the load and the events that follow, and ends with this block,
            // before the checks.
            HangGuard guard(c.file);
            Load(path);
            SettleEvents();
        }
        EXPECT_EQ(area->Plots().size(), 3);
        ExpectAllPlotsShown(area);
        EXPECT_EQ(TreeShape(area->root), c.shape);
    }
}

} // namespace
