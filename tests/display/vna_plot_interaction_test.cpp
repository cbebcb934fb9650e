// Mouse, wheel, keys, title and menus of the plot: every wish leaves as a signal.
#include "plot_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>

namespace {

// Mouse events with the buttons set, sent straight to the plot.
void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // sendEvent delivers before it returns, so a test can read the signal log right after the call
    // without running the event loop.
    QMouseEvent e(type, QPointF(p), w.mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
// As in real Qt events, the pressed button also counts among the buttons held.
void Press(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonPress, p, b, b);
}
// A move has no button of its own; held tells a drag from plain hovering, which is the default.
void Move(QWidget& w, QPoint p, Qt::MouseButtons held = Qt::NoButton)
{
    Mouse(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
// Qt leaves the released button out of the held set, so the set is empty here.
void Release(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

// Every signal of the plot as a line of text, in order.
struct SignalLog {
    // The lambdas keep a pointer to this log and the connections have no receiver object to end
    // them. The log must therefore stay at its address and outlive the last signal the plot emits.
    explicit SignalLog(VNAPlot& p)
    {
        auto add = [this](QString s) { lines.append(s); };
        QObject::connect(&p, &VNAPlot::selectedTraceChanged, [add](int t) { add(QString::asprintf("select %d", t)); });
        // Four decimals are enough to tell pixels apart here and hide floating-point noise from
        // the text comparison.
        QObject::connect(&p, &VNAPlot::markerPlaced,
                         [add](int t, double r) { add(QString::asprintf("marker %d %.4f", t, r)); });
        QObject::connect(&p, &VNAPlot::moveMarker,
                         [add](int t, bool left) { add(QString::asprintf("move %d %s", t, left ? "left" : "right")); });
        QObject::connect(&p, &VNAPlot::traceRefChanged,
                         [add](int t, double r) { add(QString::asprintf("ref %d %g", t, r)); });
        QObject::connect(&p, &VNAPlot::setTracePlot, [add](int t, int n) { add(QString::asprintf("plot %d %d", t, n)); });
        QObject::connect(&p, &VNAPlot::setTraceMeas,
                         [add](int t, VNATraceMeas m) { add(QString::asprintf("meas %d %d", t, int(m))); });
        QObject::connect(&p, &VNAPlot::setTraceFormat,
                         [add](int t, VNATraceFormat f) { add(QString::asprintf("format %d %d", t, int(f))); });
        // autoScaleTrace has an int and a VNATrace* overload; qOverload picks one, as the bare
        // name would be ambiguous.
        QObject::connect(&p, qOverload<int>(&VNAPlot::autoScaleTrace),
                         [add](int t) { add(QString::asprintf("autoscale %d", t)); });
        // A pointer would differ from run to run, so the line holds the trace's plot number
        // instead, with -9 marking a null trace.
        QObject::connect(&p, qOverload<VNATrace*>(&VNAPlot::autoScaleTrace),
                         [add, &p](VNATrace* t) { add(QStringLiteral("autoscale trace plot %1").arg(t ? t->Plot : -9)); });
        QObject::connect(&p, &VNAPlot::addMarker, [add](int t) { add(QString::asprintf("add marker %d", t)); });
        QObject::connect(&p, &VNAPlot::markerPeakMax, [add](int t, int m) { add(QString::asprintf("peak %d %d", t, m)); });
        QObject::connect(&p, &VNAPlot::markerPeakMin, [add](int t, int m) { add(QString::asprintf("min %d %d", t, m)); });
        QObject::connect(&p, &VNAPlot::markerDisableAllOnTrace,
                         [add](int t) { add(QString::asprintf("disable trace %d", t)); });
        QObject::connect(&p, &VNAPlot::markerDisableAllOnChannel, [add]() { add(QStringLiteral("disable channel")); });
        QObject::connect(&p, &VNAPlot::exportTrace, [add](int t) { add(QString::asprintf("export %d", t)); });
        QObject::connect(&p, &VNAPlot::deleteTrace, [add](int t) { add(QString::asprintf("delete %d", t)); });
        QObject::connect(&p, &VNAPlot::plotClosing, [add](int n) { add(QString::asprintf("closing %d", n)); });
    }
    QStringList lines;
};

// Fixture for the tests below. The members depend on their declaration order: plot refers to the
// widget held by tables, and log connects to plot while it is constructed, so neither may move
// above what it uses.
class PlotInteraction : public ::testing::Test {
protected:
    DisplayPrefsGuard prefs;
    PlotTables tables;
    VNAPlot& plot = *tables.plot;
    SignalLog log{plot};
    // Height of one header row; the tests derive their click positions in the header from it.
    const int h = QFontMetrics(QFont()).height();

    // Renders the widget into a pixmap without showing it. Tests call it after changing traces or
    // size, so that labels and graticule match the tables before events arrive.
    void Paint() { plot.grab(); }
    QRectF Grat() const { return VNAPlotTestPeer::Graticule(plot); }
};

// Clicks fixed header points with 0 to 5 traces. Labels fill two columns row by row, so the label
// number is 2 * row + column; all traces are on this plot, which makes it the trace number too.
// The last two points pin the column border: x = W / 2 still belongs to the left label, one pixel
// more to the right one.
TEST_F(PlotInteraction, HeaderHitTable)
{
    const int W = plot.width();
    struct Point {
        QPoint p;
        int label; // position in the header, two per row
    } points[] = {{{W / 4, h / 2}, 0},         {{3 * W / 4, h / 2}, 1},         {{W / 4, h + h / 2}, 2},
                  {{3 * W / 4, h + h / 2}, 3}, {{W / 4, 2 * h + h / 2}, 4},     {{3 * W / 4, 2 * h + h / 2}, 5},
                  {{W / 2, h / 2}, 0},         {{W / 2 + 1, h / 2}, 1}};
    for (int n = 0; n <= 5; ++n) {
        if (n > 0)
            tables.AddTrace(VNATraceFormatLogMag);
        for (const Point& pt : points) {
            SCOPED_TRACE(QString::asprintf("%d traces at %d,%d", n, pt.p.x(), pt.p.y()).toStdString());
            Paint();
            // Resetting both before each click keeps the previous point from influencing this one.
            // It also means that a click on label 0 must report "select 0" although trace 0 is
            // already selected.
            tables.activeTrace = 0;
            VNAPlotTestPeer::SetSelectedTrace(plot, 0);
            log.lines.clear();
            Press(plot, pt.p);
            Release(plot, pt.p);
            // Two labels per row, rounded up: 1 or 2 traces give one row, 3 or 4 give two, 5 give
            // three.
            const int rows = n == 0 ? 1 : (n - 1) / 2 + 1;
            // A point below the header passes without a check here, because a press there may
            // place a marker instead.
            const bool inHeader = pt.p.y() < h * rows;
            if (n == 0) {
                EXPECT_TRUE(log.lines.isEmpty());
            } else if (inHeader && pt.label < n) {
                EXPECT_EQ(log.lines, QStringList{QString::asprintf("select %d", pt.label)});
            } else if (inHeader) {
                EXPECT_TRUE(log.lines.isEmpty()); // in the header but on no label: nothing at all
            }
        }
    }
}

TEST_F(PlotInteraction, PressPlacesTheMarkerBeforeSelecting)
{
    tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatLogMag, 1);
    // Trace 1 lives on plot 1, so this plot has to fall back to its own first trace, number 0.
    tables.activeTrace = 1; // on another plot
    Paint();
    const QRectF g = Grat();
    // int() drops the fraction of the pixel position, so the expected value below is computed from
    // p again instead of being written as 0.25.
    const QPoint p(int(g.x() + g.width() / 4), int(g.center().y()));
    Press(plot, p);
    ASSERT_EQ(log.lines.size(), 2);
    // The marker position is a fraction of the graticule width, 0 at its left edge and 1 at its
    // right.
    EXPECT_EQ(log.lines[0], QString::asprintf("marker 0 %.4f", (p.x() - g.x()) / g.width()));
    EXPECT_EQ(log.lines[1], QStringLiteral("select 0"));
    // Dragging keeps placing, also outside the graticule; release ends it.
    log.lines.clear();
    // Twenty pixels left of the graticule the fraction is negative, and it is expected unclamped.
    Move(plot, QPoint(int(g.x() - 20), p.y()), Qt::LeftButton);
    EXPECT_EQ(log.lines, QStringList{QString::asprintf("marker 0 %.4f", (int(g.x() - 20) - g.x()) / g.width())});
    Release(plot, p);
    log.lines.clear();
    // Same spot, but after the release and with no button held: this is hovering and must not
    // place a marker.
    Move(plot, p);
    EXPECT_TRUE(log.lines.isEmpty());

    // A right press outside the header places nothing (the menu comes separately).
    Press(plot, p, Qt::RightButton);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(PlotInteraction, MiddleButtonAndEmptyPlotDoNothing)
{
    Paint();
    // With no trace on the plot, even a left press in the graticule has nothing to act on.
    Press(plot, Grat().center().toPoint());
    EXPECT_TRUE(log.lines.isEmpty());
    tables.AddTrace(VNATraceFormatLogMag);
    // No trace has this number, so the plot's own trace 0 would be the target; the middle button
    // must still do nothing, both in the graticule and on the header label.
    tables.activeTrace = 3;
    Paint();
    Press(plot, Grat().center().toPoint(), Qt::MiddleButton);
    Press(plot, QPoint(5, h / 2), Qt::MiddleButton);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(PlotInteraction, ReferenceDragMovesWholeDivisions)
{
    const int t = tables.AddTrace(VNATraceFormatLogMag);
    // The reference starts at -10 with 5 units per division, which the expected values below build
    // on.
    tables.Trace(t).CurrentScale() = {-10.0, 5.0, 5.0};
    tables.activeTrace = t;
    Paint();
    const QRectF g = Grat();
    // Pixels per division, rounded down, for ten divisions over the height.
    const int d = int(g.height() / 10);
    // Halfway across the band left of the graticule, where a press starts a reference drag instead
    // of placing a marker.
    const QPoint start(int(g.x()) / 2, int(g.y()) + 2);
    Press(plot, start);
    EXPECT_TRUE(log.lines.isEmpty()); // the left band is outside the graticule
    Move(plot, start + QPoint(0, 2 * d + d / 2), Qt::LeftButton);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("ref 0 0")}); // two divisions of 5 down from -10
    // The half division left over counts toward the next step.
    log.lines.clear();
    Move(plot, start + QPoint(0, 3 * d), Qt::LeftButton);
    // For d = 31 the first move covered 77 px and used up 62 of them; at 93 px the remaining 31
    // make one more division. The result is -10 + 5 = -5 and not 5, because nothing in this test
    // writes the emitted reference back to the trace.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("ref 0 -5")});
    Release(plot, start);

    // Under ten pixels of graticule, dragging does nothing.
    const int textH =
        QFontMetrics(plot.font()).boundingRect(QRect(0, 0, 300, 300), Qt::AlignBottom, QStringLiteral("0123456789")).height();
    // Leaves a graticule less than ten pixels high, as asserted below. A tenth of that rounds down
    // to 0 px per division, so there is no step to count a drag in.
    plot.resize(300, int(2.5 * textH) + 6);
    Paint();
    ASSERT_LT(Grat().height(), 10.0);
    log.lines.clear();
    const QPoint band(int(Grat().x()) / 2, int(Grat().y()) + 1);
    Press(plot, band);
    // A long drag, so that a division of even a few pixels would show up as a signal.
    Move(plot, band + QPoint(0, 200), Qt::LeftButton);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(PlotInteraction, WheelAndArrowKeysTargetTheActiveOrFirstTrace)
{
    // Sends one wheel event with the given vertical angle delta; 120 is one notch of an ordinary
    // mouse wheel.
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(50, 50), QPointF(plot.mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &e);
    };
    Paint();
    // Without traces there is no target, so neither wheel nor key may emit anything.
    wheel(-120);
    QTest::keyClick(&plot, Qt::Key_Left);
    EXPECT_TRUE(log.lines.isEmpty());

    tables.AddTrace(VNATraceFormatLogMag, 1);
    tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatLogMag);
    // Trace 0 is on plot 1, so the wheel moves the marker of trace 1, the first one on this plot.
    tables.activeTrace = 0; // not on this plot
    Paint();
    wheel(-120);
    wheel(120);
    // Trace 2 is on this plot, so the active trace now wins over the first. There is no repaint in
    // between: the plot has to look up the active trace when the key arrives.
    tables.activeTrace = 2;
    QTest::keyClick(&plot, Qt::Key_Left);
    QTest::keyClick(&plot, Qt::Key_Right);
    QTest::keyClick(&plot, Qt::Key_Up);
    // A negative wheel delta means left and a positive one right. The Up key leaves no line.
    EXPECT_EQ(log.lines, QStringList({QStringLiteral("move 1 left"), QStringLiteral("move 1 right"),
                                      QStringLiteral("move 2 left"), QStringLiteral("move 2 right")}));
}

TEST_F(PlotInteraction, CursorsAndHoverRepaint)
{
    tables.AddTrace(VNATraceFormatLogMag);
    tables.AddTrace(VNATraceFormatLogMag);
    // A hidden widget gets no paint events, so this test needs the plot on screen.
    plot.show();
    QApplication::processEvents();
    int paints = 0;
    // Counts the paint events that reach the plot.
    struct Counter : QObject {
        int* n;
        explicit Counter(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            *n += e->type() == QEvent::Paint;
            // Returning false passes the event on, so the plot still paints and behaves as usual.
            return false;
        }
    } counter(&paints);
    plot.installEventFilter(&counter);
    // Runs the pending events and returns how many paints they caused. Qt merges update() calls
    // made before the event loop runs, so one change shows up as one paint.
    auto settle = [&]() {
        paints = 0;
        QApplication::processEvents();
        return paints;
    };
    // Uses up paints left over from showing the window, so they aren't counted against the first
    // move.
    settle();

    const QRectF g = Grat();
    // The band left of the graticule, where the reference can be dragged; changing the cursor must
    // not cost a repaint.
    Move(plot, QPoint(int(g.x()) / 2, int(g.center().y())));
    EXPECT_EQ(plot.cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(settle(), 0);
    Move(plot, g.center().toPoint());
    EXPECT_EQ(plot.cursor().shape(), Qt::ArrowCursor);
    // Middle of the right-hand label in the first row, which belongs to trace 1.
    Move(plot, QPoint(3 * plot.width() / 4, h / 2));
    EXPECT_EQ(plot.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(VNAPlotTestPeer::HoverTrace(plot), 1);
    EXPECT_EQ(settle(), 1); // hover changed
    Move(plot, QPoint(3 * plot.width() / 4 + 1, h / 2));
    EXPECT_EQ(settle(), 0); // same label
    // Leaving sets the hovered trace back to -1, the value for none.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plot, &leave);
    EXPECT_EQ(VNAPlotTestPeer::HoverTrace(plot), -1);
    EXPECT_EQ(settle(), 0); // leaving does not repaint by itself
    plot.removeEventFilter(&counter);
    plot.hide();
}

// Answers the modal dialog the plot opens next.
void AnswerInputDialog(std::function<void(QInputDialog*)> answer)
{
    // The timer can't fire until an event loop runs, which is the one the modal dialog starts. So
    // this must be called before the dialog is opened. The answer is captured by value because
    // this function has returned by then.
    QTimer::singleShot(0, [answer]() {
        auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        answer(d);
    });
}

// Three rounds through the same dialog. Each answer is queued first, then queryAndSetTitle()
// blocks until the answer closes the dialog.
TEST_F(PlotInteraction, TitleDialogCancelKeepsEmptyAnswerClears)
{
    plot.SetTitle(QStringLiteral("Old"));
    AnswerInputDialog([](QInputDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Plot Title"));
        EXPECT_EQ(d->labelText(), QStringLiteral("Enter plot title"));
        EXPECT_EQ(d->textValue(), QStringLiteral("Old"));
        // Typed but then rejected, so the old title has to survive.
        d->setTextValue(QStringLiteral("New"));
        d->reject();
    });
    plot.queryAndSetTitle();
    EXPECT_EQ(plot.GetTitle(), QStringLiteral("Old"));
    AnswerInputDialog([](QInputDialog* d) {
        // An accepted empty text is a real answer and clears the title, unlike a cancelled dialog.
        d->setTextValue(QString());
        d->accept();
    });
    plot.queryAndSetTitle();
    EXPECT_EQ(plot.GetTitle(), QString());
    AnswerInputDialog([](QInputDialog* d) {
        d->setTextValue(QStringLiteral("S11 after cal"));
        d->accept();
    });
    plot.queryAndSetTitle();
    EXPECT_EQ(plot.GetTitle(), QStringLiteral("S11 after cal"));
    plot.clearTitle();
    EXPECT_TRUE(plot.GetTitle().isEmpty());
}

struct MenuEntry {
    QString text;
    bool checkable;
    bool checked;
    QVariant data;
    QString submenu; // owning submenu's title, empty at the top
};

// Opens the context menu at p; inspect sees the open menu, then it closes.
void WithMenu(VNAPlot& plot, QPoint p, std::function<void(QMenu*)> inspect)
{
    // The lambda below refers to locals of this function, so it has to run before the function
    // returns. It fires in the menu's own event loop if the menu blocks, otherwise in
    // processEvents() further down.
    bool seen = false;
    QTimer::singleShot(0, [&]() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        seen = menu != nullptr;
        if (menu)
            inspect(menu);
        // Asks for the popup again instead of reusing menu, since inspect may already have closed
        // it. Closing it lets a blocking menu return.
        if (auto* still = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            still->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, plot.mapToGlobal(p));
    QApplication::sendEvent(&plot, &e);
    QApplication::processEvents();
    // No menu opened: inspect still runs, once, with null, so callers can test for that case.
    if (!seen)
        inspect(nullptr);
}

// Separators become "-", so a single list comparison covers entries, order and grouping.
QStringList Texts(const QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Returns the first action with exactly this text, or null. Submenus aren't searched; callers pass
// the submenu itself for that.
QAction* Find(QMenu* m, const QString& text)
{
    for (QAction* a : m->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

TEST_F(PlotInteraction, PlotMenuContentsAndActions)
{
    tables.AddTrace(VNATraceFormatLogMag);
    // Sits on another plot, so "Auto Scale All" must pass it over, just like the empty slot added
    // next.
    tables.AddTrace(VNATraceFormatLogMag, 3);
    tables.traces.append(nullptr); // a free slot
    tables.AddTrace(VNATraceFormatSWR);
    Paint();
    const QPoint inside = Grat().center().toPoint();
    WithMenu(plot, inside, [](QMenu* m) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Texts(m), QStringList({QStringLiteral("Set Title"), QStringLiteral("Clear Title"), QStringLiteral("-"),
                                         QStringLiteral("Auto Scale All"), QStringLiteral("-"),
                                         QStringLiteral("Disable Markers On Channel")}));
    });
    EXPECT_TRUE(log.lines.isEmpty()); // a menu places no marker
    for (const char* text : {"Auto Scale All", "Disable Markers On Channel"}) {
        // Opens a new menu for each entry, since WithMenu closes the menu once the action has been
        // triggered.
        WithMenu(plot, inside, [text](QMenu* m) { Find(m, QString::fromLatin1(text))->trigger(); });
    }
    // Free slots and other plots' traces are skipped.
    EXPECT_EQ(log.lines, QStringList({QStringLiteral("autoscale trace plot 0"), QStringLiteral("autoscale trace plot 0"),
                                      QStringLiteral("disable channel")}));
}

TEST_F(PlotInteraction, TraceMenuContentsChecksAndEveryAction)
{
    tables.AddTrace(VNATraceFormatLogMag);
    const int t = tables.AddTrace(VNATraceFormatPhaseDeg);
    // Values other than the first entry, so the check marks and marker numbers below can't match
    // by accident of a default.
    tables.Trace(t).SetMeas(VNATraceMeasS21);
    tables.Trace(t).SelectedMarker = 4;
    // The same widget in a second slot is enough to make that slot count as existing. The menu
    // shows slot + 1, so slots 0 and 2 appear as "1" and "3".
    tables.plots[2] = tables.plots[0]; // two existing plots: 1 and 3
    // The menu is opened on trace t while another trace is active, so the entries must follow the
    // clicked label.
    tables.activeTrace = 0;
    Paint();
    // Taken from the last paint; the second label should be that of t, which the next line
    // confirms.
    const QRect label = VNAPlotTestPeer::LabelPositions(plot)[1].rect;
    ASSERT_EQ(VNAPlotTestPeer::LabelPositions(plot)[1].trace, t);

    WithMenu(plot, label.center(), [&](QMenu* m) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Texts(m), QStringList({"Meas", "Format", "-", "Plot", "-", "Auto Scale", "-", "Add Marker",
                                         "Marker Peak", "Marker Min", "Disable Markers on Trace", "-", "Export Trace",
                                         "-", "Delete Trace"}));
        QMenu* meas = Find(m, "Meas")->menu();
        QMenu* format = Find(m, "Format")->menu();
        QMenu* plots = Find(m, "Plot")->menu();
        EXPECT_EQ(Texts(meas), QStringList({"S11", "S21", "S12", "S22"}));
        EXPECT_EQ(Texts(format).size(), 11);
        EXPECT_EQ(Texts(format)[6], QStringLiteral("Smith (R+jX)"));
        EXPECT_EQ(Texts(plots), QStringList({"1", "3"}));
        for (QAction* a : meas->actions()) {
            EXPECT_TRUE(a->isCheckable());
            EXPECT_EQ(a->isChecked(), a->text() == QStringLiteral("S21"));
        }
        for (QAction* a : format->actions())
            EXPECT_EQ(a->isChecked(), a->text() == QStringLiteral("Phase(deg)"));
        EXPECT_TRUE(plots->actions()[0]->isChecked());
        EXPECT_FALSE(plots->actions()[1]->isChecked());
        // Format entries carry a map with the trace index and the format value, so the action
        // alone says what to change and where.
        const QVariantMap data = format->actions()[7]->data().toMap();
        EXPECT_EQ(data.value("Index").toInt(), t);
        EXPECT_EQ(data.value("Format").toInt(), int(VNATraceFormatSmithGB));
        // The entry shown as "3" carries the zero-based slot 2.
        EXPECT_EQ(plots->actions()[1]->data().toMap().value("Plot").toInt(), 2);
        EXPECT_EQ(Find(m, "Delete Trace")->data().toInt(), t);
    });

    // Each row names an entry and the one line it must log. Enum values appear as numbers, such as
    // 3 for S22 and 7 for Smith (G+jB), and the 4 in the peak and min rows is the trace's
    // SelectedMarker.
    struct Row {
        const char* submenu;
        const char* action;
        QString expected;
    } rows[] = {
        {"Meas", "S22", QString::asprintf("meas %d 3", t)},
        {"Format", "Smith (G+jB)", QString::asprintf("format %d 7", t)},
        {"Plot", "3", QString::asprintf("plot %d 2", t)},
        {"", "Auto Scale", QString::asprintf("autoscale %d", t)},
        {"", "Add Marker", QString::asprintf("add marker %d", t)},
        {"", "Marker Peak", QString::asprintf("peak %d 4", t)},
        {"", "Marker Min", QString::asprintf("min %d 4", t)},
        {"", "Disable Markers on Trace", QString::asprintf("disable trace %d", t)},
        {"", "Export Trace", QString::asprintf("export %d", t)},
        {"", "Delete Trace", QString::asprintf("delete %d", t)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.action);
        log.lines.clear();
        WithMenu(plot, label.center(), [&](QMenu* m) {
            QMenu* in = *r.submenu ? Find(m, QString::fromLatin1(r.submenu))->menu() : m;
            Find(in, QString::fromLatin1(r.action))->trigger();
        });
        // Comparing the whole list also catches a second signal sent by the same entry.
        EXPECT_EQ(log.lines, QStringList{r.expected});
    }

    // A label whose trace slot emptied since the paint opens no menu.
    VNATrace* gone = tables.traces[t];
    tables.traces[t] = nullptr;
    // Starts as true so that the test passes only if the callback really ran and saw a null menu.
    bool opened = true;
    WithMenu(plot, label.center(), [&](QMenu* m) { opened = m != nullptr; });
    EXPECT_FALSE(opened);
    // Puts the trace back in its slot before the fixture is torn down.
    tables.traces[t] = gone;
}

TEST_F(PlotInteraction, SignalsCarryTheNamesTheWindowConnects)
{
    // indexOfSignal() takes the signature as text and returns -1 for an unknown one. String-based
    // connections fail at run time and not at compile time, so a renamed signal or changed
    // argument type shows up here.
    const QMetaObject* mo = plot.metaObject();
    for (const char* sig :
         {"plotClosing(int)", "selectedTraceChanged(int)", "plotNumberChanged(int)", "markerPlaced(int,double)",
          "moveMarker(int,bool)", "traceRefChanged(int,double)", "setTracePlot(int,int)",
          "setTraceMeas(int,VNATraceMeas)", "setTraceFormat(int,VNATraceFormat)", "autoScaleTrace(int)",
          "autoScaleTrace(VNATrace*)", "addMarker(int)", "markerPeakMax(int,int)", "markerPeakMin(int,int)",
          "markerDisableAllOnTrace(int)", "markerDisableAllOnChannel()", "exportTrace(int)", "deleteTrace(int)"})
        EXPECT_GE(mo->indexOfSignal(sig), 0) << sig;
    // Setting the number must not trigger any of the signals the log is connected to.
    plot.SetPlotNumber(4);
    EXPECT_EQ(log.lines, QStringList{});
    EXPECT_EQ(plot.GetPlotNumber(), 4);
}

// A slot may delete the plot while plotClosing is still being emitted. This only works if
// aboutToDestroy() touches no member of the plot after the signal returns.
TEST(PlotClose, DeletedInsideItsOwnClosingSignal)
{
    DisplayPrefsGuard prefs;
    PlotTables tables;
    // Takes the plot out of the smart pointer, so the delete in the slot is the only one.
    VNAPlot* plot = tables.plot.release();
    plot->SetPlotNumber(7);
    int closed = -1;
    // QPointer turns null when its object is destroyed, which proves the deletion without touching
    // the dead plot.
    QPointer<VNAPlot> watch(plot);
    QObject::connect(plot, &VNAPlot::plotClosing, [&](int n) {
        closed = n;
        tables.plots[n] = nullptr;
        delete plot;
    });
    // The connection is direct, so the slot has run and the plot is gone when this call returns;
    // plot must not be used below.
    plot->aboutToDestroy();
    EXPECT_EQ(closed, 7);
    EXPECT_TRUE(watch.isNull());
}

} // namespace
