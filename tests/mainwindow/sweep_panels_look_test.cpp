// What the channel, trigger, stimulus and settings panels show, in both
// themes, with and without an active trace: pictures for a person to open,
// checked for one-colour images and for widgets squeezed or cut off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>

#include "control_panel.h"
#include "screenshot.h"
#include "vna_channel.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

TEST_F(WindowTest, SweepPanelPictures)
{
    struct Panel {
        PanelIndex index;
        const char* name;
    };
    const std::vector<Panel> panels{
        {PANEL_CHANNEL, "channel"}, {PANEL_TRIGGER, "trigger"}, {PANEL_STIMULUS, "stimulus"}, {PANEL_SETTINGS, "settings"}};
    for (bool light : {false, true}) {
        for (bool withTrace : {true, false}) {
            const QString variant = QStringLiteral("%1_%2").arg(light ? "light" : "dark", withTrace ? "trace" : "no_trace");
            SCOPED_TRACE(variant.toStdString());
            MainWindow& w = Open();
            if (light)
                w.setLightTheme();
            else
                w.setDarkTheme();
            if (!withTrace)
                emit w.plots[0]->plotClosing(0);
            w.channels[2]->Enabled = true; // a second channel in the selectors
            w.UpdateControlPanels();
            w.show();
            for (const Panel& p : panels) {
                SCOPED_TRACE(p.name);
                w.panelStack->setCurrentWidget(w.panelPlaces->Frame(p.index));
                QApplication::processEvents();
                ControlPanel* frame = w.panelPlaces->Frame(p.index);
                screenshot::SaveAndCheck(frame, QStringLiteral("sweep_panel_%1_%2").arg(p.name, variant));
                for (const QString& fault : screenshot::Cramped(frame))
                    ADD_FAILURE() << fault.toStdString();
            }
            Close();
        }
    }
}

} // namespace
