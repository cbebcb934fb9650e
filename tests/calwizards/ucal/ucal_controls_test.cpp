// The module's direct controls: connecting at once when opened, the
// identity and temperature, switching by hand, reconnecting and closing.
#include <QRadioButton>
#include <QThread>

#include "dialog_driver.h"
#include "maury_ucal_controls_dlg.h"
#include "modal_answerer.h"
#include "screenshot.h"
#include "ucal_fixture.h"

namespace {

using namespace ucaltest;

QStringList LabelTexts(QWidget* w)
{
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        out << l->text();
    return out;
}

// The tests pick buttons by index and so depend on the order in which the dialog created them.
QList<QRadioButton*> StateButtons(QWidget* w)
{
    return w->findChildren<QRadioButton*>();
}

// Holds while disconnected: no state is shown as current and none can be chosen.
bool NoneCheckedOrEnabled(QWidget* w)
{
    for (QRadioButton* b : StateButtons(w))
        if (b->isChecked() || b->isEnabled())
            return false;
    return true;
}

class UCalControlsTest : public UCalTest {};

TEST_F(UCalControlsTest, WithoutAModuleOrWithASilentOneTheDialogWarnsAndStaysDisconnected)
{
    // The row without a module has to come first, because an emulator once started stays in the
    // fixture.
    const struct {
        const char* name;
        bool start;    // the module is there
        const char* fault;
        QString warning;
    } rows[] = {
        {"no module", false, nullptr, "No Maury uCal device found."},
        {"silent module", true, "fault silence I?", "Failed to connect to Maury uCal device."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.start) {
            // Starts the emulator without the fixture's driver, leaving the port for the dialog to
            // open.
            StartModule(false);
            Control(row.fault);
        }
        // Must precede the dialog, whose constructor already connects and shows the warning.
        ModalAnswerer answerer;
        MauryUCalControlsDlg dlg;
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Connect");
        EXPECT_EQ(answerer.seen[0].text, row.warning);
        EXPECT_EQ(ButtonTexts(&dlg).value(0), "Connect");
        // One placeholder for each of the five texts that a connected module fills in.
        EXPECT_EQ(LabelTexts(&dlg).count("--"), 5);
        EXPECT_TRUE(NoneCheckedOrEnabled(&dlg));
        if (!row.start)
            screenshot::SaveAndCheck(&dlg, QStringLiteral("ucal_controls_disconnected"));
    }
}

TEST_F(UCalControlsTest, ConnectedItShowsTheModuleSwitchesItAndClosesItsPort)
{
    StartModule(false);
    {
        MauryUCalControlsDlg dlg;
        EXPECT_TRUE(emulator->HostOpen());
        const QStringList texts = LabelTexts(&dlg);
        for (const char* expected : {"Maury Microwave", "EMU-35-MF", "EMU0001", "1.0", "24.5°C - In Range"})
            EXPECT_TRUE(texts.contains(expected)) << expected;
        ASSERT_EQ(StateButtons(&dlg).size(), 4);
        EXPECT_TRUE(StateButtons(&dlg)[0]->isChecked());
        screenshot::SaveAndCheck(&dlg, QStringLiteral("ucal_controls_connected"));

        Commands();
        StateButtons(&dlg)[2]->click();
        // The exact list shows that a click sends two switch commands and one read-back, with no
        // other traffic between.
        EXPECT_EQ(Commands(), (QStringList{"S30\n", "S03\n", "S?\n"}));
        EXPECT_EQ(emulator->SwitchState(), "33");
        EXPECT_TRUE(StateButtons(&dlg)[2]->isChecked());

        // Disconnect, then connect again: a new driver reads the identity.
        ASSERT_TRUE(PressButton(&dlg, "Disconnect"));
        EXPECT_TRUE(WaitUntil([&] { return !emulator->HostOpen(); }));
        EXPECT_TRUE(NoneCheckedOrEnabled(&dlg));
        EXPECT_EQ(LabelTexts(&dlg).count("--"), 5);
        ASSERT_TRUE(PressButton(&dlg, "Connect"));
        // The first opening was the constructor's, so a count of 2 means that Connect opened the
        // port anew.
        EXPECT_EQ(emulator->HostOpens(), 2);
        EXPECT_TRUE(Commands().contains("I?\n"));
        EXPECT_TRUE(LabelTexts(&dlg).contains("EMU-35-MF"));
    }
    // The dialog was destroyed while connected, so its destruction has to release the port.
    EXPECT_TRUE(WaitUntil([&] { return !emulator->HostOpen(); }));
}

} // namespace
