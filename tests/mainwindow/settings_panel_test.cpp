// The settings side panel and menu: the frequency reference on the emulated
// instrument, spur rejection in box and menu, the system impedance.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <string>

#include "kv_widgets.h"
#include "entry_widgets.h"
#include "menu_places.h"
#include "mutex_locker.h"
#include "pass_counter.h"
#include "settings_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "panel_peers.h"
#include "window_fixture.h"

namespace {

using Peer = SettingsPanelTestPeer;

int ReferenceCommands()
{
    return LoggedCommands("reference");
}

QMenu* ReferenceMenu(MainWindow& w)
{
    return w.internalRefAction->associatedWidgets().isEmpty()
               ? nullptr
               : qobject_cast<QMenu*>(w.internalRefAction->associatedWidgets().first());
}

class SettingsTest : public InstrumentWindowTest {
protected:
    // Every command since the start stays in the emulator's log.
    std::string Config() const override { return WindowTest::Config() + kWholeCommandLog; }

    void TearDown() override
    {
        gSystemZ0 = 50.0;
        InstrumentWindowTest::TearDown();
    }
};

TEST_F(SettingsTest, ReferenceReachesTheInstrumentOnlyWhenItChanges)
{
    MainWindow& w = Open();
    w.channels[0]->TriggerMode.SetMode(VNASweepMode::Hold); // few commands
    PassCounter counter(w);
    const int sent = ReferenceCommands();
    KVComboBox* selector = Peer::Reference(*w.settingsPanel);
    EXPECT_EQ(selector->currentText(), "Internal");

    // The reference already set: no restart, no command, no refresh.
    gSystemZ0 = 75.0;
    emit selector->activated(selector->FindData(int(VNAReferenceInternal)));
    EXPECT_EQ(counter.NewPasses(0), 0);
    EXPECT_EQ(ReferenceCommands(), sent);
    EXPECT_EQ(Peer::Impedance(*w.settingsPanel)->GetDouble(), 50.0);

    // A change: one restart, one command, every panel refreshed.
    const int external = selector->FindData(int(VNAReferenceExternal));
    selector->setCurrentIndex(external);
    emit selector->activated(external);
    EXPECT_EQ(w.reference, VNAReferenceExternal);
    EXPECT_EQ(counter.NewPasses(1), 1);
    EXPECT_EQ(ReferenceCommands(), sent + 1);
    EXPECT_EQ(kvemu::Get(0, "reference"), 1);
    EXPECT_EQ(Peer::Impedance(*w.settingsPanel)->GetDouble(), 75.0);

    // The menu shows the reference and sets it back.
    QMenu* menu = ReferenceMenu(w);
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    EXPECT_TRUE(w.externalRefAction->isChecked());
    EXPECT_FALSE(w.internalRefAction->isChecked());
    w.internalRefAction->trigger();
    EXPECT_EQ(w.reference, VNAReferenceInternal);
    EXPECT_EQ(kvemu::Get(0, "reference"), 0);
    EXPECT_EQ(selector->currentText(), "Internal");
    emit menu->aboutToShow();
    EXPECT_TRUE(w.internalRefAction->isChecked());
    EXPECT_FALSE(w.externalRefAction->isChecked());
    w.externalRefAction->trigger();
    EXPECT_EQ(kvemu::Get(0, "reference"), 1);
}

TEST_F(SettingsTest, SpurRejectBoxAndMenuStayInStepAndNeverStopTheThread)
{
    MainWindow& w = Open();
    KVCheckBox* box = Peer::SpurReject(*w.settingsPanel);
    EXPECT_FALSE(w.spurRejectAction->isChecked());
    EXPECT_TRUE(w.spurRejectAction->isCheckable());
    EXPECT_FALSE(box->toolTip().isEmpty());

    // A stopped thread stays stopped; the flag asks for a reconfiguration.
    w.MeasStop();
    w.reconfigure = false;
    box->click();
    EXPECT_TRUE(w.spurReject);
    EXPECT_TRUE(w.spurRejectAction->isChecked());
    EXPECT_TRUE(w.reconfigure);
    EXPECT_FALSE(w.measRunning);

    // A running thread reconfigures once and keeps running.
    w.MeasStart();
    PassCounter counter(w);
    w.spurRejectAction->trigger();
    EXPECT_FALSE(w.spurReject);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(w.spurRejectAction->isChecked());
    EXPECT_EQ(counter.NewPasses(1), 1);
    EXPECT_TRUE(w.measRunning);

    // A state set elsewhere (a loaded file) shows in both at the next refresh.
    w.spurReject = true;
    w.UpdateControlPanels();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(w.spurRejectAction->isChecked());
}

TEST_F(WindowTest, ImpedanceIsClampedAndRecomputesEveryChannel)
{
    MainWindow& w = Open();
    KVDoubleUnitLineEdit* field = Peer::Impedance(*w.settingsPanel);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(field->UnitsLabel()->text().trimmed(), QString(QChar(0x03A9)));
    EXPECT_EQ(field->GetDouble(), 50.0);

    // A trace on a second channel, with data waiting on both.
    int other = 0;
    VNATrace* t = w.InternalCreateTrace(other);
    t->SetChannel(3);
    for (int ch : {0, 3})
        w.channels[ch]->MeasAvg.Resize(11);

    struct Case {
        double given;
        double stored;
    };
    for (const Case& c : {Case{0, 0.001}, Case{5000, 1000}, Case{75, 75}}) {
        SCOPED_TRACE(c.given);
        for (VNATrace* trace : {w.traces[0], t})
            trace->y.clear();
        emit w.settingsPanel->impedanceChanged(c.given);
        EXPECT_EQ(gSystemZ0, c.stored);
        EXPECT_EQ(field->GetDouble(), c.stored);
        EXPECT_EQ(w.traces[0]->y.size(), 11);
        EXPECT_EQ(t->y.size(), 11);
    }
    gSystemZ0 = 50.0;
}

} // namespace
