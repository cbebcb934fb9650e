/*
 * Follows the sweep settings from their defaults through saving and loading to the step, frequency
 * grid, time estimate and low-pass check derived from them, and ends with the sweep mode shared
 * between threads. Tests that use a settings file keep it in a temporary directory of their own,
 * and whatever writes it is destroyed before the file is read again. The preset power comes from
 * preferences that are held for the whole process, so one test starts this executable again and
 * lets the child write them first. The threaded test races a writer, a reader and a finisher, then
 * checks the transitions alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include "application_settings.h"
#include "test_env.h"
#include "vna_lib.h"
#include "vna_stimulus.h"

namespace {

QString TempIni(const QTemporaryDir& dir, const char* name = "stim.ini")
{
    // Only builds the path. The file appears when something writes to it and goes away with dir,
    // so dir must outlive every use.
    return dir.filePath(QString::fromLatin1(name));
}

VNAStimulus StimulusWith(double start, double stop, int points)
{
    // CenterFreq and Span keep their defaults and need not agree with the start and stop given
    // here.
    VNAStimulus s;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.SweepPoints = points;
    return s;
}

} // namespace

TEST(VNAStimulus, DefaultSaveWritesExactlyTheTwelveKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The inner scope destroys the settings object, so its values are on disk before the file
        // is opened again.
        ApplicationSettings settings(TempIni(dir));
        VNAStimulus().Save(settings);
    }
    // The file is read with plain QSettings, so the stored names and values are checked without
    // help from Load.
    QSettings ini(TempIni(dir), QSettings::IniFormat);
    ini.beginGroup("Stimulus");
    // Both lists are sorted because the order of the keys does not matter. An extra key, for
    // instance one for segments, would make them differ.
    QStringList keys = ini.childKeys();
    keys.sort();
    QStringList expected = {"SweepType", "StartFreq", "StopFreq", "CenterFreq", "Span", "SweepPoints",
                            "IFBW", "PowerConfig", "ManualAtten", "ManualPower", "AvgEnabled", "AvgCount"};
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(ini.value("SweepType").toInt(), 0);
    EXPECT_EQ(ini.value("StartFreq").toDouble(), 40e6);
    EXPECT_EQ(ini.value("StopFreq").toDouble(), 40e9);
    // (40e6 + 40e9) / 2 = 20.02e9, and the span is 40e9 - 40e6 = 39.96e9.
    EXPECT_EQ(ini.value("CenterFreq").toDouble(), 20.02e9);
    EXPECT_EQ(ini.value("Span").toDouble(), 39.96e9);
    EXPECT_EQ(ini.value("SweepPoints").toInt(), 201);
    EXPECT_EQ(ini.value("IFBW").toDouble(), 20e3);
    EXPECT_EQ(ini.value("PowerConfig").toInt(), 0);
    EXPECT_EQ(ini.value("ManualAtten").toDouble(), 0.0);
    EXPECT_EQ(ini.value("ManualPower").toDouble(), -20.0);
    EXPECT_EQ(ini.value("AvgEnabled").toString(), QString("false"));
    EXPECT_EQ(ini.value("AvgCount").toInt(), 10);
}

TEST(VNAStimulus, RoundTripKeepsTheTargetsSegments)
{
    QTemporaryDir dir;
    VNAStimulus source;
    // Each field saved below differs from its default, so one that Save or Load missed would leave
    // target unequal.
    source.SweepType = VNASweepTypeSegment;
    source.StartFreq = 1.5e9;
    source.StopFreq = 2.25e9;
    source.CenterFreq = 1.875e9;
    source.Span = 0.75e9;
    source.SweepPoints = 1601;
    source.IFBW = 100;
    source.PowerConfig = VNAPowerConfigManualPower;
    source.ManualAtten = 12.5;
    source.ManualPower = -7.25;
    source.AvgEnabled = true;
    source.AvgCount = 33;
    source.Segments = {{1e9, 2e9, 11}};
    {
        ApplicationSettings settings(TempIni(dir));
        source.Save(settings);
    }
    VNAStimulus target;
    // The target starts with two segments and the source has one, so the count afterwards shows
    // that Load neither replaced nor cleared them.
    target.Segments = {{3e9, 4e9, 5}, {5e9, 6e9, 7}};
    ApplicationSettings settings(TempIni(dir));
    target.Load(settings);
    EXPECT_TRUE(target == source);
    // Equality ignores segments, so they need checks of their own.
    ASSERT_EQ(target.Segments.size(), 2);
    EXPECT_EQ(target.Segments[1].Points, 7);
}

TEST(VNAStimulus, LoadWithoutTheGroupChangesNothing)
{
    QTemporaryDir dir;
    {
        ApplicationSettings settings(TempIni(dir));
        // The file exists and even holds a StartFreq, but in another group, which Load must not
        // pick up.
        settings.Save("Other/StartFreq", 1.0);
    }
    VNAStimulus stim = StimulusWith(1e9, 2e9, 0); // out of range, but not read from a file
    stim.Segments = {{}};
    const VNAStimulus before = stim;
    ApplicationSettings settings(TempIni(dir));
    stim.Load(settings);
    EXPECT_TRUE(stim == before);
    // Without the group the range limit is not applied either, so the 0 survives instead of
    // becoming 1.
    EXPECT_EQ(stim.SweepPoints, 0);
    EXPECT_EQ(stim.Segments.size(), 1);
}

TEST(VNAStimulus, LoadedSweepPointsAreBroughtIntoRange)
{
    struct Case {
        const char* stored;
        int expected;
    };
    // The accepted range is 1 to 64001, with values on and just beyond both ends. "12abc" is not a
    // number and ends at 1, just as "0" does.
    const Case cases[] = {{"0", 1}, {"-5", 1}, {"1", 1}, {"64001", 64001}, {"64002", 64001},
                          {"2147483647", 64001}, {"12abc", 1}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        {
            // Raw text is written directly, which allows contents that saving a stimulus would not
            // produce.
            QSettings ini(TempIni(dir), QSettings::IniFormat);
            ini.setValue("Stimulus/SweepPoints", QString::fromLatin1(c.stored));
            ini.setValue("Stimulus/IFBW", 0.0); // every other field is taken as stored
        }
        VNAStimulus stim;
        ApplicationSettings settings(TempIni(dir));
        stim.Load(settings);
        EXPECT_EQ(stim.SweepPoints, c.expected) << c.stored;
        EXPECT_EQ(stim.IFBW, 0.0);
    }
}

TEST(VNAStimulus, EqualityIgnoresSegmentsAndFailsOnNaN)
{
    VNAStimulus a;
    VNAStimulus b;
    // Also shows that LoadDefaults gives the same values as the constructor.
    b.LoadDefaults();
    b.Segments = {{1e9, 2e9, 3}};
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    b.AvgCount = 11;
    EXPECT_TRUE(a != b);

    VNAStimulus n;
    n.Span = std::numeric_limits<double>::quiet_NaN();
    const VNAStimulus copy = n;
    // NaN is unequal to itself, so a stimulus that holds one differs even from its own copy. Code
    // that uses != to detect a change would see one every time.
    EXPECT_FALSE(n == copy);
    EXPECT_TRUE(n != copy);
}

TEST(VNAStimulus, StepSize)
{
    // 39.96e9 / (201 - 1) = 199.8e6. A single point would divide by 0 and gives 0 instead, and
    // zero points divide by -1, which makes the step negative.
    EXPECT_DOUBLE_EQ(StimulusWith(40e6, 40e9, 201).StepSize(), 199.8e6);
    EXPECT_EQ(StimulusWith(40e6, 40e9, 1).StepSize(), 0.0);
    EXPECT_LT(StimulusWith(40e6, 40e9, 0).StepSize(), 0.0);
}

TEST(VNAStimulus, FreqVector)
{
    struct Case {
        const char* name;
        VNASweepType type;
        double start, stop;
        int points;
        QVector<VNASweepSegment> segments;
        QVector<double> expected;
    };
    // In the segment rows the start, stop and 201 points of the stimulus itself are not used.
    // {1e9, 2e9, 3} gives 1, 1.5 and 2 GHz, and the one-point segment adds only its start, so the
    // shared 2 GHz appears twice. Segments without points add nothing. Logarithmic and unknown
    // types give an empty grid even when segments are present.
    const Case cases[] = {
        {"linear", VNASweepTypeLinear, 1e9, 2e9, 3, {}, {1e9, 1.5e9, 2e9}},
        {"one point", VNASweepTypeLinear, 1e9, 2e9, 1, {}, {1e9}},
        {"zero points", VNASweepTypeLinear, 1e9, 2e9, 0, {}, {}},
        {"negative points", VNASweepTypeLinear, 1e9, 2e9, -3, {}, {}},
        {"segments sharing an edge, one-point segment", VNASweepTypeSegment, 40e6, 40e9, 201,
         {{1e9, 2e9, 3}, {2e9, 3e9, 1}}, {1e9, 1.5e9, 2e9, 2e9}},
        {"zero-point segment", VNASweepTypeSegment, 40e6, 40e9, 201,
         {{1e9, 2e9, 0}, {5e9, 6e9, 2}, {7e9, 8e9, -1}}, {5e9, 6e9}},
        {"no segments", VNASweepTypeSegment, 40e6, 40e9, 201, {}, {}},
        {"unsorted segments stay in order", VNASweepTypeSegment, 40e6, 40e9, 201,
         {{3e9, 4e9, 2}, {1e9, 1e9, 1}}, {3e9, 4e9, 1e9}},
        {"logarithmic", VNASweepTypeLog, 40e6, 40e9, 201, {{1e9, 2e9, 3}}, {}},
        {"unknown type", static_cast<VNASweepType>(7), 40e6, 40e9, 201, {}, {}},
    };
    for (const Case& c : cases) {
        VNAStimulus stim = StimulusWith(c.start, c.stop, c.points);
        stim.SweepType = c.type;
        stim.Segments = c.segments;
        const QVector<double> got = stim.GetFreqVector();
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (int i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << c.name << " point " << i;
    }
}

TEST(VNAStimulus, LinearFreqVectorIsTheLinearGrid)
{
    const VNAStimulus stim = StimulusWith(40e6, 40e9, 201);
    const QVector<double> f = stim.GetFreqVector();
    ASSERT_EQ(f.size(), 201);
    // The comparison is exact, so each point must be computed from its index; adding the step
    // repeatedly would collect rounding errors.
    for (int i = 0; i < f.size(); ++i)
        EXPECT_EQ(f[i], stim.StartFreq + i * stim.StepSize());
}

TEST(VNAStimulus, TDLowpassCompatible)
{
    struct Case {
        double start, stop;
        int points;
        bool expected;
    };
    // Compatible means that the start lies within 1 Hz of a whole multiple n of the step. In the
    // 100-point rows the step is 9.9e9 / 99 = 100 MHz, so n = 1 leaves 0 Hz, 0.5 Hz or 1.5 Hz, and
    // only the last is too much.
    const Case cases[] = {
        {40e6, 40e9, 201, false},          // r = 0.2, n = 0
        {200e6, 40e9, 200, true},          // step 200 MHz, n = 1
        {40e6, 40e6, 1, false},            // one point: step 0
        {0.5, 0.5, 1, true},               // one point below 1 Hz
        {0.0, 0.0, 1, true},               // 0 / 0
        {100e6, 10e9, 100, true},          // n = 1 exactly
        {100e6 + 0.5, 10e9 + 0.5, 100, true},  // off by less than 1 Hz
        {100e6 + 1.5, 10e9 + 1.5, 100, false}, // off by more
        {-200e6, 40e9, 202, true},         // negative start, n = -1
        {40e6, 40e6 + 1e-3, 64001, false}, // tiny step: r far beyond any 32-bit integer
        {std::nan(""), 40e9, 201, false},  // r not finite
        {40e6, 40e9, 0, false},            // negative step
    };
    for (const Case& c : cases)
        EXPECT_EQ(StimulusWith(c.start, c.stop, c.points).IsTDLowpassCompatible(), c.expected)
            << c.start << " " << c.stop << " " << c.points;
}

TEST(VNAStimulus, SweepTimeAndFixedStimuli)
{
    // Twice the points divided by the IF bandwidth: 2 x 201 / 20e3 = 0.0201 s. The factory
    // settings below give 2 x 1601 / 1e3 = 3.202 s.
    EXPECT_DOUBLE_EQ(VNAStimulus().EstimateSweepTime(), 0.0201);

    const VNAStimulus defaults;
    VNAStimulus factory = GetFactoryCalConfig();
    EXPECT_DOUBLE_EQ(factory.EstimateSweepTime(), 3.202);
    EXPECT_EQ(factory.SweepPoints, 1601);
    EXPECT_EQ(factory.IFBW, 1e3);
    // With these two fields put back, equality shows that the factory settings differ from the
    // defaults in nothing else except possibly segments.
    factory.SweepPoints = defaults.SweepPoints;
    factory.IFBW = defaults.IFBW;
    EXPECT_TRUE(factory == defaults);

    const VNAStimulus verification = GetSystemVerificationConfig();
    EXPECT_EQ(verification.StartFreq, 50e6);
    EXPECT_EQ(verification.StopFreq, 40e9);
    EXPECT_EQ(verification.CenterFreq, 20.025e9);
    EXPECT_EQ(verification.Span, 39.95e9);
    // 39.95e9 / 799 is a step of 50 MHz, equal to the start frequency, so this grid meets the
    // low-pass rule checked above with n = 1.
    EXPECT_EQ(verification.SweepPoints, 800);
    EXPECT_EQ(verification.IFBW, 1e3);
    EXPECT_EQ(verification.PowerConfig, VNAPowerConfigHigh);
    EXPECT_FALSE(verification.AvgEnabled);
    EXPECT_EQ(verification.AvgCount, 10);
    EXPECT_TRUE(GetCalKitCharacterizationConfig() == verification);
}

// The preferences singleton lives for the whole process, so the low-power
// preset is checked in a child process that writes the preferences file before
// anything reads it. Disabled: only LowPowerFromPreferences starts it.
TEST(VNAStimulusPresetPower, DISABLED_ChildProcess)
{
    // Guards against a plain run with disabled tests switched on, which would otherwise change the
    // preferences in the main test process.
    if (qEnvironmentVariableIsEmpty("TB_STIMULUS_PREFS_CHILD"))
        GTEST_SKIP() << "runs only in the child started by VNAStimulusPresetPower.LowPowerFromPreferences";
    const QString iniPath = GetPreferencesIniPath();
    // Checked before anything is written: if the path were outside the temporary home, the test
    // would stop here and leave that file alone.
    ASSERT_TRUE(iniPath.startsWith(testenv::TempHome())) << iniPath.toStdString();
    {
        // This scope must end before the first stimulus is built, so that the value is on disk
        // when the preferences are read.
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.setValue("Preferences/OnPresetPowerLevel", 1);
    }
    EXPECT_EQ(VNAStimulus().PowerConfig, VNAPowerConfigLow);
    VNAStimulus reset;
    // A different value is set first, so LoadDefaults has to restore the preset and not just leave
    // it.
    reset.PowerConfig = VNAPowerConfigManualAtten;
    reset.LoadDefaults();
    EXPECT_EQ(reset.PowerConfig, VNAPowerConfigLow);
    EXPECT_EQ(GetFactoryCalConfig().PowerConfig, VNAPowerConfigLow);
    // The verification settings keep high power whatever the preference says.
    EXPECT_EQ(GetSystemVerificationConfig().PowerConfig, VNAPowerConfigHigh);
}

TEST(VNAStimulusPresetPower, LowPowerFromPreferences)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TB_STIMULUS_PREFS_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The flag is needed because the name starts with DISABLED_, and the filter keeps the child
    // from running any other test, including this one.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=VNAStimulusPresetPower.DISABLED_ChildProcess",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // The exit code has meaning only after a normal exit, so a crash is checked for separately.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches nothing also exits with 0, and a skipped test is not counted as
    // passed, so this line proves that the child's checks ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(VNASweepMode, ConcurrentReadsAndWrites)
{
    VNASweepMode mode;
    EXPECT_EQ(mode.GetMode(), VNASweepMode::Hold);
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const VNASweepMode::Mode m = mode.GetMode();
            // A read may see any of the three modes at any time; only a value outside them counts
            // as an error.
            if (m != VNASweepMode::Hold && m != VNASweepMode::Single && m != VNASweepMode::Continuous)
                ++badReads;
        }
    });
    // Races SingleToHold against the writer, so a Single may turn into Hold at any moment between
    // two writes.
    std::thread finisher([&] {
        while (!stop.load())
            mode.SingleToHold();
    });
    for (int i = 0; i < 20000; ++i)
        mode.SetMode(i % 2 ? VNASweepMode::Single : VNASweepMode::Continuous);
    // The threads use mode, stop and badReads by reference, so both must be joined before the
    // count is read and before these locals go out of scope.
    stop = true;
    reader.join();
    finisher.join();
    EXPECT_EQ(badReads.load(), 0);

    // No other thread is running now, so the results are certain: SingleToHold changes Single and
    // returns true, but leaves Continuous alone and returns false.
    mode.SetMode(VNASweepMode::Single);
    EXPECT_TRUE(mode.SingleToHold());
    EXPECT_EQ(mode.GetMode(), VNASweepMode::Hold);
    mode.SetMode(VNASweepMode::Continuous);
    EXPECT_FALSE(mode.SingleToHold());
    EXPECT_EQ(mode.GetMode(), VNASweepMode::Continuous);
}
