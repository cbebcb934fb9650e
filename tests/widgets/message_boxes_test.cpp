/*
 * Puts up message boxes, a port prompt and progress widgets, answers them as a user would, and
 * checks what was shown, what came back and what was left behind. For the blocking calls a
 * DialogDriver is set up first, since the call returns after its box has been closed. The driver's
 * handler copies the box into a SeenBox and then answers it; the checks read that copy once the
 * call is back. Non-modal boxes are found among the application's top-level widgets instead. The
 * Hidden switch outlives a single test, so the fixture turns it off after each one.
 */
#include "message_boxes.h"

#include "dialog_driver.h"
#include "hidden.h"
#include "kv_widgets.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

namespace {

// Compares the whole label, mnemonic ampersands included, so "&OK" would not match "OK". The first
// match wins and null means no such button.
QAbstractButton* ButtonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Plain copies of a box's properties, taken while it is up, because the box may be gone by the
// time the expectations run.
struct SeenBox {
    // Turns null by itself when the box is destroyed, which is how the tests see that a box was
    // freed.
    QPointer<QMessageBox> box;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool stayOnTop = false;
    bool modal = false;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
    QStringList buttonObjectNames;
    bool hasDefault = false;
};

// Must run inside the driver's handler, before the box is answered.
SeenBox Describe(QMessageBox* box)
{
    SeenBox s;
    s.box = box;
    s.title = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    s.stayOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    s.modal = box->isModal();
    // One pass fills three lists, so index i means the same button in buttons, roles and
    // buttonObjectNames.
    for (QAbstractButton* b : box->buttons()) {
        s.buttons << b->text();
        s.roles << box->buttonRole(b);
        s.buttonObjectNames << b->objectName();
    }
    s.hasDefault = box->defaultButton() != nullptr;
    return s;
}

class MessageBoxes : public ::testing::Test {
protected:
    // Several tests leave the switch on when they end; without this the next test's boxes could
    // stay away.
    void TearDown() override { Hidden::Set(false); }
};

TEST_F(MessageBoxes, OkBoxesShowIconStayOnTopAndFreeThemselves)
{
    using Fn = void (*)(QWidget*, const QString&, const QString&);
    // Each function is paired with the icon it must show; the plain variant must show none.
    const struct {
        Fn fn;
        QMessageBox::Icon icon;
    } cases[] = {
        {&ShowMessageBox, QMessageBox::NoIcon},
        {&ShowMessageBoxInformation, QMessageBox::Information},
        {&ShowMessageBoxWarning, QMessageBox::Warning},
        {&ShowMessageBoxCritical, QMessageBox::Critical},
    };
    QWidget parent;
    for (const auto& c : cases) {
        for (bool hidden : {false, true}) {
            Hidden::Set(hidden);
            SeenBox seen;
            // Has to exist before the call below, which does not come back until the handler has
            // clicked OK. The hidden round expects no box and so gets the smaller limit, 200
            // instead of 3000.
            DialogDriver<QMessageBox> driver(
                [&](QMessageBox* box) {
                    seen = Describe(box);
                    QTest::mouseClick(ButtonWithText(box, QStringLiteral("OK")), Qt::LeftButton);
                },
                hidden ? 200 : 3000);
            c.fn(&parent, QStringLiteral("Title"), QStringLiteral("Text"));
            if (hidden) {
                // Returned at once; give a box a chance to appear.
                QTest::qWait(50);
                EXPECT_FALSE(driver.Found());
                continue;
            }
            // Stops here if no box came up, since the fields of seen would still hold their
            // defaults.
            ASSERT_TRUE(driver.Found());
            EXPECT_FALSE(driver.TimedOut());
            EXPECT_EQ(seen.title, QStringLiteral("Title"));
            EXPECT_EQ(seen.text, QStringLiteral("Text"));
            EXPECT_EQ(seen.icon, c.icon);
            EXPECT_TRUE(seen.stayOnTop);
            EXPECT_TRUE(seen.modal);
            EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
            // The role tells how the button was added: AcceptRole, paired with the label and
            // object name checked around it.
            EXPECT_EQ(seen.roles, QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole});
            EXPECT_EQ(seen.buttonObjectNames, QStringList{QStringLiteral("KV_PushButton")});
            EXPECT_TRUE(seen.box.isNull()) << "the box frees itself when closed";
        }
    }
}

TEST_F(MessageBoxes, ThreeArgumentOkBoxWithoutParent)
{
    SeenBox seen;
    DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
        seen = Describe(box);
        // Closes the window without pressing OK, so freeing is also checked for that way out.
        box->close();
    });
    // The fourth argument replaces the default icon, and a null parent is accepted.
    ShowMessageBox(nullptr, QStringLiteral("T"), QStringLiteral("X"), QMessageBox::Question);
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_TRUE(seen.box.isNull());
}

TEST_F(MessageBoxes, NonModalBoxReturnsWhileUpAndSeveralCanBeOpen)
{
    ShowNonModalMessageBox(nullptr, QStringLiteral("Device Status"), QStringLiteral("first"));
    ShowNonModalMessageBox(nullptr, QStringLiteral("Device Status"), QStringLiteral("second"));
    QList<QMessageBox*> boxes;
    // The list also holds top-level widgets that are not on screen, hence the visibility test
    // beside the cast.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            boxes << b;
    ASSERT_EQ(boxes.size(), 2);
    QStringList texts;
    QList<QPointer<QMessageBox>> watch;
    for (QMessageBox* b : boxes) {
        texts << b->text();
        // Modal here means that the box blocks input to other windows; the calls above still
        // returned with both boxes open.
        EXPECT_TRUE(b->isModal());
        EXPECT_TRUE(b->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(b->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(b->buttons().size(), 1);
        // The raw pointers in boxes dangle once the boxes are deleted, so the check after the
        // clicks goes through these guarded ones.
        watch << b;
    }
    // Qt promises no order for top-level widgets, so the texts are sorted before comparing.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"first", "second"}));
    for (QMessageBox* b : boxes)
        QTest::mouseClick(ButtonWithText(b, QStringLiteral("OK")), Qt::LeftButton);
    // Deferred deletions normally wait for the event loop, which is not running here; this carries
    // them out before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& b : watch)
        EXPECT_TRUE(b.isNull());

    // Unlike the question box, this kind is suppressed by the switch.
    Hidden::Set(true);
    ShowNonModalMessageBox(nullptr, QStringLiteral("Device Status"), QStringLiteral("hidden"));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());
}

TEST_F(MessageBoxes, QuestionIsShownEvenHiddenAndReturnsTheStandardButton)
{
    enum class Answer { Yes, No, Escape, Close };
    const struct {
        Answer answer;
        QMessageBox::StandardButton result;
    } cases[] = {
        {Answer::Yes, QMessageBox::Yes},
        {Answer::No, QMessageBox::No},
        {Answer::Escape, QMessageBox::No},
        {Answer::Close, QMessageBox::No},
    };
    for (bool hidden : {false, true}) {
        Hidden::Set(hidden);
        for (const auto& c : cases) {
            SeenBox seen;
            // Read in the handler as well, while the box still exists.
            QMessageBox::StandardButtons standard;
            DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
                seen = Describe(box);
                standard = box->standardButtons();
                switch (c.answer) {
                case Answer::Yes:
                    box->button(QMessageBox::Yes)->click();
                    break;
                case Answer::No:
                    box->button(QMessageBox::No)->click();
                    break;
                // The box has no button with the reject role, so Qt takes its single No-role
                // button as the escape button. Escape and closing the window therefore both give
                // No.
                case Answer::Escape:
                    QTest::keyClick(box, Qt::Key_Escape);
                    break;
                case Answer::Close:
                    box->close();
                    break;
                }
            });
            const auto result = ShowMessageBoxQuestion(nullptr, QStringLiteral("Q"), QStringLiteral("Sure?"));
            ASSERT_TRUE(driver.Found());
            EXPECT_FALSE(driver.TimedOut());
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(standard, QMessageBox::Yes | QMessageBox::No);
            EXPECT_FALSE(seen.hasDefault);
            EXPECT_EQ(seen.icon, QMessageBox::Question);
            EXPECT_EQ(seen.title, QStringLiteral("Q"));
        }
    }
    // Pins the numeric values, 16384 and 65536, for code that handles the result as a plain
    // integer.
    EXPECT_EQ(int(QMessageBox::Yes), 0x4000);
    EXPECT_EQ(int(QMessageBox::No), 0x10000);
}

TEST_F(MessageBoxes, YesNoBoxIsTrueOnlyForYes)
{
    enum class Answer { Yes, No, Escape, Close };
    const struct {
        Answer answer;
        bool result;
    } cases[] = {
        {Answer::Yes, true},
        {Answer::No, false},
        {Answer::Escape, false},
        {Answer::Close, false},
    };
    for (bool hidden : {false, true}) {
        Hidden::Set(hidden);
        for (const auto& c : cases) {
            SeenBox seen;
            // Buttons are looked up by label here, not by standard button as in the question test.
            DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
                seen = Describe(box);
                switch (c.answer) {
                case Answer::Yes:
                    QTest::mouseClick(ButtonWithText(box, QStringLiteral("Yes")), Qt::LeftButton);
                    break;
                case Answer::No:
                    QTest::mouseClick(ButtonWithText(box, QStringLiteral("No")), Qt::LeftButton);
                    break;
                case Answer::Escape:
                    QTest::keyClick(box, Qt::Key_Escape);
                    break;
                case Answer::Close:
                    box->close();
                    break;
                }
            });
            // The call blocks inside the macro; its result is compared after the handler has
            // answered the box.
            EXPECT_EQ(ShowModalYesNoMessageBox(nullptr, QStringLiteral("Device Status"), QStringLiteral("Demo?")),
                      c.result);
            ASSERT_TRUE(driver.Found());
            EXPECT_FALSE(driver.TimedOut());
            EXPECT_EQ(seen.buttons, (QStringList{"Yes", "No"}));
            EXPECT_EQ(seen.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::YesRole, QMessageBox::NoRole}));
            EXPECT_EQ(seen.buttonObjectNames, (QStringList{"KV_PushButton", "KV_PushButton"}));
            EXPECT_TRUE(seen.stayOnTop);
            EXPECT_TRUE(seen.modal);
            EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
        }
    }
}

// The result is the position of the chosen button, 0 or 1, and -1 when the prompt is rejected.
TEST_F(MessageBoxes, PortPrompt)
{
    enum class Answer { Port1, Port2, Rejected };
    const struct {
        Answer answer;
        int result;
    } cases[] = {
        {Answer::Port1, 0},
        {Answer::Port2, 1},
        {Answer::Rejected, -1},
    };
    Hidden::Set(true); // shown all the same
    for (const auto& c : cases) {
        SeenBox seen;
        DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
            seen = Describe(box);
            if (c.answer == Answer::Port1)
                ButtonWithText(box, QStringLiteral("Port 1"))->click();
            else if (c.answer == Answer::Port2)
                ButtonWithText(box, QStringLiteral("Port 2"))->click();
            else
                box->reject();
        });
        // Title and text come first and the parent last, the reverse of the other boxes.
        EXPECT_EQ(GetPortPrompt(QStringLiteral("S1P Port Select"), QStringLiteral("Which port?"), nullptr), c.result);
        ASSERT_TRUE(driver.Found());
        EXPECT_EQ(seen.title, QStringLiteral("S1P Port Select"));
        EXPECT_EQ(seen.buttons, (QStringList{"Port 1", "Port 2"}));
        // Both buttons share one role, so the role cannot tell the ports apart; the result has to
        // depend on which button was clicked.
        EXPECT_EQ(seen.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::AcceptRole}));
        EXPECT_FALSE(seen.stayOnTop);
    }
}

TEST(ProgressDialog, StaysHiddenPastTheAutoShowDelayUnlessShown)
{
    // Both dialogs live through the same wait, so one delay covers the untouched one and the shown
    // one.
    KVProgressDialog quiet(QStringLiteral("Connecting..."));
    KVProgressDialog shown(QStringLiteral("Writing factory calibration..."));
    EXPECT_EQ(quiet.windowTitle(), QStringLiteral("Please Wait"));
    EXPECT_EQ(quiet.objectName(), QStringLiteral("KV_Page"));
    EXPECT_EQ(quiet.labelText(), QStringLiteral("Connecting..."));
    EXPECT_TRUE(quiet.isModal());
    // Equal minimum and maximum make Qt draw a busy indicator instead of a percentage.
    EXPECT_EQ(quiet.minimum(), 0);
    EXPECT_EQ(quiet.maximum(), 0);
    EXPECT_TRUE(quiet.findChildren<QPushButton*>().isEmpty()) << "no cancel button";
    // reset() may hide the dialog, so show() has to come after it.
    shown.reset();
    shown.show();
    // The toolkit's automatic appearance comes after 4 s.
    QTest::qWait(4300);
    EXPECT_FALSE(quiet.isVisible());
    EXPECT_TRUE(shown.isVisible());
}

TEST(ProgressBar, IsAPlainProgressBar)
{
    KVProgressBar bar;
    // The meta object would report the base class if KVProgressBar lacked its own Q_OBJECT.
    EXPECT_STREQ(bar.metaObject()->className(), "KVProgressBar");
    // A fresh QProgressBar stands one below its minimum: 0 - 1 = -1, meaning no progress set yet.
    EXPECT_EQ(bar.value(), -1);
}

} // namespace
