// Marker coupling on the core, without a display: which targets follow a
// moved marker, where they land, and nothing else moving.
#include "acquisition_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <vector>

#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

using cplx = std::complex<double>;

// Channel data taken as they stand: every parameter at value(f) on a
// linear grid from 1 to 2 GHz.
void Import(AcquisitionCore& core, int channel, int points, const std::function<cplx(double)>& value)
{
    VNAChannel* ch = core.channels[channel];
    ch->Enabled = true;
    ch->Stimulus.StartFreq = 1e9;
    ch->Stimulus.StopFreq = 2e9;
    ch->Stimulus.SweepPoints = points;
    ch->IsImportedS2PData = true;
    ch->MeasCal.Resize(points);
    for (int k = 0; k < points; ++k) {
        // With 11 points the step is 100 MHz and index 3 lies at 1.3 GHz; with 5 points it is 250
        // MHz and index 1 lies at 1.25 GHz.
        const cplx v = value(1e9 + k * ch->Stimulus.StepSize());
        ch->MeasCal.S11[k] = ch->MeasCal.S21[k] = ch->MeasCal.S12[k] = ch->MeasCal.S22[k] = v;
    }
}

// A reflection with a magnitude peak at 1.4 GHz.
cplx Resonance(double f)
{
    // The bell part falls to exp(-1) at 100 MHz from the peak: the magnitude is 0.1 + 0.8 = 0.9 at
    // 1.4 GHz and about 0.39 at 1.3 GHz.
    const double g = (f - 1.4e9) / 1e8;
    return std::polar(0.1 + 0.8 * std::exp(-g * g), f / 1e9);
}

// Slots in the order in which the traces are created below; the ASSERTs on CreateTrace hold the
// two together. kSlots is the count.
enum Slot : int { kSource = 0, kPlain, kTracking, kTransformed, kSmith, kOtherChannel, kSlots };

struct Landing {
    int index;
    double f;
};

TEST(MarkerCouple, MethodTargetAndSourceTable)
{
    constexpr int kMarker = 2;
    // The source marker stands at 1.3 GHz. Channel 0 has a point there, index 3; on the coarser
    // grid of channel 1 the nearest is 1.25 GHz, index 1. Slots not named must stay as they were:
    // the tracking and the transformed trace in every row, and all slots when the reference marker
    // is moved.
    const struct {
        const char* name;
        MarkerCouplingMethod method;
        int marker;
        std::map<int, Landing> moved; // slot -> where its marker lands
    } cases[] = {
        {"off", MarkerCouplingMethodOff, kMarker, {}},
        {"channel", MarkerCouplingMethodChannel, kMarker, {{kPlain, {3, 1.3e9}}, {kSmith, {3, 1.3e9}}}},
        {"all",
         MarkerCouplingMethodAll,
         kMarker,
         {{kPlain, {3, 1.3e9}}, {kSmith, {3, 1.3e9}}, {kOtherChannel, {1, 1.25e9}}}},
        {"reference, channel", MarkerCouplingMethodChannel, kRefMarker, {}},
        {"reference, all", MarkerCouplingMethodAll, kRefMarker, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcquisitionCore core;
        Import(core, 0, 11, Resonance);
        Import(core, 1, 5, Resonance);
        // Coupling stays off during the set-up, so that nothing moves before the snapshot is
        // taken.
        core.markerCoupling = MarkerCouplingMethodOff;
        ASSERT_EQ(core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0), kSource);
        ASSERT_EQ(core.CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0), kPlain);
        ASSERT_EQ(core.CreateTrace(0, VNATraceMeasS12, VNATraceFormatLogMag, 0), kTracking);
        ASSERT_EQ(core.CreateTrace(0, VNATraceMeasS22, VNATraceFormatLogMag, 0), kTransformed);
        ASSERT_EQ(core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatSmithRX, 0), kSmith);
        ASSERT_EQ(core.CreateTrace(1, VNATraceMeasS11, VNATraceFormatLogMag, 0), kOtherChannel);
        // A marker that searches for its own position must not be pulled along, so the target's
        // marker of the same number gets a tracking function.
        core.traces[kTracking]->Markers[size_t(c.marker)].Tracking = VNAMarkerTrackingFunctionMax;
        core.CalcTraces(0);
        core.CalcTraces(1);
        // Set after the computation, so its data would still take the marker.
        core.traces[kTransformed]->TransformEnabled = true;

        VNATrace& source = *core.traces[kSource];
        VNAMarker& m = source.Markers[size_t(c.marker)];
        m.Enabled = true;
        m.Index = 3;
        m.F = m.X = 1.3e9;
        m.Y = source.y[3];
        // The snapshot is taken after the source marker has been set, so the loop below also finds
        // out if coupling changes the source itself.
        std::vector<std::array<VNAMarker, kNumMarkers>> before;
        for (const VNATrace* t : core.traces)
            before.push_back(t->Markers);

        core.markerCoupling = c.method;
        {
            // markerCouple is called with traceMutex held; the block gives it back before the
            // checks.
            MutexLocker lock(core.traceMutex);
            core.markerCouple(0, kSource, c.marker);
        }

        for (int slot = 0; slot < kSlots; ++slot) {
            const VNATrace& t = *core.traces[slot];
            for (int i = 0; i < kNumMarkers; ++i) {
                SCOPED_TRACE(testing::Message() << "slot " << slot << " marker " << i);
                const VNAMarker& got = t.Markers[size_t(i)];
                const VNAMarker& was = before[size_t(slot)][size_t(i)];
                const auto landing = c.moved.find(slot);
                // Just the marker with the moved number on a listed slot may differ; the other
                // markers on that slot go through the unchanged branch too.
                if (i == c.marker && landing != c.moved.end()) {
                    const int p = landing->second.index;
                    EXPECT_TRUE(got.Enabled);
                    EXPECT_EQ(got.Index, p);
                    // The marker takes the frequency of its own grid point, 1.25 GHz on channel 1,
                    // and not the 1.3 GHz of the source.
                    EXPECT_EQ(got.F, landing->second.f);
                    EXPECT_EQ(got.X, t.x[p]); // the real part on the Smith chart
                    EXPECT_EQ(got.Y, t.y[p]);
                    EXPECT_EQ(got.Fixed, was.Fixed);
                    EXPECT_EQ(got.Delta, was.Delta);
                } else {
                    EXPECT_EQ(got.Enabled, was.Enabled);
                    EXPECT_EQ(got.Index, was.Index);
                    EXPECT_EQ(got.F, was.F);
                    EXPECT_EQ(got.X, was.X);
                    EXPECT_EQ(got.Y, was.Y);
                }
            }
        }
    }
}

TEST(MarkerCouple, TrackingMarkerOnSmithCouplesThroughTheComputationWithAFrequency)
{
    AcquisitionCore core;
    Import(core, 0, 11, Resonance);
    core.markerCoupling = MarkerCouplingMethodChannel;
    const int source = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatSmithRX, 0);
    const int target = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    VNAMarker& tracking = core.traces[source]->Markers[4];
    tracking.Enabled = true;
    // On a Smith chart X is the real part of the data and no frequency, so the target has to be
    // placed from F.
    tracking.Tracking = VNAMarkerTrackingFunctionMax;

    // The target, later in the table, has data from the second pass on.
    core.CalcTraces(0);
    core.CalcTraces(0);

    EXPECT_EQ(tracking.Index, 4);
    EXPECT_EQ(tracking.F, 1.4e9);
    const VNAMarker& coupled = core.traces[target]->Markers[4];
    EXPECT_TRUE(coupled.Enabled);
    EXPECT_EQ(coupled.Index, 4);
    EXPECT_EQ(coupled.F, 1.4e9);
    EXPECT_EQ(coupled.X, 1.4e9);
    // The peak magnitude is 0.9, which is about -0.92 dB; the tolerance takes up rounding in the
    // polar form and the logarithm.
    EXPECT_NEAR(coupled.Y, 20 * std::log10(0.9), 1e-9);
    // Only the tracking marker's number follows.
    for (int i = 0; i < kNumMarkers; ++i) {
        if (i != 4) {
            EXPECT_FALSE(core.traces[target]->Markers[size_t(i)].Enabled) << i;
        }
    }
}

TEST(MarkerCouple, MapperEntriesWithoutATraceAreSkipped)
{
    AcquisitionCore core;
    Import(core, 0, 11, Resonance);
    for (int i = 0; i < 3; ++i)
        core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    ASSERT_TRUE(core.DeleteTrace(1));
    // After the deletion slots 0 and 2 hold traces. The three extra entries point to an empty
    // slot, past the end and below zero; none may be dereferenced or keep the valid trace from
    // following.
    core.traceChannelMapper.SetPos(0, 5, 1);  // a free slot
    core.traceChannelMapper.SetPos(0, 6, 99); // beyond the table
    core.traceChannelMapper.SetPos(0, 7, -3);
    core.CalcTraces(0);
    core.markerCoupling = MarkerCouplingMethodAll;

    VNAMarker& m = core.traces[0]->Markers[1];
    m.Enabled = true;
    // F is set, but not Index or X: the target is placed from the frequency, (1.5 - 1.0) GHz / 0.1
    // GHz = index 5.
    m.F = 1.5e9;
    {
        MutexLocker lock(core.traceMutex);
        core.markerCouple(0, 0, 1);
    }
    EXPECT_TRUE(core.traces[2]->Markers[1].Enabled);
    EXPECT_EQ(core.traces[2]->Markers[1].Index, 5);
}

} // namespace
