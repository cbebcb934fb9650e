#pragma once
// A connected emulated instrument, a calibration under construction with a
// small kit, and watchers of what the measurement dialogs show.

#include <QApplication>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "error_queue.h"
#include "every_poll.h"
#include "hidden.h"
#include "kv_widgets.h"
#include "kvemu_client.h"
#include "preferences.h"
#include "vna_calibration.h"
#include "vna_device.h"
#include "widget_actions.h"

namespace caltest {

// Standard identifiers of the test kit.
enum KitId : int {
    IdShort = 1,
    IdOpen = 2,
    IdLoad = 3,
    IdThru = 4,
    IdSliding = 5,
    IdShortLow = 6,   // up to Split only
    IdShortHigh = 7,  // from Split on
    IdThruLow = 8,    // up to Split only
};

constexpr double Split = 3e9;

inline CalKitStandardInfo Standard(int id, VNAStandard type, double fmin = 0.0, double fmax = 999e9)
{
    CalKitStandardInfo s;
    s.ID = id;
    s.Type = type;
    s.Description = VNAStandardToString(type) + QStringLiteral(" %1").arg(id);
    s.FMin = fmin;
    s.FMax = fmax;
    return s;
}

inline VNACalKit TestKit()
{
    VNACalKit kit;
    kit.name = QStringLiteral("Test Kit");
    kit.Description = QStringLiteral("dialog tests");
    const struct {
        CalKitStandardInfo s;
        CalClass cls;
    } entries[] = {
        {Standard(IdShort, VNAStandardShort), CalClassShort},
        {Standard(IdOpen, VNAStandardOpen), CalClassOpen},
        {Standard(IdLoad, VNAStandardLoad), CalClassLoad},
        {Standard(IdThru, VNAStandardThru), CalClassThru},
        {Standard(IdSliding, VNAStandardSlidingLoad), CalClassLoad},
        {Standard(IdShortLow, VNAStandardShort, 0.0, Split), CalClassShort},
        {Standard(IdShortHigh, VNAStandardShort, Split, 999e9), CalClassShort},
        {Standard(IdThruLow, VNAStandardThru, 0.0, Split), CalClassThru},
    };
    for (const auto& e : entries) {
        kit.standards.append(e.s);
        kit.PutStandardInClass(e.s.ID, e.cls);
    }
    return kit;
}

inline VNACalibration MakeCal(VNACalType type, int port, int points = 11)
{
    VNACalibration cal;
    cal.stimulus.StartFreq = 1e6;
    cal.stimulus.StopFreq = 6e9;
    cal.stimulus.SweepPoints = points;
    cal.stimulus.IFBW = 10e3;
    cal.SetCalType(type, port);
    cal.SetCalKit(TestKit());
    return cal;
}

// The texts the dialog's labels take, each change once, tags removed.
class LabelWatch {
public:
    explicit LabelWatch(QWidget* dialog) : m_dialog(dialog), m_poll([this] { Poll(); }) {}
    QStringList seen;

    // Also after the measurement returns: its last text is set after its
    // last turn of the event loop.
    void Poll()
    {
        for (KVLabel* l : m_dialog->findChildren<KVLabel*>()) {
            QString text = l->text();
            text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            QString& last = m_last[l];
            if (text != last) {
                last = text;
                seen.append(text);
            }
        }
    }

private:
    QWidget* m_dialog;
    QHash<KVLabel*, QString> m_last;
    EveryPoll m_poll;
};

// Answers each VNASlidingLoadDlg-like prompt of type T by pressing the next
// button text of the script; the prompts asked are counted.
template <typename T>
class PromptScript {
public:
    explicit PromptScript(QStringList script)
        : m_script(std::move(script)), m_poll([this] {
              for (QWidget* w : QApplication::topLevelWidgets()) {
                  auto* prompt = qobject_cast<T*>(w);
                  if (!prompt || !prompt->isVisible())
                      continue;
                  ++asked;
                  if (m_script.isEmpty())
                      prompt->reject();
                  else
                      PressButton(prompt, m_script.takeFirst());
              }
          })
    {
    }
    int asked = 0;

private:
    QStringList m_script;
    EveryPoll m_poll;
};

class DialogTest : public kvemu::EmulatorTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_ERRORS=ideal\nKV7100_EMU_NOISE=0\n" + Extra();
    }
    virtual std::string Extra() const { return {}; }

    void SetUp() override
    {
        EmulatorTest::SetUp();
        if (HasFatalFailure())
            return;
        Hidden::Set(false);
        Preferences::Get()->ShowStdSelectorOneStd = true;
        SysErr::ClearErrors();
        ASSERT_EQ(kvemu::Connect(-1, "port1 = short\nport2 = short\n"), 0);
        ASSERT_TRUE(device.Connect());
    }

    void TearDown() override
    {
        device.Disconnect();
        EmulatorTest::TearDown();
    }

    VNADevice device;
};

} // namespace caltest
