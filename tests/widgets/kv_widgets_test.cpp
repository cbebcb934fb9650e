/*
 * Feeds keys, clicks and events to the KV widgets and checks the names, state and signals that
 * result. The rule behind the combo box and colour button tests is that a choice by the operator
 * emits, even when it picks the present value, while a change made from code is silent. Windows
 * are shown and exposed before real input is sent to them. A DialogDriver is set up before the
 * click that opens a colour dialog, because its callback has to answer the dialog while that click
 * is still being handled.
 */
#include "kv_widgets.h"

#include "dialog_driver.h"
#include "entry_widgets.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QColorDialog>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>


namespace {

TEST(KVFamily, ObjectNames)
{
    EXPECT_EQ(KVDialog().objectName(), QStringLiteral("KV_Page"));
    EXPECT_EQ(KVLabel().objectName(), QStringLiteral("KV_Label"));
    EXPECT_EQ(KVLabel(QStringLiteral("x")).text(), QStringLiteral("x"));
    EXPECT_EQ(KVPushButton(QStringLiteral("Go")).objectName(), QStringLiteral("KV_PushButton"));
    EXPECT_EQ(KVComboBox().objectName(), QStringLiteral("KV_ComboBox"));
    EXPECT_EQ(KVDoubleLineEdit().objectName(), QStringLiteral("KV_LineEntry"));
    EXPECT_EQ(KVFrequencyLineEdit().objectName(), QStringLiteral("KV_LineEntry"));
    EXPECT_EQ(KVTimeLineEdit().objectName(), QStringLiteral("KV_LineEntry"));

    KVPushButton button(QStringLiteral("Single"));
    // An invalid QVariant means the property does not exist at all, which differs from one set to
    // false.
    EXPECT_FALSE(button.property("toolbar").isValid());
    button.SetToolbar();
    EXPECT_EQ(button.property("toolbar"), QVariant(true));

    KVLabel label;
    label.SetEnabled(false);
    EXPECT_FALSE(label.isEnabled());
}

// Holds a dialog in which Return would normally close it: it has a default button, and that button
// is connected to accept. Each test starts with the dialog shown and exposed, and ends with it and
// its children destroyed.
class KVDialogKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&dialog);
        edit = new KVDoubleLineEdit(&dialog);
        okButton = new QPushButton(QStringLiteral("OK"), &dialog);
        // QDialog clicks its default button on Return. Without one the tests would pass even if
        // the dialog did not treat the key specially.
        okButton->setDefault(true);
        layout->addWidget(edit);
        layout->addWidget(okButton);
        QObject::connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Parent of the two widgets below and deletes them; the raw pointers own nothing and are set
    // in SetUp.
    KVDialog dialog;
    KVDoubleLineEdit* edit = nullptr;
    QPushButton* okButton = nullptr;
};

TEST_F(KVDialogKeys, ReturnAndEnterLeaveItOpen)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Enter on the keypad arrives with the keypad modifier, so the event is sent the way a
        // keyboard would send it.
        QTest::keyClick(&dialog, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(dialog.isVisible());
        // A new dialog's result is Rejected, so this value shows that accept has not run.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

TEST_F(KVDialogKeys, ReturnInAFieldFinishesTheEditAndKeepsTheDialog)
{
    QSignalSpy spy(edit, &KVDoubleLineEdit::editUpdated);
    edit->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The two keys get different values, so each emission can be traced to its key: 5 from
        // Return, 6 from Enter.
        edit->setText(key == Qt::Key_Return ? QStringLiteral("5") : QStringLiteral("6"));
        QTest::keyClick(edit, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(dialog.isVisible());
    }
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), 5.0);
    EXPECT_EQ(spy.at(1).at(0).toDouble(), 6.0);
    // Finishing the edit also rewrites the text with three decimals, so "6" becomes "6.000".
    EXPECT_EQ(edit->text(), QStringLiteral("6.000"));
}

TEST_F(KVDialogKeys, EscapeRejects)
{
    // Rejected is the starting result, so it is changed first; otherwise the last check would hold
    // even if Escape set nothing.
    dialog.setResult(QDialog::Accepted);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(KVComboBoxTest, IndexAndDataOperations)
{
    KVComboBox box;
    QSignalSpy index(&box, &KVComboBox::comboIndexChanged);
    QSignalSpy data(&box, &KVComboBox::dataChanged);

    // Empty box.
    EXPECT_EQ(box.GetComboIndex(), -1);
    // With no items each of these has nothing to act on and must leave the index at -1.
    box.SetComboIndex(0);
    box.SetIndexByData(1);
    box.SetIndexEnabled(0, false);
    EXPECT_EQ(box.GetComboIndex(), -1);
    EXPECT_FALSE(box.GetCurrentData().isValid());

    // Qt makes the first item added to an empty box current, which is why the index is 0 below
    // without a selection.
    box.AddItem(QStringLiteral("Off"), 0);
    box.AddItem(QStringLiteral("Min"), 1);
    box.AddItem(QStringLiteral("Max"), 2);
    box.AddItem(QStringLiteral("Max again"), 2);
    box.AddItem(QStringLiteral("no value"));
    // The insertion moves the later rows down by one. The data by row is now 0, "abc", 1, 2, 2 and
    // none, so the first item holding 2 is at row 3.
    box.InsertItem(1, QStringLiteral("Text"), QStringLiteral("abc"));
    EXPECT_EQ(box.count(), 6);
    EXPECT_EQ(box.GetComboIndex(), 0);

    // The steps run in order on one box, and index is the row expected after the step. A refused
    // request therefore expects the row left by the step before: after "set 2", both -1 and the
    // count, 6, keep row 2.
    const struct {
        const char* what;
        std::function<void()> op;
        int index;
    } steps[] = {
        {"set 2", [&] { box.SetComboIndex(2); }, 2},
        {"set -1", [&] { box.SetComboIndex(-1); }, 2},
        {"set count", [&] { box.SetComboIndex(box.count()); }, 2},
        {"by data 2 picks the first", [&] { box.SetIndexByData(2); }, 3},
        {"by missing data", [&] { box.SetIndexByData(99); }, 3},
        {"by text data", [&] { box.SetIndexByData(QStringLiteral("abc")); }, 1},
        {"by text data, other case", [&] { box.SetIndexByData(QStringLiteral("ABC")); }, 1},
        {"by data 0", [&] { box.SetIndexByData(0); }, 0},
        {"set disabled item", [&] {
             // Disabling an item does not bar its selection from code, so row 5 still becomes
             // current.
             box.SetIndexEnabled(5, false);
             box.SetComboIndex(5);
         }, 5},
    };
    for (const auto& s : steps) {
        s.op();
        EXPECT_EQ(box.GetComboIndex(), s.index) << s.what;
    }
    // Neither filling the box nor any of the steps counts as a choice by the operator.
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(data.count(), 0);

    EXPECT_EQ(box.FindData(2), 3);
    EXPECT_EQ(box.FindData(QStringLiteral("abc")), 1);
    EXPECT_EQ(box.FindData(QStringLiteral("ABC")), -1);
    EXPECT_EQ(box.FindData(42), -1);
    EXPECT_EQ(box.GetUserData(3), QVariant(2));
    // Row 5 exists but was added without data, and row 17 does not exist; both give an invalid
    // QVariant.
    EXPECT_FALSE(box.GetUserData(5).isValid());
    EXPECT_FALSE(box.GetUserData(17).isValid());
}

TEST(KVComboBoxTest, EnablingItems)
{
    KVComboBox box;
    box.AddItem(QStringLiteral("a"), 10);
    box.AddItem(QStringLiteral("b"), 20);
    auto enabled = [&](int row) {
        return box.model()->flags(box.model()->index(row, 0)).testFlag(Qt::ItemIsEnabled);
    };
    box.SetIndexEnabled(1, false);
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(1));
    // With two items the valid rows are 0 and 1, so -1 and 2 lie just outside and must change
    // nothing.
    box.SetIndexEnabled(-1, false);
    box.SetIndexEnabled(2, false);
    EXPECT_TRUE(enabled(0));
    box.SetIndexEnabledByData(10, false);
    EXPECT_FALSE(enabled(0));
    box.SetIndexEnabledByData(20, true);
    // No item holds 99, so this must leave row 1 enabled as the line before set it.
    box.SetIndexEnabledByData(99, false);
    EXPECT_FALSE(enabled(0));
    EXPECT_TRUE(enabled(1));
    box.Enable(false);
    EXPECT_FALSE(box.isEnabled());
}

TEST(KVComboBoxTest, SignalsOnlyOnOperatorChoiceAlsoForTheSameItem)
{
    KVComboBox box;
    box.AddItem(QStringLiteral("S11"), 0);
    box.AddItem(QStringLiteral("S21"), 1);
    box.AddItem(QStringLiteral("S12"), 2);
    QSignalSpy index(&box, &KVComboBox::comboIndexChanged);
    QSignalSpy data(&box, &KVComboBox::dataChanged);
    // The activated signal may be overloaded for int and QString, so the int form is named. Its
    // spy shows that the key press activated the box exactly once.
    QSignalSpy toolkit(&box, QOverload<int>::of(&QComboBox::activated));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.setFocus();

    QTest::keyClick(&box, Qt::Key_Down); // operator moves to S21
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index.at(0).at(0).toInt(), 1);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0), QVariant(1));
    EXPECT_EQ(toolkit.count(), 1);

    // Choosing the selected item again from the list still emits.
    box.showPopup();
    // The list opens with the current row highlighted, so Return picks the row already selected.
    // The index does not change, so a signal tied to index changes would stay silent here.
    QTest::keyClick(box.view(), Qt::Key_Return);
    EXPECT_EQ(box.GetComboIndex(), 1);
    EXPECT_EQ(index.count(), 2);
    EXPECT_EQ(data.count(), 2);
    EXPECT_EQ(data.at(1).at(0), QVariant(1));

    // From here on all changes come from code, and both counts must still be 2 at the end.
    box.SetComboIndex(2);
    box.SetIndexByData(0);
    box.AddItem(QStringLiteral("S22"), 3);
    // Replaces the whole list, the three original items and S22 included, and the new items carry
    // no data.
    box.SetComboText({QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(1), QStringLiteral("y"));
    EXPECT_FALSE(box.GetUserData(0).isValid());
    box.RemoveAllItems();
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(index.count(), 2);
    EXPECT_EQ(data.count(), 2);
}

TEST(KVColorButtonTest, SwatchShowsRgbWithoutAlpha)
{
    KVColorButton button;
    EXPECT_EQ(button.GetColor(), QColor(0, 0, 0, 255));
    QSignalSpy spy(&button, &KVColorButton::colorChanged);
    // Alpha 0 makes a loss of alpha visible: the style sheet names only the three colour parts,
    // while GetColor must return the full value.
    button.SetColor(QColor(10, 20, 30, 0));
    EXPECT_EQ(button.styleSheet(), QStringLiteral("background: rgb(10,20,30);"));
    EXPECT_EQ(button.GetColor(), QColor(10, 20, 30, 0));
    EXPECT_EQ(spy.count(), 0);
}

TEST(KVColorButtonTest, ChooserCancelIsSilentSameColourEmits)
{
    KVColorButton button;
    button.SetColor(QColor(1, 2, 3));
    QList<QColor> emitted;
    // The signal passes a non-const reference, so the slot takes one as well and copies the colour
    // into the list.
    QObject::connect(&button, &KVColorButton::colorChanged, [&](QColor& c) { emitted << c; });

    enum class Act { Cancel, Same, Other };
    // The order matters: cancelling and accepting the same colour both leave 1,2,3 in place, so
    // each pass can expect that preselection. Only the last pass changes it, giving two emissions
    // from three dialogs.
    for (Act act : {Act::Cancel, Act::Same, Act::Other}) {
        // Both variables start with the wrong answer, so a callback that read nothing from the
        // dialog would fail the checks.
        QColor preselected;
        bool alphaOffered = true;
        DialogDriver<QColorDialog> driver([&](QColorDialog* d) {
            preselected = d->currentColor();
            alphaOffered = d->testOption(QColorDialog::ShowAlphaChannel);
            if (act == Act::Cancel) {
                d->reject();
                return;
            }
            d->setCurrentColor(act == Act::Same ? preselected : QColor(200, 100, 50));
            d->accept();
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        ASSERT_TRUE(driver.Found());
        EXPECT_EQ(preselected, QColor(1, 2, 3));
        EXPECT_FALSE(alphaOffered);
    }
    ASSERT_EQ(emitted.size(), 2);
    EXPECT_EQ(emitted[0], QColor(1, 2, 3));
    EXPECT_EQ(emitted[1], QColor(200, 100, 50));
    EXPECT_EQ(button.GetColor(), QColor(200, 100, 50));

    button.SetSelectableAlpha(true);
    bool alphaOffered = false;
    DialogDriver<QColorDialog> driver([&](QColorDialog* d) {
        alphaOffered = d->testOption(QColorDialog::ShowAlphaChannel);
        d->reject();
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(alphaOffered);
}

TEST(KVCheckBoxTest, BoxesInOneParentToggleIndependently)
{
    QWidget parent;
    auto* a = new KVCheckBox(QStringLiteral("A"), &parent);
    auto* b = new KVCheckBox(&parent);
    auto* layout = new QVBoxLayout(&parent);
    layout->addWidget(a);
    layout->addWidget(b);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clickedA(a, &QAbstractButton::clicked);
    // Only the indicator and the text take clicks.
    auto click = [](KVCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2)); };

    // Auto-exclusive buttons, as radio buttons are by default, would clear the first box when the
    // second is clicked, and would not let a second click uncheck the first.
    click(a);
    click(b);
    EXPECT_TRUE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    click(a);
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    ASSERT_EQ(clickedA.count(), 2);
    EXPECT_TRUE(clickedA.at(0).at(0).toBool());
    EXPECT_FALSE(clickedA.at(1).at(0).toBool());

    a->setChecked(true); // setting from code: no click
    EXPECT_EQ(clickedA.count(), 2);
}

TEST(KVCheckBoxTest, AsksForTheSizeOfAnEmptySelector)
{
    // The expected size comes from a real empty combo box, so the test holds for whatever style
    // and font are in use. The long text would show up in the width if it counted.
    KVCheckBox box(QStringLiteral("a long text that would make a radio button wide"));
    QComboBox empty;
    EXPECT_EQ(box.sizeHint(), empty.sizeHint());
    EXPECT_EQ(KVCheckBox().sizeHint(), empty.sizeHint());
}

TEST(KVToolButtonTest, ShowsItsHintBelowItselfWhileHovered)
{
    KVToolButton button(QStringLiteral("Save State"));
    EXPECT_EQ(button.Hint(), QStringLiteral("Save State"));
    button.resize(40, 30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // The event is sent directly, so the test does not depend on where the mouse pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Save State"));
    QWidget* tip = nullptr;
    // Qt shows tool tips in a private top-level widget with no public accessor, so it is found by
    // its class name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    ASSERT_NE(tip, nullptr);
    // The point is the button's lower edge in screen coordinates, 30 pixels below its top; the tip
    // must not start above it.
    EXPECT_GE(tip->geometry().top(), button.mapToGlobal(QPoint(0, button.height())).y());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    // Qt hides a tool tip after a short delay, so the test waits for it instead of checking at
    // once.
    EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
}

} // namespace
