/*
 * Small trees of splitters and named leaves are built, changed by one operation and compared
 * through a shape string: "H[a,V[b,c]]" is a horizontal splitter holding a and a vertical splitter
 * with b and c. Tests of structure alone can leave the tree unshown, while those that depend on
 * the layout show the root in a window and process events before reading sizes. Widgets belong to
 * their Qt parent, so deleting the root frees what is still in the tree, and whatever an operation
 * takes out must be deleted by hand. The counter for splitter ids is passed by reference and shows
 * how many splitters were made.
 */
#include "kv_splitter_tree.h"

#include "kv_sub_plot.h"
#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSplitterHandle>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// A root splitter shown as its own window at a known size.
std::unique_ptr<KVSplitterTree> ShownRoot(QSize size, Qt::Orientation o = Qt::Horizontal)
{
    // The splitter sets WA_DeleteOnClose, so a test must not close this window: the unique_ptr is
    // its owner and would delete it a second time.
    auto root = std::make_unique<KVSplitterTree>(o, nullptr);
    // Below the ids that the tests hand out, which start at 101.
    root->id = 100;
    root->resize(size);
    root->show();
    // Sizes are only dependable once the window is exposed. EXPECT is used because ASSERT returns
    // without a value and would not compile in this function.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    return root;
}

// Builds a splitter with its children and appends it to the parent, if there is one. The position
// comes from the order of the calls, so builders alternate Node and addWidget to place a splitter
// between leaves. Without a parent the caller owns the result.
KVSplitterTree* Node(Qt::Orientation o, QSplitter* parent, std::initializer_list<QWidget*> children)
{
    auto* n = new KVSplitterTree(o, nullptr);
    for (QWidget* c : children)
        n->addWidget(c);
    if (parent)
        parent->addWidget(n);
    return n;
}

TEST(OrientationString, Names)
{
    // 0 and 3 are not single orientations (3 is both flags together), hence the plain integers and
    // the cast.
    const struct {
        int value;
        const char* text;
    } cases[] = {{Qt::Horizontal, "Horizontal"}, {Qt::Vertical, "Vertical"}, {0, "No Orientation"}, {3, "No Orientation"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetOrientationString(static_cast<Qt::Orientation>(c.value)), QString::fromLatin1(c.text)) << c.value;
}

TEST(SplitterTree, ConstructionSettings)
{
    KVSplitterTree t(Qt::Vertical, nullptr);
    EXPECT_EQ(t.orientation(), Qt::Vertical);
    EXPECT_TRUE(t.testAttribute(Qt::WA_DeleteOnClose));
    // Dragging a handle resizes the children on release, not during the drag, and a child cannot
    // be dragged down to nothing.
    EXPECT_FALSE(t.opaqueResize());
    EXPECT_FALSE(t.childrenCollapsible());
    EXPECT_EQ(t.handleWidth(), 5);
}

TEST(SplitterTree, LargestFromGeometry)
{
    // Leaves get fixed geometries in a tree that is never shown, so no layout moves them.
    struct Case {
        const char* what;
        // A function rather than a ready tree, so a case's widgets come into being only when its
        // turn comes and are owned by the loop from then on.
        std::function<KVSplitterTree*()> build;
        const char* expected; // object name, or empty for none
    };
    const auto leaf = [](const char* name, int w, int h) {
        QWidget* l = NamedLeaf(QString::fromLatin1(name));
        l->setGeometry(0, 0, w, h);
        return l;
    };
    const Case cases[] = {
        {"only empty splitters",
         [] {
             // Splitters without leaves are not candidates themselves, so there is nothing to
             // return.
             auto* r = Node(Qt::Horizontal, nullptr, {});
             Node(Qt::Vertical, r, {});
             Node(Qt::Horizontal, r, {});
             return r;
         },
         ""},
        {"equal areas: the first", [&] { return Node(Qt::Horizontal, nullptr, {leaf("a", 100, 50), leaf("b", 50, 100)}); },
         "a"},
        {"nested tie: depth-first order",
         [&] {
             // b and c both cover 900 pixels. b lies deeper but is reached first, and an equal
             // area does not displace an earlier find.
             auto* r = Node(Qt::Horizontal, nullptr, {});
             Node(Qt::Vertical, r, {leaf("a", 10, 10), leaf("b", 30, 30)});
             r->addWidget(leaf("c", 30, 30));
             return r;
         },
         "b"},
        {"strictly larger later leaf",
         [&] {
             // 20 * 11 = 220 beats 10 * 10 = 100; the empty splitter between them must not stop
             // the search.
             auto* r = Node(Qt::Horizontal, nullptr, {leaf("a", 10, 10)});
             Node(Qt::Vertical, r, {});
             r->addWidget(leaf("c", 20, 11));
             return r;
         },
         "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KVSplitterTree> root(c.build());
        QWidget* found = root->Largest();
        if (*c.expected) {
            ASSERT_NE(found, nullptr);
        }
        EXPECT_EQ(found ? found->objectName() : QString(), QString::fromLatin1(c.expected));
    }
}

TEST(SplitterTree, Prune)
{
    // Prune works on the tree in place and returns the node that now serves as its top, which need
    // not be the root. Both are therefore described: the shape under the old root and the shape of
    // the returned node.
    struct Case {
        const char* what;
        std::function<KVSplitterTree*()> build;
        const char* treeAfter;
        bool returnsRoot;
        const char* returnedShape;
    };
    const auto L = [](const char* n) { return NamedLeaf(QString::fromLatin1(n)); };
    const Case cases[] = {
        {"root over one splitter of two leaves", [&] {
             // The root is not removed even though it holds a single splitter; the inner splitter
             // is returned instead, still inside the root.
             auto* r = Node(Qt::Horizontal, nullptr, {});
             Node(Qt::Vertical, r, {L("a"), L("b")});
             return r;
         },
         "H[V[a,b]]", false, "V[a,b]"},
        {"root over one leaf stays", [&] { return Node(Qt::Horizontal, nullptr, {L("a")}); }, "H[a]", true, "H[a]"},
        {"empty root stays", [&] { return Node(Qt::Vertical, nullptr, {}); }, "V[]", true, "V[]"},
        {"one-child splitter replaced at its index", [&] {
             // b has to end up between a and c; appending it would give H[a,c,b].
             auto* r = Node(Qt::Horizontal, nullptr, {L("a")});
             Node(Qt::Vertical, r, {L("b")});
             r->addWidget(L("c"));
             return r;
         },
         "H[a,b,c]", true, "H[a,b,c]"},
        {"empty splitters at every depth go", [&] {
             // s holds nothing but an empty splitter, so it becomes empty only after its child is
             // gone. Pruning must deal with children before their parent.
             auto* r = Node(Qt::Horizontal, nullptr, {});
             Node(Qt::Vertical, r, {});
             r->addWidget(L("a"));
             auto* s = Node(Qt::Vertical, r, {});
             Node(Qt::Horizontal, s, {});
             return r;
         },
         "H[a]", true, "H[a]"},
        {"deep one-child chain collapses", [&] {
             // The splitter around c goes first, then t, which leaves c directly in s. s itself
             // stays because it has two children, b and c.
             auto* r = Node(Qt::Horizontal, nullptr, {L("a")});
             auto* s = Node(Qt::Vertical, r, {L("b")});
             auto* t = Node(Qt::Horizontal, s, {});
             Node(Qt::Vertical, t, {L("c")});
             return r;
         },
         "H[a,V[b,c]]", true, "H[a,V[b,c]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Owns the whole tree. The result of Prune is this root or a node inside it, so it must
        // not be deleted separately.
        std::unique_ptr<KVSplitterTree> root(c.build());
        const int splittersBefore = root->findChildren<KVSplitterTree*>().size();
        KVSplitterTree* result = root->Prune();
        EXPECT_EQ(TreeShape(root.get()), QString::fromLatin1(c.treeAfter));
        EXPECT_EQ(result == root.get(), c.returnsRoot);
        EXPECT_EQ(TreeShape(result), QString::fromLatin1(c.returnedShape));
        // What left the tree was deleted, not just detached.
        const int splittersAfter = root->findChildren<KVSplitterTree*>().size();
        // An opening bracket stands for one splitter, and findChildren does not count the root
        // itself: "H[a,V[b,c]]" has two brackets and one splitter below the root.
        EXPECT_EQ(splittersAfter, QString::fromLatin1(c.treeAfter).count(QLatin1Char('[')) - 1);
        EXPECT_LE(splittersAfter, splittersBefore);
    }
}

TEST(SplitterTree, PruneKeepsTheReplacedSplittersSize)
{
    auto root = ShownRoot({600, 300});
    root->addWidget(NamedLeaf("a"));
    Node(Qt::Vertical, root.get(), {NamedLeaf("b")});
    root->addWidget(NamedLeaf("c"));
    // The sizes fill the width exactly: 100 + 300 + 190 plus two handles of 5 make 600.
    root->setSizes({100, 300, 190});
    QApplication::processEvents();
    // Read back after the layout has settled, so the comparison is with the sizes really in force
    // and not with the requested ones.
    const QList<int> before = root->sizes();
    root->Prune();
    QApplication::processEvents();
    EXPECT_EQ(TreeShape(root.get()), "H[a,b,c]");
    EXPECT_EQ(root->sizes(), before);
}

TEST(SplitterTree, EqualizeMovesEveryHandleRecursively)
{
    auto root = ShownRoot({400, 300});
    root->addWidget(NamedLeaf("a"));
    auto* inner = Node(Qt::Vertical, root.get(), {NamedLeaf("b"), NamedLeaf("c"), NamedLeaf("d")});
    root->addWidget(NamedLeaf("e"));
    // Both levels start out clearly uneven, so a handle that was not moved would show.
    root->setSizes({300, 50, 50});
    inner->setSizes({200, 50, 50});
    QApplication::processEvents();

    // Starts after the setup, so only messages from Equalize are caught; a healthy tree must cause
    // none.
    MessageLog log;
    root->Equalize();
    // Handle i starts at step * i, step being the length over the count.
    EXPECT_EQ(root->handle(1)->geometry().x(), 133);
    // The step is a whole number, 400 / 3 = 133, and is multiplied afterwards: 2 * 133 = 266.
    // Handle 0 is skipped because QSplitter keeps it hidden; handle i sits in front of widget i.
    EXPECT_EQ(root->handle(2)->geometry().x(), 266);
    // Taken from the height the inner splitter really has, since the outer layout decides it.
    const int innerStep = inner->height() / 3;
    EXPECT_EQ(inner->handle(1)->geometry().y(), innerStep);
    EXPECT_EQ(inner->handle(2)->geometry().y(), 2 * innerStep);
    EXPECT_TRUE(log.debug.isEmpty());
}

TEST(SplitterTree, EqualizeRefusesEmptyAndZeroSizedNodes)
{
    MessageLog log;
    KVSplitterTree empty(Qt::Horizontal, nullptr);
    empty.Equalize();

    KVSplitterTree flat(Qt::Horizontal, nullptr);
    flat.addWidget(NamedLeaf("a"));
    flat.addWidget(NamedLeaf("b"));
    // For a horizontal splitter the width is the length to share out, so a width of 0 is refused
    // whatever the height.
    flat.resize(0, 100);
    const QList<int> before = flat.sizes();
    flat.Equalize();
    EXPECT_EQ(flat.sizes(), before);

    // One message per refused call, in the order of the calls: the splitter without children
    // first, then the one without length.
    EXPECT_EQ(log.debug, QStringList({"This shouldn't happen: splitter not pruned before being equalized.",
                                      "This shouldn't happen: size is zero yet has 2 children! ..."}));
}

TEST(SplitterTree, ReplaceWidget)
{
    auto root = ShownRoot({400, 300});
    QWidget* a = NamedLeaf("a");
    QWidget* b = NamedLeaf("b");
    root->addWidget(a);
    root->addWidget(b);
    root->setSizes({300, 95});
    QApplication::processEvents();
    const QList<int> sizes = root->sizes();

    {
        MessageLog log;
        // Rejected calls return null, warn and leave the existing children where they are. The two
        // bad indices lie on either side of the valid range.
        EXPECT_EQ(root->ReplaceWidget(0, nullptr), nullptr);
        EXPECT_EQ(root->ReplaceWidget(5, NamedLeaf("x", root.get())), nullptr);
        EXPECT_EQ(root->ReplaceWidget(-1, NamedLeaf("y", root.get())), nullptr);
        EXPECT_EQ(log.warnings, QStringList({"QSplitter::replaceWidget: Widget can't be null",
                                             "QSplitter::replaceWidget: Index 5 out of range",
                                             "QSplitter::replaceWidget: Index -1 out of range"}));
    }
    // The rejected widgets were made with the root as parent, so they were appended.
    delete root->findChild<QWidget*>("x");
    delete root->findChild<QWidget*>("y");
    // Confirms that only a and b are left, since the replacement below relies on b being at index
    // 1.
    ASSERT_EQ(root->count(), 2);

    // A widget taken from another, shown splitter: moved here and visible again.
    auto other = ShownRoot({200, 200});
    QWidget* c = NamedLeaf("c");
    other->addWidget(c);
    // The replaced widget comes back without a parent and belongs to the caller from then on,
    // which is why b is deleted at the end. c leaves its former splitter, so only this root will
    // delete it.
    QPointer<QWidget> oldChild = root->ReplaceWidget(1, c);
    ASSERT_EQ(oldChild.data(), b);
    EXPECT_EQ(b->parentWidget(), nullptr);
    EXPECT_EQ(TreeShape(root.get()), "H[a,c]");
    EXPECT_EQ(other->count(), 0);
    // c takes over b's share of the length; a plain insertion would have distributed it anew.
    EXPECT_EQ(root->sizes(), sizes);
    QApplication::processEvents();
    // Qt hides a widget when it gets a new parent, so the replacement has to show it again.
    EXPECT_TRUE(c->isVisible());
    delete b;
}

struct SplitCase {
    Hemisphere side;
    const char* shape;
};

TEST(SplitterTree, MoveToNewSplitOnEachSide)
{
    // The side says where m goes relative to b: top and left put it first, bottom and right
    // second. Top and bottom make a vertical splitter, left and right a horizontal one, whatever
    // the orientation of the root.
    const SplitCase cases[] = {
        {HemisphereTop, "H[a,V[m,b]]"},
        {HemisphereBottom, "H[a,V[b,m]]"},
        {HemisphereLeft, "H[a,H[m,b]]"},
        {HemisphereRight, "H[a,H[b,m]]"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(int(c.side));
        auto root = ShownRoot({600, 400});
        QWidget* a = NamedLeaf("a");
        QWidget* b = NamedLeaf("b");
        root->addWidget(a);
        root->addWidget(b);
        root->setSizes({200, 395});
        QApplication::processEvents();
        // Place and sizes are noted before the move, because the new splitter must fit into them
        // exactly.
        const QList<int> rootSizes = root->sizes();
        const QRect bPlace = b->geometry();

        QWidget* m = NamedLeaf("m");
        int nextId = 101;
        // Returns the widget that was split, and uses one id: the new splitter gets 101 and the
        // counter moves on to 102.
        EXPECT_EQ(root->MoveToNewSplit(b, m, c.side, nextId), b);
        QApplication::processEvents();
        EXPECT_EQ(nextId, 102);
        EXPECT_EQ(TreeShape(root.get()), QString::fromLatin1(c.shape));
        auto* split = qobject_cast<KVSplitterTree*>(root->widget(1));
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->id, 101);
        // The new node took b's place and size; its handle sits halfway.
        EXPECT_EQ(root->sizes(), rootSizes);
        EXPECT_EQ(split->geometry(), bPlace);
        const int length = split->orientation() == Qt::Horizontal ? bPlace.width() : bPlace.height();
        // The handle begins at half the length and its width is taken from the second child. For a
        // length of 395 that is 197 and 395 - 197 - 5 = 193.
        EXPECT_EQ(split->sizes(), QList<int>({length / 2, length - length / 2 - split->handleWidth()}));
        EXPECT_TRUE(m->isVisible());
        EXPECT_TRUE(b->isVisible());
    }
}

TEST(SplitterTree, MoveToNewSplitDeepAndNotFound)
{
    auto root = ShownRoot({600, 400});
    root->addWidget(NamedLeaf("a"));
    auto* inner = Node(Qt::Vertical, root.get(), {NamedLeaf("b"), NamedLeaf("c")});
    QApplication::processEvents();

    int nextId = 105;
    QWidget* stranger = NamedLeaf("z");
    // The target is not in the tree, so nothing is moved and no id is used up. m is a child of the
    // stranger, so deleting the stranger frees both.
    EXPECT_EQ(root->MoveToNewSplit(stranger, NamedLeaf("m", stranger), HemisphereLeft, nextId), nullptr);
    EXPECT_EQ(nextId, 105);
    EXPECT_EQ(TreeShape(root.get()), "H[a,V[b,c]]");
    delete stranger;

    QWidget* c = inner->widget(1);
    // Called on the root although c sits one splitter further down: the search goes through the
    // nested splitters, and the new one is placed inside the inner splitter.
    EXPECT_EQ(root->MoveToNewSplit(c, NamedLeaf("m"), HemisphereLeft, nextId), c);
    EXPECT_EQ(nextId, 106);
    EXPECT_EQ(TreeShape(root.get()), "H[a,V[b,H[m,c]]]");
}

TEST(SplitterTree, MoveToNewSplitOfAWidgetAlreadyInTheTree)
{
    // Moving a leaf out of a two-leaf splitter leaves that splitter with one
    // child, which the split's pruning replaces by the child.
    auto root = ShownRoot({600, 400});
    QWidget* a = NamedLeaf("a");
    root->addWidget(a);
    // A QPointer turns null when its object is deleted, which is how the test later sees that the
    // leftover splitter is really gone.
    QPointer<KVSplitterTree> inner = Node(Qt::Vertical, root.get(), {NamedLeaf("b"), NamedLeaf("c")});
    QApplication::processEvents();
    int nextId = 101;
    QWidget* c = inner->widget(1);
    EXPECT_EQ(root->MoveToNewSplit(a, c, HemisphereBottom, nextId), a);
    QApplication::processEvents();
    // b moved up into the place of its former splitter, while a and c share the new one at index
    // 0.
    EXPECT_EQ(TreeShape(root.get()), "H[V[a,c],b]");
    EXPECT_TRUE(inner.isNull());
    EXPECT_TRUE(c->isVisible());
}

TEST(SplitterTree, AddToLargestSplitsByShape)
{
    // The largest leaf is divided along its longer side: 400 x 300 side by side, 300 x 400
    // stacked, and a square counts as wide. The new widget comes second, and the root keeps the
    // new splitter as its only child.
    const struct {
        QSize size;
        const char* shape;
    } cases[] = {
        {{400, 300}, "H[H[leaf,new]]"},
        {{300, 400}, "H[V[leaf,new]]"},
        {{300, 300}, "H[H[leaf,new]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        auto root = ShownRoot(c.size);
        root->addWidget(NamedLeaf("leaf"));
        QApplication::processEvents();
        int nextId = 101;
        QWidget* added = NamedLeaf("new");
        root->AddToLargest(added, nextId);
        EXPECT_EQ(TreeShape(root.get()), QString::fromLatin1(c.shape));
        EXPECT_EQ(nextId, 102);
        QApplication::processEvents();
        EXPECT_TRUE(added->isVisible());
    }

    // Without a leaf the widget is appended.
    auto empty = ShownRoot({300, 300});
    int nextId = 101;
    empty->AddToLargest(NamedLeaf("only"), nextId);
    EXPECT_EQ(TreeShape(empty.get()), "H[only]");
    // No splitter was needed, so the id counter stays where it was.
    EXPECT_EQ(nextId, 101);
}

TEST(SplitterTree, AddEqualWidgetSharesTheLength)
{
    // 310 less two handles of 5 leaves 300, or 100 for each of the three. The checks allow one
    // pixel of rounding between neighbours.
    auto root = ShownRoot({310, 200});
    root->addWidget(NamedLeaf("a"));
    root->AddEqualWidget(NamedLeaf("b"));
    root->AddEqualWidget(NamedLeaf("c"));
    QApplication::processEvents();
    const QList<int> s = root->sizes();
    ASSERT_EQ(s.size(), 3);
    EXPECT_LE(std::abs(s[0] - s[1]), 1);
    EXPECT_LE(std::abs(s[1] - s[2]), 1);
}

TEST(SplitterTree, PrintWritesOneLinePerNode)
{
    auto root = ShownRoot({400, 300});
    auto* alpha = new KVSubPlot(nullptr, QStringLiteral("Alpha"), false);
    root->addWidget(alpha);
    auto* inner = Node(Qt::Vertical, root.get(), {});
    auto* beta = new KVSubPlot(nullptr, QStringLiteral("Beta"), false);
    inner->addWidget(beta);
    // This leaf is not a KVSubPlot and gets no line in the expected output.
    inner->addWidget(NamedLeaf("plain"));
    QApplication::processEvents();

    MessageLog log;
    root->Print();
    // Sizes of the inner nodes depend on the layout, so the expected text is made from the live
    // widgets; only the root's size is fixed. The number of tabs gives the depth, one for the
    // root.
    const auto dims = [](QWidget* w) { return QStringLiteral("(%1 x %2)").arg(w->width()).arg(w->height()); };
    EXPECT_EQ(log.debug, QStringList({QString(), "\tSplitter (Horizontal) (400 x 300)", "\t\tAlpha " + dims(alpha),
                                      "\t\tSplitter (Vertical) " + dims(inner), "\t\t\tBeta " + dims(beta)}));
}

} // namespace
