// The port-extension dialog: what the operator types, the measure buttons on
// the emulated instrument with an open behind a known line, and what reaches
// the channel.
#include <QMessageBox>
#include <QTemporaryDir>

#include <cmath>
#include <complex>

#include "cal_dialog_fixture.h"
#include "dialog_driver.h"
#include "entry_widgets.h"
#include "port_extension_dialog.h"
#include "screenshot.h"
#include "touchstone.h"
#include "vna_channel.h"

namespace {

using namespace caltest;
constexpr double kPi = 3.14159265358979323846;

// A line of one-way delay and a loss of lossAt1GHz * sqrt(f / 1 GHz) dB.
struct Line {
    // Seconds for one pass through the line. The loss below is for one pass as well, in dB.
    double delay;
    double lossAt1GHz;

    // With 0.4 dB at 1 GHz this gives 0.8 dB at 4 GHz.
    double Loss(double f) const { return lossAt1GHz * std::sqrt(f / 1e9); }
};

// What a port sees of an open at the end of the line, 1 MHz apart up to 7 GHz,
// so that the emulator's interpolation between points stays far below the
// tolerances.
bool WriteOpenBehind(const QString& path, const Line& line)
{
    QVector<double> freqs;
    SParameters s;
    // The steps are whole numbers of hertz, which a double holds exactly, so the loop ends on 7
    // GHz itself. The file thus covers the whole 50 MHz to 6 GHz band of the channel.
    for (double f = 1e6; f <= 7e9; f += 1e6) {
        freqs.append(f);
        // The wave passes the line twice, out and back, so loss and delay both count double. For
        // 150 ps and 0.4 dB at 1 GHz the magnitude is 10^(-0.04), about 0.912, and the phase is
        // -108 degrees.
        const double mag = std::pow(10.0, -2.0 * line.Loss(f) / 20.0);
        s.S11.append(std::polar(mag, -2.0 * kPi * f * 2.0 * line.delay));
    }
    // The remaining parameters are zeros of the same length as the frequency list.
    s.S21 = s.S12 = s.S22 = CplxVector(freqs.size());
    QString error;
    return StoreSNPFile(path, freqs, s, true, 0, error);
}

// Every field of a port extension, for "equal" and "unchanged".
std::vector<double> Fields(const VNAPortExtension& e)
{
    // Flattens the structure so that two of them can be compared with ==, which is exact and
    // therefore fits copies, not recomputed values. A field added to VNAPortExtension has to be
    // added here too, or the comparisons will not notice it.
    std::vector<double> v{double(e.Enabled), e.VelocityFactor, e.LossDC};
    for (int p = 0; p < 2; ++p)
        v.insert(v.end(), {e.Delay[p], double(e.IncludePoint1[p]), e.FreqPoint1[p], e.LossPoint1[p],
                           double(e.IncludePoint2[p]), e.FreqPoint2[p], e.LossPoint2[p]});
    return v;
}

QString ButtonText(QWidget* dialog, const char* name)
{
    // A missing button yields a text that no expectation matches, so the test fails with a
    // readable message and does not dereference null.
    auto* b = dialog->findChild<KVPushButton*>(QLatin1String(name));
    return b ? b->text() : QStringLiteral("(missing)");
}

// Clicks a measure button. A warning in place of the measurement fails the
// test and is closed, so the test goes on.
void Measure(QWidget* dialog, const QString& button)
{
    QString warning;
    // Installed before the click, because a modal warning would otherwise keep click() from
    // returning. Callers read the working copy right after this function, so the measurement must
    // be over by the time the click returns.
    DialogDriver<QMessageBox> unexpected([&](QMessageBox* box) {
        warning = box->text();
        box->accept();
    });
    dialog->findChild<KVPushButton*>(button)->click();
    unexpected.Stop();
    EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
}

class PortExtensionDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The expected frequency points and the band check further down are derived from these
        // limits.
        channel.Stimulus.StartFreq = 50e6;
        channel.Stimulus.StopFreq = 6e9;
        channel.Stimulus.SweepPoints = 201;
    }

    // Connects an open behind line at port 0 or 1 (the other port open too).
    void ConnectLine(int port, const Line& line)
    {
        const QString path = m_dir.filePath(QStringLiteral("line%1.s1p").arg(port + 1));
        // ASSERT macros need a function that returns void, and on failure they leave just this
        // helper and not the calling test.
        ASSERT_TRUE(WriteOpenBehind(path, line));
        const std::string text = "port" + std::to_string(port + 1) + " = " + path.toStdString() + "\n";
        ASSERT_EQ(kvemu::Connect(-1, text), 0);
    }

    VNAChannel channel{0};
    QTemporaryDir m_dir;
};

// Types a valid value and then one at or beyond a limit into each field, and checks that the
// nearest permitted value is stored. Zero becomes a tiny positive number for delays and losses,
// and a velocity factor of 0 becomes 0.01.
TEST_F(PortExtensionDialogTest, TypedValuesAreStoredAndShownClamped)
{
    VNAPortExtensionDialog dialog(device, &channel);
    dialog.show();
    // A reference to the dialog's live copy, so the lambdas in the table see each edit as soon as
    // it is made.
    const auto& w = dialog.WorkingCopy();
    // A field emits only when the value changes, so each row first types a
    // value inside the range.
    const struct {
        const char* field;
        const char* first;
        const char* typed;
        std::function<double()> stored;
        double expected;
    } cases[] = {
        {"p1Delay", "1ns", "0", [&] { return w.Delay[0]; }, 1e-17},
        {"p2Delay", "1ns", "1e3", [&] { return w.Delay[1]; }, 100.0},
        {"p1Freq1", "2 GHz", "200 GHz", [&] { return w.FreqPoint1[0]; }, 1e11},
        {"p2Freq2", "2 GHz", "-5k", [&] { return w.FreqPoint2[1]; }, 1.0},
        {"p1Loss2", "1", "0", [&] { return w.LossPoint2[0]; }, 1e-5},
        {"p2Loss1", "1", "250", [&] { return w.LossPoint1[1]; }, 100.0},
        {"velocityFactor", "0.5", "1.5", [&] { return w.VelocityFactor; }, 1.0},
        {"velocityFactor", "0.5", "0", [&] { return w.VelocityFactor; }, 0.01},
        {"dcLoss", "1", "0", [&] { return w.LossDC; }, 1e-5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        ASSERT_TRUE(FillField(&dialog, QLatin1String(c.field), QLatin1String(c.first)));
        ASSERT_TRUE(FillField(&dialog, QLatin1String(c.field), QLatin1String(c.typed)));
        EXPECT_DOUBLE_EQ(c.stored(), c.expected);
    }
    // Shown as stored.
    EXPECT_EQ(dialog.findChild<KVFrequencyLineEdit*>(QStringLiteral("p1Freq1"))->GetFrequency().GetHz(), 1e11);
    EXPECT_EQ(dialog.findChild<KVTimeLineEdit*>(QStringLiteral("p2Delay"))->GetTime(), 100.0);

    // 1 ns at a velocity factor of 0.5.
    ASSERT_TRUE(FillField(&dialog, QStringLiteral("p1Delay"), QStringLiteral("1ns")));
    ASSERT_TRUE(FillField(&dialog, QStringLiteral("velocityFactor"), QStringLiteral("0.5")));
    // The length is delay times speed of light times velocity factor: 1 ns x 299.7925 mm/ns x 0.5
    // = 149.89625 mm. The digits rest on the rounded speed 2.997925e8 m/s; the exact constant
    // would give 149.896229 mm.
    EXPECT_EQ(dialog.findChild<KVLabel*>(QStringLiteral("p1Length"))->text(), QStringLiteral("149.896250 mm"));
    EXPECT_EQ(Fields(channel.portExtension), Fields(VNAPortExtension())) << "edits reach only the copy";
}

// Walks both ports through the same sequence: pair two starts disabled, opens up once pair one is
// ticked, and must be cleared as well as disabled when pair one is unticked.
TEST_F(PortExtensionDialogTest, PairTwoIsUsableOnlyWithPairOne)
{
    VNAPortExtensionDialog dialog(device, &channel);
    dialog.show();
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        const QString p = QStringLiteral("p%1").arg(port + 1);
        auto* use1 = dialog.findChild<KVCheckBox*>(p + QStringLiteral("Use1"));
        auto* use2 = dialog.findChild<KVCheckBox*>(p + QStringLiteral("Use2"));
        EXPECT_FALSE(use2->isEnabled());
        use1->click();
        EXPECT_TRUE(use2->isEnabled());
        use2->click();
        EXPECT_TRUE(dialog.WorkingCopy().IncludePoint2[port]);
        // Unticking pair one while pair two is still in use is the case that matters: both the
        // stored flag and the visible tick of pair two have to go.
        use1->click();
        EXPECT_FALSE(dialog.WorkingCopy().IncludePoint1[port]);
        EXPECT_FALSE(dialog.WorkingCopy().IncludePoint2[port]);
        EXPECT_FALSE(use2->isChecked());
        EXPECT_FALSE(use2->isEnabled());
    }
}

TEST_F(PortExtensionDialogTest, MeasuringAnOpenBehindALineFindsItsDelayAndLoss)
{
    const Line line{150e-12, 0.4};
    // The points a quarter and three quarters of the way through the band: 1.5375 GHz and 4.5125
    // GHz. With 201 points these are exactly sweep points 50 and 150, so they can be compared
    // without a tolerance.
    const double f1 = 0.75 * 50e6 + 0.25 * 6e9;
    const double f2 = 0.25 * 50e6 + 0.75 * 6e9;
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        ConnectLine(port, line);
        VNAPortExtensionDialog dialog(device, &channel);
        dialog.show();
        if (port == 0)
            screenshot::SaveAndCheck(&dialog, QStringLiteral("port_extension_dialog_fresh"));
        const QString open = QStringLiteral("measurePort%1Open").arg(port + 1);
        Measure(&dialog, open);

        // Stays bound to the dialog's copy, so the comparison after Clear All reads the cleared
        // values.
        const VNAPortExtension& w = dialog.WorkingCopy();
        // Allows 0.1 percent, or 0.15 ps on 150 ps. The result must be the one-way delay, although
        // the reflection has travelled the line twice.
        EXPECT_NEAR(w.Delay[port], line.delay, 1e-3 * line.delay);
        EXPECT_TRUE(w.IncludePoint1[port] && w.IncludePoint2[port]);
        EXPECT_DOUBLE_EQ(w.FreqPoint1[port], f1);
        EXPECT_DOUBLE_EQ(w.FreqPoint2[port], f2);
        // The one-way loss again: about 0.496 dB at the first point and 0.850 dB at the second.
        EXPECT_NEAR(w.LossPoint1[port], line.Loss(f1), 0.05);
        EXPECT_NEAR(w.LossPoint2[port], line.Loss(f2), 0.05);
        EXPECT_EQ(w.Delay[1 - port], 0.0) << "the other port stays";
        EXPECT_EQ(ButtonText(&dialog, open.toLatin1()), QStringLiteral("Remeasure Open"));
        if (port == 0)
            screenshot::SaveAndCheck(&dialog, QStringLiteral("port_extension_dialog_measured"));

        // Clear All: defaults, and nothing measured.
        ASSERT_TRUE(PressButton(&dialog, QStringLiteral("Clear All")));
        EXPECT_EQ(Fields(w), Fields(VNAPortExtension()));
        EXPECT_EQ(ButtonText(&dialog, open.toLatin1()), QStringLiteral("Measure Open"));
    }
}

TEST_F(PortExtensionDialogTest, CancelKeepsTheChannelAndOkCopiesEveryField)
{
    ConnectLine(0, {100e-12, 0.2});
    // Values that differ from the defaults, so that a cancelled dialog which resets the channel is
    // noticed as well as one that overwrites it.
    channel.portExtension.Delay[1] = 5e-12;
    channel.portExtension.Enabled = true;
    const std::vector<double> before = Fields(channel.portExtension);
    {
        VNAPortExtensionDialog dialog(device, &channel);
        Measure(&dialog, QStringLiteral("measurePort1Open"));
        // The open is still connected here. The step serves only to bring the short's button into
        // its measured state before the dialog is cancelled.
        Measure(&dialog, QStringLiteral("measurePort1Short"));
        ASSERT_EQ(ButtonText(&dialog, "measurePort1Short"), QStringLiteral("Remeasure Short"));
        dialog.reject();
    }
    EXPECT_EQ(Fields(channel.portExtension), before);

    VNAPortExtensionDialog dialog(device, &channel);
    // A new dialog starts with nothing measured: the button texts of the cancelled one are not
    // carried over.
    EXPECT_EQ(ButtonText(&dialog, "measurePort1Open"), QStringLiteral("Measure Open"));
    EXPECT_EQ(ButtonText(&dialog, "measurePort1Short"), QStringLiteral("Measure Short"));
    Measure(&dialog, QStringLiteral("measurePort1Open"));
    ASSERT_TRUE(FillField(&dialog, QStringLiteral("velocityFactor"), QStringLiteral("0.66")));
    ASSERT_TRUE(FillField(&dialog, QStringLiteral("dcLoss"), QStringLiteral("0.3")));
    ASSERT_TRUE(FillField(&dialog, QStringLiteral("p2Freq1"), QStringLiteral("3 GHz")));
    // Without a real difference between copy and channel, the equality checked after OK would
    // prove nothing.
    ASSERT_NE(Fields(dialog.WorkingCopy()), before);
    ASSERT_TRUE(PressButton(&dialog, QStringLiteral("OK")));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Fields(channel.portExtension), Fields(dialog.WorkingCopy()));
    EXPECT_TRUE(channel.portExtension.Enabled) << "the switch belongs to the panel";
}

// The measurement thread may have left the device set for another channel,
// with port 1 only: the dialog sets it for its own channel before it sweeps.
TEST_F(PortExtensionDialogTest, MeasuresWithTheEditedChannelsConfiguration)
{
    const Line line{120e-12, 0.0};
    ConnectLine(1, line);
    VNAStimulus other = channel.Stimulus;
    other.StartFreq = 1e9;
    other.StopFreq = 2e9;
    ASSERT_TRUE(device.Configure(other, true, true, false, true, false, false));
    // Runs one sweep with the other band, so the foreign configuration is truly in use before the
    // dialog opens. The data itself is not looked at.
    SParametersRaw raw;
    ASSERT_FALSE(VNADevice::SweepFailed(device.GetSweep(raw)));

    // Remembered so that the loop below examines just the steps made from here on, not those of
    // the 1 to 2 GHz sweep above.
    const long stepsBefore = kvemu::StepCount(0);
    VNAPortExtensionDialog dialog(device, &channel);
    Measure(&dialog, QStringLiteral("measurePort2Open"));
    EXPECT_NEAR(dialog.WorkingCopy().Delay[1], line.delay, 1e-3 * line.delay);

    // The dialog's sweep: the channel's band, from both ports.
    double low = 1e99, high = 0;
    bool fromPort2 = false;
    for (long i = stepsBefore; i < kvemu::StepCount(0); ++i) {
        const kvemu_step s = kvemu::Step(0, i);
        low = std::min(low, s.rf);
        high = std::max(high, s.rf);
        // The port in a step counts from 0, so 1 is port 2.
        fromPort2 = fromPort2 || s.port == 1;
    }
    // The lowest and highest frequencies must be 50 MHz and 6 GHz to within 1 kHz. Steps left on
    // the other configuration would give 1 and 2 GHz, and no steps at all would leave the start
    // value of 1e99.
    EXPECT_NEAR(low, channel.Stimulus.StartFreq, 1e3);
    EXPECT_NEAR(high, channel.Stimulus.StopFreq, 1e3);
    EXPECT_TRUE(fromPort2);
}

TEST_F(PortExtensionDialogTest, WithoutAnInstrumentAMeasurementWarnsAndChangesNothing)
{
    // A device of its own that was never connected; the fixture's device stays connected but is
    // not given to the dialog.
    VNADevice absent;
    // A recognisable value that must survive the failed measurement.
    channel.portExtension.Delay[0] = 7e-12;
    VNAPortExtensionDialog dialog(absent, &channel);
    dialog.show();
    QString title, text;
    // Ready before the click, since the warning is modal and has to be accepted before click() can
    // return.
    DialogDriver<QMessageBox> answer([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    dialog.findChild<KVPushButton*>(QStringLiteral("measurePort1Short"))->click();
    EXPECT_EQ(title, QStringLiteral("Port Extension"));
    EXPECT_EQ(text, QStringLiteral("Automatic port extension needs a sweep of at least 2 points from the instrument."));
    EXPECT_EQ(dialog.WorkingCopy().Delay[0], 7e-12);
    // The failed attempt must not tick a loss point or mark the short as measured, so the button
    // below keeps its first text.
    EXPECT_FALSE(dialog.WorkingCopy().IncludePoint1[0]);
    EXPECT_EQ(ButtonText(&dialog, "measurePort1Short"), QStringLiteral("Measure Short"));
}

} // namespace
