// Replacing a trace's limit and ripple tables on the core, and finding a
// trace again by its creation number after a nested event loop.
#include "acquisition_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <thread>

#include "cal_synthetic.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

using cplx = std::complex<double>;

// Channel 1 with data taken as they stand: |S11| = 0.5 (-6.02 dB).
void Import(AcquisitionCore& core)
{
    VNAChannel* ch = core.channels[0];
    ch->Stimulus = synth::Linear(1e9, 3e9, 21);
    ch->IsImportedS2PData = true;
    ch->MeasCal.Resize(21);
    for (int k = 0; k < 21; ++k)
        ch->MeasCal.S11[k] = ch->MeasCal.S21[k] = ch->MeasCal.S12[k] = ch->MeasCal.S22[k] = cplx(0.5, 0.0);
}

TEST(LimitTablesTest, FindsATraceByCreationNumberOnlyWhileItLives)
{
    AcquisitionCore core;
    const int first = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    const quint64 number = core.traces[first]->CreationNumber();
    EXPECT_EQ(core.FindTraceByCreationNumber(number), core.traces[first]);

    ASSERT_TRUE(core.DeleteTrace(first));
    // The slot is taken again, possibly at the same address: not the same trace.
    const int again = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    // The same slot has to come back here: with a different one, the null result below would not
    // show that the number is compared and not the position.
    ASSERT_EQ(again, first);
    EXPECT_EQ(core.FindTraceByCreationNumber(number), nullptr);
    EXPECT_NE(core.FindTraceByCreationNumber(core.traces[again]->CreationNumber()), nullptr);
}

TEST(LimitTablesTest, ReplacingTheLimitTableIsTestedAtTheNextComputation)
{
    AcquisitionCore core;
    Import(core);
    const int i = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    VNATrace* t = core.traces[i];
    t->LimitTest = true;

    // The data lie at 20 * log10(0.5) = -6.02 dB. That is above a maximum of -10 dB, so the first
    // case fails, and below 0 dB, so the second passes. As the verdicts differ, the second cannot
    // be a leftover of the first.
    const struct {
        const char* what;
        double offset; // dB, of a Max line over the whole sweep
        bool pass;
    } cases[] = {{"max line below the data", -10.0, false}, {"max line above the data", 0.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The range from 0 to 40 GHz covers the whole sweep, and equal start and stop offsets make
        // the line flat, so the verdict depends on the offset alone.
        ASSERT_TRUE(core.ReplaceLimitRanges(t, {{VNALimitTypeMax, 0.0, 40e9, c.offset, c.offset}}));
        ASSERT_EQ(t->LimitRanges.size(), 1);
        EXPECT_EQ(t->LimitRanges[0].startOffset, c.offset);
        core.CalcTraces(0);
        EXPECT_EQ(t->LimitPass, c.pass);
    }
    EXPECT_FALSE(core.ReplaceLimitRanges(nullptr, {}));
}

TEST(LimitTablesTest, RippleResultsFollowTheTableSizeKeepingWhatStays)
{
    AcquisitionCore core;
    VNATrace* t = core.traces[core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0)];
    t->RippleLimitRanges.resize(3);
    t->RippleMeas = {{1.0, 2.0, true}, {3.0, 4.0, true}, {5.0, 6.0, true}};

    const QVector<VNARippleLimitRange> two = {{VNARippleLimitTypeMargin, 1e9, 2e9, 0.5},
                                              {VNARippleLimitTypeAbsolute, 2e9, 3e9, 1.0}};
    ASSERT_TRUE(core.ReplaceRippleLimitRanges(t, two));
    ASSERT_EQ(t->RippleLimitRanges.size(), 2);
    EXPECT_EQ(t->RippleLimitRanges[0].type, VNARippleLimitTypeMargin);
    ASSERT_EQ(t->RippleMeas.size(), 2);
    // Going from three ranges to two drops the last result, and the second keeps {3, 4, true}
    // although its range is a new one.
    EXPECT_EQ(t->RippleMeas[1].min, 3.0);
    EXPECT_EQ(t->RippleMeas[1].max, 4.0);
    EXPECT_TRUE(t->RippleMeas[1].pass);

    ASSERT_TRUE(core.ReplaceRippleLimitRanges(t, QVector<VNARippleLimitRange>(4)));
    ASSERT_EQ(t->RippleMeas.size(), 4);
    EXPECT_EQ(t->RippleMeas[0].max, 2.0);
    // Growing from two to four adds zeroed, failed results. The {5, 6, true} dropped earlier must
    // not come back at index 2.
    for (int k : {2, 3}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t->RippleMeas[k].min, 0.0);
        EXPECT_EQ(t->RippleMeas[k].max, 0.0);
        EXPECT_FALSE(t->RippleMeas[k].pass);
    }
    ASSERT_TRUE(core.ReplaceRippleLimitRanges(t, {}));
    EXPECT_TRUE(t->RippleMeas.isEmpty());
}

// Another thread computes the channel (as the measurement thread does) while
// the tables are replaced: clean under ThreadSanitizer.
TEST(LimitTablesTest, ReplacingWhileAnotherThreadComputes)
{
    AcquisitionCore core;
    Import(core);
    VNATrace* t = core.traces[core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0)];
    t->LimitTest = true;
    t->RippleLimitTest = true;
    std::atomic<bool> stop{false};
    // The thread holds core and stop by reference, so it has to be joined before they go out of
    // scope. An early return before join, such as from a failed ASSERT in the loop, would destroy
    // a joinable std::thread and end the program.
    std::thread computer([&] {
        while (!stop)
            core.CalcTraces(0);
    });
    for (int round = 0; round < 200; ++round) {
        const double offset = (round % 2) ? 0.0 : -10.0;
        // The two tables change size in different rhythms. Round 5, for example, asks for three
        // limit ranges at 0 dB and one ripple range; round 8 asks for no ripple range at all.
        core.ReplaceLimitRanges(t, QVector<VNALimitRange>(1 + round % 3, {VNALimitTypeMax, 0, 40e9, offset, offset}));
        core.ReplaceRippleLimitRanges(t, QVector<VNARippleLimitRange>(round % 4));
    }
    stop = true;
    computer.join();
    MutexLocker lock(core.traceMutex);
    // Round 199 asks for 199 % 4 = 3 ripple ranges, so three results are expected.
    EXPECT_EQ(t->RippleMeas.size(), t->RippleLimitRanges.size());
}

} // namespace
