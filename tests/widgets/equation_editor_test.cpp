/*
 * Works the equation editor through its text field, lists, symbol keys and stored equations, and
 * checks the text, parser status, cursor, focus and signals that follow. EquationEditorTestPeer
 * reaches the private widgets and stands in for the operator's presses, while the fixture fixes
 * the locale and empties the stored equations around each test. Tests that need stored equations
 * write them before building the editor. Tests of presses show and activate the window first,
 * because insertion depends on how the focus and the field's selection change.
 */
#include "equation_editor.h"

#include "dialog_driver.h"
#include "screenshot.h"
#include "stored_equations.h"
#include "vna_lib.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Stands outside the unnamed namespace because it reads private members: the editor has to name
// this type as a friend, and a type inside that namespace would be a different one.
struct EquationEditorTestPeer {
    explicit EquationEditorTestPeer(EquationEditor& e) : ed(e) {}

    QComboBox* Box() const { return ed.m_equationBox; }
    QLineEdit* Field() const { return ed.m_equationBox->lineEdit(); }
    QString Status() const { return ed.m_statusLabel->text(); }
    QListWidget* Functions() const { return ed.m_functionList; }
    QListWidget* Traces() const { return ed.m_traceList; }
    bool SelectionRemembered() const { return ed.m_selectionCached; }
    void Store() { ed.storeEquation(); }
    void Delete() { ed.deleteEquation(); }

    // Found by elimination, as the list that is neither the functions nor the traces. Another list
    // in the editor would make the answer depend on the order of the children.
    QListWidget* Parameters() const
    {
        for (QListWidget* l : ed.findChildren<QListWidget*>())
            if (l != ed.m_functionList && l != ed.m_traceList)
                return l;
        return nullptr;
    }
    // Searches the symbol pads alone, so a button elsewhere in the editor with the same text is
    // not taken by mistake. Gives null when no key has the label.
    QPushButton* Key(const QString& label) const
    {
        for (SymbolPad* pad : ed.findChildren<SymbolPad*>())
            for (QPushButton* b : pad->findChildren<QPushButton*>())
                if (b->text() == label)
                    return b;
        return nullptr;
    }
    QAbstractButton* EnabledBox() const
    {
        for (QAbstractButton* b : ed.findChildren<QAbstractButton*>())
            if (b->text() == QLatin1String("Enabled"))
                return b;
        return nullptr;
    }
    static QStringList Texts(const QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    QStringList Stored() const
    {
        QStringList items;
        for (int i = 0; i < ed.m_equationBox->count(); ++i)
            items << ed.m_equationBox->itemText(i);
        return items;
    }

    // A press on an item as the operator makes it: the list takes the focus.
    static void PressItem(QListWidget* list, const QString& text)
    {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        // More than one match would make the press ambiguous. A failure here leaves this helper
        // only; the calling test goes on to its own checks.
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        // The rectangle is in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the list.
        const QPoint at = list->visualItemRect(found.first()).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void PressKey(const QString& label) const
    {
        QPushButton* b = Key(label);
        ASSERT_NE(b, nullptr) << label.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Held by reference, so the editor must outlive the peer.
    EquationEditor& ed;
};

namespace {

// No slots, for an editor that is offered no traces or no memories.
const std::vector<int> kNone;

class EquationEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trace list's order is the C locale's.
        m_savedLocale = QLocale();
        // The default locale belongs to the whole process, so TearDown has to put the saved one
        // back for the tests that follow.
        QLocale::setDefault(QLocale::c());
        // Starts with no stored equations, so nothing left by an earlier run appears in the box.
        SaveStoredEquations(GetPreferencesIniPath(), {});
    }
    void TearDown() override
    {
        QLocale::setDefault(m_savedLocale);
        SaveStoredEquations(GetPreferencesIniPath(), {});
    }

    // Shown and active, so that presses move the focus as they do for the operator.
    static void Show(EquationEditor& ed)
    {
        ed.show();
        ed.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ed));
    }

    // Either widget counts, since the box and the line edit inside it can each be the one that
    // holds the focus.
    static bool BoxHasFocus(EquationEditorTestPeer& p)
    {
        QWidget* f = QApplication::focusWidget();
        return f == p.Box() || f == p.Field();
    }

private:
    QLocale m_savedLocale;
};

TEST_F(EquationEditorTest, StatusFollowsTheParserAndEveryTextIsPassedOn)
{
    // The arguments are the slot of the edited trace, the slots of the offered traces, the slots
    // with a memory, the enabled state, the opening text and the parent.
    EquationEditor ed(0, kNone, kNone, false, QString(), nullptr);
    EquationEditorTestPeer p(ed);
    EXPECT_EQ(p.Status(), QStringLiteral("Invalid equation")) << "the opening empty text";
    EXPECT_EQ(ed.windowTitle(), QStringLiteral("Equation Editor"));

    const struct {
        const char* text;
        const char* status;
    } cases[] = {
        {"TR1+", "Invalid equation"},
        {"sin(TR1", "Invalid equation: End of equation not reached"},
        {",", "Invalid equation: Invalid characters in equation"},
        // Names are checked only when the trace is computed.
        {"TR99", "No known errors"},
        {"S21/S11 + 2*Tr1_Mem", "No known errors"},
        {"", "Invalid equation"},
    };
    QSignalSpy changed(&ed, &EquationEditor::equationChanged);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        changed.clear();
        p.Box()->setEditText(QString::fromUtf8(c.text));
        EXPECT_EQ(p.Status(), QString::fromUtf8(c.status));
        // One change of text must give exactly one signal, also when the text is invalid. The last
        // row empties a field that held text, so it counts as a change too.
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed.at(0).at(0).toString(), QString::fromUtf8(c.text));
    }

    // Typed key by key, each intermediate text leaves, valid or not.
    changed.clear();
    // The table left the field empty, so the four keys pass on T, Tr, Tr2 and Tr2* in turn.
    QTest::keyClicks(p.Field(), QStringLiteral("Tr2*"));
    ASSERT_EQ(changed.size(), 4);
    EXPECT_EQ(changed.at(2).at(0).toString(), QStringLiteral("Tr2"));
    EXPECT_EQ(changed.at(3).at(0).toString(), QStringLiteral("Tr2*"));
    EXPECT_EQ(p.Status(), QStringLiteral("Invalid equation"));
}

TEST_F(EquationEditorTest, OpensOnTheTracesTextAndPassesEnabledClicks)
{
    EquationEditor ed(2, kNone, kNone, true, QStringLiteral("S21"), nullptr);
    EquationEditorTestPeer p(ed);
    EXPECT_EQ(ed.GetEquationString(), QStringLiteral("S21"));
    EXPECT_EQ(p.Status(), QStringLiteral("No known errors"));
    // The opening text belongs to the trace and does not select an entry of the stored list.
    EXPECT_EQ(p.Box()->currentIndex(), -1);
    ASSERT_NE(p.EnabledBox(), nullptr);
    EXPECT_TRUE(p.EnabledBox()->isChecked());
    EXPECT_FALSE(ed.findChildren<QLabel*>().isEmpty());
    bool labelled = false;
    // Slots count from 0 and names from 1, so slot 2 is labelled Tr3.
    for (QLabel* l : ed.findChildren<QLabel*>())
        labelled = labelled || l->text() == QLatin1String("Tr3 = ");
    EXPECT_TRUE(labelled);

    Show(ed);
    QSignalSpy enabled(&ed, &EquationEditor::equationEnabled);
    // On the indicator: a click beside the text does not hit the box.
    const QPoint indicator(4, p.EnabledBox()->height() / 2);
    // The box starts checked, so the first click must report false and the second true.
    QTest::mouseClick(p.EnabledBox(), Qt::LeftButton, Qt::NoModifier, indicator);
    QTest::mouseClick(p.EnabledBox(), Qt::LeftButton, Qt::NoModifier, indicator);
    ASSERT_EQ(enabled.size(), 2);
    EXPECT_FALSE(enabled.at(0).at(0).toBool());
    EXPECT_TRUE(enabled.at(1).at(0).toBool());
}

TEST_F(EquationEditorTest, ListsHoldTheOfferedTracesSortedAndTheLanguagesNames)
{
    // Trace 1 edited (slot 0); traces in slots 1 and 9, a memory on trace 1.
    EquationEditor ed(0, {1, 9}, {0}, false, QString(), nullptr);
    EquationEditorTestPeer p(ed);
    // Slots 1 and 9 become Tr2 and Tr10, and the memory in slot 0 becomes Tr1_Mem. The order goes
    // character by character and not by number: Tr10 comes before Tr1_Mem because 0 sorts before
    // the underscore, and Tr2 comes last.
    EXPECT_EQ(EquationEditorTestPeer::Texts(p.Traces()), (QStringList{"Tr10", "Tr1_Mem", "Tr2"}));
    EXPECT_EQ(p.Traces()->currentRow(), 0);
    // The parameters keep a fixed order, with S21 ahead of S12, and are not sorted like the other
    // two lists.
    EXPECT_EQ(EquationEditorTestPeer::Texts(p.Parameters()), (QStringList{"S11", "S21", "S12", "S22"}));

    const QStringList functions = EquationEditorTestPeer::Texts(p.Functions());
    ASSERT_EQ(functions.size(), 23);
    EXPECT_EQ(functions.first(), QStringLiteral("acos"));
    EXPECT_EQ(functions.last(), QStringLiteral("tanh"));
    // Sorting a copy and comparing shows the order without listing the 23 names here.
    QStringList sorted = functions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(functions, sorted);
    for (const char* name : {"real", "log10", "ln", "atanh", "proj", "norm"})
        EXPECT_TRUE(functions.contains(QLatin1String(name))) << name;

    EquationEditor empty(3, kNone, kNone, false, QString(), nullptr);
    EXPECT_EQ(EquationEditorTestPeer(empty).Traces()->count(), 0);
}

TEST_F(EquationEditorTest, InsertionsGoToTheCursorAndGiveTheFocusBack)
{
    // The cursor starts at 4, between + and * in Tr2+*S11, and ends behind what was inserted: Tr3
    // takes it to 7. A function is the exception: sin() adds five characters, but the cursor stops
    // at 8, between the brackets, ready for the argument. The keys for e and pi insert the names E
    // and PI and not their labels.
    const struct {
        const char* what;
        const char* list; // "functions", "traces", "parameters", or nullptr for a key
        const char* source;
        const char* expected;
        int cursor;
    } cases[] = {
        {"function", "functions", "sin", "Tr2+sin()*S11", 8},
        {"trace", "traces", "Tr3", "Tr2+Tr3*S11", 7},
        {"memory", "traces", "Tr2_Mem", "Tr2+Tr2_Mem*S11", 11},
        {"parameter", "parameters", "S21", "Tr2+S21*S11", 7},
        {"e", nullptr, "e", "Tr2+E*S11", 5},
        {"pi", nullptr, "𝜋", "Tr2+PI*S11", 6},
        {"blank", nullptr, "␣", "Tr2+ *S11", 5},
        {"digit", nullptr, "7", "Tr2+7*S11", 5},
        {"point", nullptr, ".", "Tr2+.*S11", 5},
        {"power", nullptr, "^", "Tr2+^*S11", 5},
        {"parenthesis", nullptr, "(", "Tr2+(*S11", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 2 offers Tr3 and the memory slot 1 offers Tr2_Mem, the two names that the table
        // presses.
        EquationEditor ed(0, {2}, {1}, false, QStringLiteral("Tr2+*S11"), nullptr);
        EquationEditorTestPeer p(ed);
        Show(ed);
        p.Field()->setCursorPosition(4);
        QSignalSpy changed(&ed, &EquationEditor::equationChanged);
        const QString source = QString::fromUtf8(c.source);
        if (!c.list)
            p.PressKey(source);
        else if (QLatin1String(c.list) == QLatin1String("functions"))
            EquationEditorTestPeer::PressItem(p.Functions(), source);
        else if (QLatin1String(c.list) == QLatin1String("traces"))
            EquationEditorTestPeer::PressItem(p.Traces(), source);
        else
            EquationEditorTestPeer::PressItem(p.Parameters(), source);
        EXPECT_EQ(ed.GetEquationString(), QString::fromUtf8(c.expected));
        EXPECT_EQ(p.Field()->cursorPosition(), c.cursor);
        // The number of signals is left open; what counts is that the last one carries the
        // finished text.
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.last().at(0).toString(), QString::fromUtf8(c.expected));
        // The press took the focus away, and it has to return so that typing can go on at the
        // cursor.
        EXPECT_TRUE(BoxHasFocus(p));
    }
}

TEST_F(EquationEditorTest, EditingKeysUseTheFieldItself)
{
    // At either end of the text the keys must do nothing: no character is lost and the cursor
    // stays between 0 and 5.
    const struct {
        const char* what;
        const char* key;
        int cursor;
        const char* expected;
        int cursorAfter;
    } cases[] = {
        {"backspace at the start", "⌫", 0, "Tr1*2", 0},
        {"backspace in the middle", "⌫", 3, "Tr*2", 2},
        {"backspace at the end", "⌫", 5, "Tr1*", 4},
        {"left at the start", "←", 0, "Tr1*2", 0},
        {"left in the middle", "←", 3, "Tr1*2", 2},
        {"right in the middle", "→", 3, "Tr1*2", 4},
        {"right at the end", "→", 5, "Tr1*2", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EquationEditor ed(1, kNone, kNone, false, QStringLiteral("Tr1*2"), nullptr);
        EquationEditorTestPeer p(ed);
        Show(ed);
        p.Field()->setCursorPosition(c.cursor);
        p.PressKey(QString::fromUtf8(c.key));
        EXPECT_EQ(ed.GetEquationString(), QString::fromUtf8(c.expected));
        EXPECT_EQ(p.Field()->cursorPosition(), c.cursorAfter);
        EXPECT_TRUE(BoxHasFocus(p));
    }

    // A remembered selection is not theirs: backspace removes the character
    // before the cursor, not the text that was selected.
    EquationEditor ed(1, kNone, kNone, false, QStringLiteral("Tr1*2"), nullptr);
    EquationEditorTestPeer p(ed);
    Show(ed);
    // Selecting three characters leaves the cursor at 3, and deselecting keeps it there. Backspace
    // must therefore take the 1 and leave Tr*2; using the remembered selection would leave *2.
    p.Field()->setSelection(0, 3);
    p.Field()->deselect();
    // Confirms that the selection is still remembered, as otherwise the press below would prove
    // nothing.
    ASSERT_TRUE(p.SelectionRemembered());
    p.PressKey(QStringLiteral("⌫"));
    EXPECT_EQ(ed.GetEquationString(), QStringLiteral("Tr*2"));
}

TEST_F(EquationEditorTest, RememberedSelectionIsReplacedOnlyRightAfterItVanished)
{
    {
        SCOPED_TRACE("press right after selecting");
        EquationEditor ed(0, kNone, kNone, false, QStringLiteral("Tr1+Tr2"), nullptr);
        EquationEditorTestPeer p(ed);
        Show(ed);
        // Selects Tr2. The replacement S21 is just as long, so the cursor ends at 7 again.
        p.Field()->setSelection(4, 3);
        // The press moves the focus to the list, which takes the selection
        // away from the field; the insertion still replaces it.
        EquationEditorTestPeer::PressItem(p.Parameters(), QStringLiteral("S21"));
        EXPECT_FALSE(p.Field()->hasSelectedText());
        EXPECT_EQ(ed.GetEquationString(), QStringLiteral("Tr1+S21"));
        EXPECT_EQ(p.Field()->cursorPosition(), 7);
    }
    {
        SCOPED_TRACE("press long after the selection vanished");
        EquationEditor ed(0, kNone, kNone, false, QStringLiteral("Tr1+Tr2"), nullptr);
        EquationEditorTestPeer p(ed);
        Show(ed);
        p.Field()->setSelection(0, 3);
        p.Field()->deselect();
        ASSERT_TRUE(p.SelectionRemembered());
        // Waits until the editor forgets the selection by itself. From then on a press inserts at
        // the cursor and removes nothing.
        ASSERT_TRUE(WaitUntil([&p] { return !p.SelectionRemembered(); }));
        p.Field()->setCursorPosition(7);
        EquationEditorTestPeer::PressItem(p.Parameters(), QStringLiteral("S21"));
        EXPECT_EQ(ed.GetEquationString(), QStringLiteral("Tr1+Tr2S21"));
    }
    {
        // Two quick presses after one selection: the second does not take
        // away what the first put in the selection's place.
        SCOPED_TRACE("two presses within the hold time");
        EquationEditor ed(0, kNone, kNone, false, QStringLiteral("5*S21"), nullptr);
        EquationEditorTestPeer p(ed);
        Show(ed);
        // Selects the 5. The first key replaces it and gives 0*S21; the second has to add to that,
        // giving 00*S21 with the cursor at 2.
        p.Field()->setSelection(0, 1);
        p.PressKey(QStringLiteral("0"));
        p.PressKey(QStringLiteral("0"));
        EXPECT_EQ(ed.GetEquationString(), QStringLiteral("00*S21"));
        EXPECT_EQ(p.Field()->cursorPosition(), 2);
    }
}

TEST_F(EquationEditorTest, StoredEquationsAreKeptOnceAndDeletedIntoAnEmptyField)
{
    // A file with repeats shows each text once.
    ASSERT_TRUE(SaveStoredEquations(GetPreferencesIniPath(), {"Tr1*2", "S21", "Tr1*2"}));
    EquationEditor ed(0, kNone, kNone, false, QStringLiteral("S11"), nullptr);
    EquationEditorTestPeer p(ed);
    EXPECT_EQ(p.Stored(), (QStringList{"Tr1*2", "S21"}));
    EXPECT_EQ(ed.GetEquationString(), QStringLiteral("S11")) << "the trace's own text, not a stored one";

    // The second call finds S11 in the list already and must add nothing. The file is read back
    // below while the editor is still open, so storing writes at once.
    p.Store();
    p.Store();
    EXPECT_EQ(p.Stored(), (QStringList{"Tr1*2", "S21", "S11"}));
    EXPECT_EQ(LoadStoredEquations(GetPreferencesIniPath()), (QStringList{"Tr1*2", "S21", "S11"}));
    // An empty text must not be stored; the count of 3 further down covers this call as well as
    // the delete that finds nothing.
    p.Box()->setEditText(QString());
    p.Store();
    // Matching respects case: s11 is not the stored S11, so the delete leaves both the list and
    // the typed text alone.
    p.Box()->setEditText(QStringLiteral("s11"));
    p.Delete(); // not stored: nothing happens
    EXPECT_EQ(ed.GetEquationString(), QStringLiteral("s11"));
    EXPECT_EQ(p.Stored().size(), 3);

    // Choosing a stored equation passes it on like typing.
    QSignalSpy changed(&ed, &EquationEditor::equationChanged);
    p.Box()->setCurrentIndex(1);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("S21"));

    // Deleting the chosen item does not pass on the next one on the way.
    changed.clear();
    // The removal would otherwise make the box move to a neighbour and report its text. Exactly
    // one signal may come, with the empty text.
    p.Delete();
    EXPECT_EQ(ed.GetEquationString(), QString());
    EXPECT_EQ(p.Status(), QStringLiteral("Invalid equation"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QString());
    EXPECT_EQ(LoadStoredEquations(GetPreferencesIniPath()), (QStringList{"Tr1*2", "S11"}));

    // A typed text equal to a stored one, and the last one left.
    p.Box()->setEditText(QStringLiteral("S11"));
    // Here the text was typed and not chosen from the list, so the delete has to find the entry by
    // its text. Tr1*2 is then the one left, at index 0.
    p.Delete();
    p.Box()->setCurrentIndex(0);
    // Choosing the entry may have signalled too, so the spy is emptied to count the delete alone.
    changed.clear();
    p.Delete();
    EXPECT_TRUE(p.Stored().isEmpty());
    EXPECT_EQ(ed.GetEquationString(), QString());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QString());
    EXPECT_TRUE(LoadStoredEquations(GetPreferencesIniPath()).isEmpty());
}

TEST_F(EquationEditorTest, Screenshot)
{
    ASSERT_TRUE(SaveStoredEquations(GetPreferencesIniPath(), {"S21/S11"}));
    // Traces and memories are both offered, so the trace list is not empty; the loop below reads
    // the first item of each list and needs one.
    EquationEditor ed(0, {1, 2, 9}, {0, 2}, true, QStringLiteral("sin(Tr2)*PI+S21"), nullptr);
    screenshot::SaveAndCheck(&ed, QStringLiteral("equation_editor"));
    // Every list shows its widest name whole.
    for (QListWidget* list : ed.findChildren<QListWidget*>()) {
        SCOPED_TRACE(list->item(0)->text().toStdString());
        // The viewport is the room left inside the frame and beside a scroll bar, so it is the
        // width to compare with the widest item.
        EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    }
}

} // namespace
