// The trace table on the core, without a display or an instrument: creation,
// deletion, store-memory, the gate coupling and the scale coupling's copy.
#include "acquisition_core.h"

#include <gtest/gtest.h>

#include <complex>
#include <set>

#include "cal_synthetic.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

using cplx = std::complex<double>;

// The trace table from a pattern: 'x' a trace, '.' a free slot.
void Fill(AcquisitionCore& core, const char* pattern)
{
    // Fills the table alone: the traces get no mapper entry, so a test that needs positions sets
    // them itself. "x.x" gives three slots with a null in the middle.
    for (const char* p = pattern; *p; ++p)
        core.traces.append(*p == 'x' ? new VNATrace : nullptr);
}

// The occupied slots as a pattern.
std::string Pattern(const AcquisitionCore& core)
{
    // The inverse of Fill(). Trailing free slots are kept, so the pattern also shows the length of
    // the table.
    std::string s;
    for (const VNATrace* t : core.traces)
        s += t ? 'x' : '.';
    return s;
}

// Channel data taken as they stand: parameter p is p + k/100 at point k.
void Import(AcquisitionCore& core, int channel)
{
    // The real part names the parameter and the imaginary part the point, so a mix-up of either
    // shows in the value: S11 at point 5 is 0.1 + 0.05i. The stimulus and the data must agree on
    // the 21 points.
    VNAChannel* ch = core.channels[channel];
    ch->Stimulus = synth::Linear(1e9, 3e9, 21);
    ch->IsImportedS2PData = true;
    ch->MeasCal.Resize(21);
    for (int k = 0; k < 21; ++k) {
        ch->MeasCal.S11[k] = cplx(0.1, k / 100.0);
        ch->MeasCal.S21[k] = cplx(0.2, k / 100.0);
        ch->MeasCal.S12[k] = cplx(0.3, k / 100.0);
        ch->MeasCal.S22[k] = cplx(0.4, k / 100.0);
    }
}

TEST(TraceTableTest, CreationTakesTheLowestFreeSlotBeforeTheTableGrows)
{
    AcquisitionCore core;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0), i);
    // Deletion leaves a null slot instead of closing the gap, so the indices of the other traces
    // stay valid.
    ASSERT_TRUE(core.DeleteTrace(1));
    EXPECT_EQ(Pattern(core), "x.x");
    const int index = core.CreateTrace(1, VNATraceMeasS21, VNATraceFormatPhaseDeg, 4);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Pattern(core), "xxx");
    const VNATrace* t = core.traces[1];
    EXPECT_EQ(t->Channel, 1);
    EXPECT_EQ(t->Meas, VNATraceMeasS21);
    EXPECT_EQ(t->Format, VNATraceFormatPhaseDeg);
    EXPECT_EQ(t->Plot, 4);
    // Position 0 of channel 1 leads to table slot 1: positions count per channel, slots over the
    // whole table.
    EXPECT_EQ(core.traceChannelMapper.GetPos(1, 0), 1);
}

TEST(TraceTableTest, DeletingReselectsTheLowestOccupiedSlot)
{
    struct Row {
        const char* name;
        const char* table;
        int active;
        int deleted;
        bool done;
        const char* after;
        int activeAfter;
    };
    // A successful deletion moves the selection to the lowest occupied slot even when another
    // trace was active: with 2 active, deleting 1 gives 0. An emptied table gives 0 as well. A
    // refused deletion changes neither the table nor the selection.
    const Row rows[] = {
        {"the active one", "xxx", 1, 1, true, "x.x", 0},
        {"another one", "xxx", 2, 1, true, "x.x", 0},
        {"the lowest", ".xx", 1, 1, true, "..x", 2},
        {"the last", "..x", 2, 2, true, "...", 0},
        {"below the table", "xx", 1, -1, false, "xx", 1},
        {"past the table", "xx", 1, 2, false, "xx", 1},
        {"a free slot", "x.x", 2, 1, false, "x.x", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AcquisitionCore core;
        Fill(core, row.table);
        // Position and slot are made equal, so the mapper entry of the deleted trace can be looked
        // up by its slot.
        for (int i = 0; i < core.traces.size(); ++i)
            if (core.traces[i])
                core.traceChannelMapper.SetPos(0, i, i);
        core.activeTraceIndex = row.active;
        EXPECT_EQ(core.DeleteTrace(row.deleted), row.done);
        EXPECT_EQ(Pattern(core), row.after);
        EXPECT_EQ(core.activeTraceIndex.load(), row.activeAfter);
        if (row.done) {
            EXPECT_EQ(core.traceChannelMapper.GetPos(0, row.deleted), -1);
        }
    }
    // After the last trace is gone the index is 0 but slot 0 is free, so callers of
    // GetActiveTrace() have to expect null.
    AcquisitionCore core;
    Fill(core, "x");
    core.DeleteTrace(0);
    EXPECT_EQ(core.GetActiveTrace(), nullptr);
}

TEST(TraceTableTest, DeleteAllEmptiesTheTableAndTheMapper)
{
    AcquisitionCore core;
    core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    core.CreateTrace(2, VNATraceMeasS22, VNATraceFormatLogMag, 1);
    core.activeTraceIndex = 1;
    core.DeleteAllTraces();
    // Unlike single deletions, which leave free slots behind, this shortens the table to nothing,
    // and the next trace starts again at slot 0.
    EXPECT_TRUE(core.traces.isEmpty());
    EXPECT_EQ(core.activeTraceIndex.load(), 0);
    EXPECT_TRUE(core.traceChannelMapper.GetTracesOnChannel(0).isEmpty());
    EXPECT_TRUE(core.traceChannelMapper.GetTracesOnChannel(2).isEmpty());
    EXPECT_EQ(core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0), 0);
}

TEST(TraceTableTest, NewMeasurementPositionsFillTheChannelsGapsInOrder)
{
    AcquisitionCore core;
    Fill(core, "xx");
    // Positions 0 and 2 are taken. The first new trace therefore gets position 1 and the second,
    // with no gap left, position 3, whatever their table slots are.
    core.traceChannelMapper.SetPos(0, 0, 0);
    core.traceChannelMapper.SetPos(0, 2, 1);
    const int s11 = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    const int s22 = core.CreateTrace(0, VNATraceMeasS22, VNATraceFormatLogMag, 0);
    EXPECT_EQ(core.traceChannelMapper.GetPos(0, 1), s11);
    EXPECT_EQ(core.traceChannelMapper.GetPos(0, 3), s22);
}

TEST(TraceTableTest, ClosingAPlotDeletesItsTracesAndReselectsOnlyWhenTheActiveSlotFreed)
{
    struct Row {
        const char* name;
        // A free slot is written as -2 because -1 is a valid plot value: a trace shown on no plot.
        std::vector<int> plots; // per slot; -2 a free slot
        int active;
        int closed;
        const char* after;
        int activeAfter;
    };
    // The selection moves when its slot is empty after the closing, which includes a slot that was
    // already free: active 1 in {1, -2, 0} becomes 2. A surviving active trace keeps the selection
    // even if lower slots are occupied.
    const Row rows[] = {
        {"active on the closed plot", {0, 1, 1, 2}, 1, 1, "x..x", 0},
        {"active elsewhere stays", {0, 1, 2, 1}, 2, 1, "x.x.", 2},
        {"only traces of the plot", {1, 1}, 0, 1, "..", 0},
        {"active on a free slot moves too", {1, -2, 0}, 1, 1, "..x", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AcquisitionCore core;
        for (int i = 0; i < int(row.plots.size()); ++i) {
            if (row.plots[i] == -2) {
                core.traces.append(nullptr);
                continue;
            }
            core.traces.append(new VNATrace);
            core.traces[i]->SetPlot(row.plots[i]);
            core.traceChannelMapper.SetPos(0, i, i);
        }
        core.activeTraceIndex = row.active;
        core.DeleteTracesOnPlot(row.closed);
        EXPECT_EQ(Pattern(core), row.after);
        EXPECT_EQ(core.activeTraceIndex.load(), row.activeAfter);
        // Survivors keep their position; deleted traces and slots that were free from the start
        // both read -1.
        for (int i = 0; i < core.traces.size(); ++i)
            EXPECT_EQ(core.traceChannelMapper.GetPos(0, i), core.traces[i] ? i : -1) << i;
    }
}

TEST(TraceTableTest, TraceOnNoPlotIsComputed)
{
    AcquisitionCore core;
    Import(core, 0);
    // Plot -1 puts the trace on no plot. With the real format its first value is the real part of
    // S21 at point 0, that is 0.2.
    const int i = core.CreateTrace(0, VNATraceMeasS21, VNATraceFormatReal, -1);
    core.CalcTraces(0);
    ASSERT_EQ(core.traces[i]->y.size(), 21);
    EXPECT_DOUBLE_EQ(core.traces[i]->y[0], 0.2);
}

TEST(TraceTableTest, StoredMemoryHoldsTheDataBeforePortExtension)
{
    AcquisitionCore core;
    Import(core, 0);
    VNAChannel* ch = core.channels[0];
    // The extension is applied on the way from MeasCal to MeasWork, which makes the two sets
    // differ and lets the test tell which of them the memory was taken from.
    ch->portExtension.Enabled = true;
    ch->portExtension.Delay[0] = 0.3e-9;
    const int i = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    core.CalcTraces(0);
    // If both sets were equal, the comparison with MeasCal below would prove nothing.
    ASSERT_NE(ch->MeasWork.S11[5], ch->MeasCal.S11[5]); // the extension acts

    VNATrace* t = core.traces[i];
    ASSERT_TRUE(core.StoreTraceMemory(t));
    EXPECT_TRUE(t->HasMem);
    EXPECT_DOUBLE_EQ(t->MemStart, 1e9);
    EXPECT_DOUBLE_EQ(t->MemStop, 3e9);
    // The memory holds the four S-parameters although the trace shows just S11, so they are
    // compared one by one.
    for (VNATraceMeas m : gTraceMeasList) {
        ASSERT_EQ(t->Mem.GetSParam(m).size(), 21);
        for (int k = 0; k < 21; ++k)
            EXPECT_EQ(t->Mem.GetSParam(m)[k], ch->MeasCal.GetSParam(m)[k]) << m << " " << k;
    }
    EXPECT_EQ(t->Mem.S11[5], cplx(0.1, 0.05));
}

TEST(TraceTableTest, TraceOnAChannelThatDoesNotExistIsHarmless)
{
    AcquisitionCore core;
    // Coupling is on for channel 0 so that a call wrongly falling back from channel 9 to channel 0
    // would change a gate and be noticed.
    core.channels[0]->TimeGateCouplingEnabled = true;
    core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    const int i = core.CreateTrace(9, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    VNATrace* t = core.traces[i];
    EXPECT_EQ(t->Channel, 9);
    // The trace keeps channel 9 but gets no position on channel 0, where the first trace holds
    // position 0.
    EXPECT_EQ(core.traceChannelMapper.GetPos(0, 1), -1);
    EXPECT_FALSE(core.StoreTraceMemory(t));
    EXPECT_FALSE(t->HasMem);
    EXPECT_FALSE(core.StoreTraceMemory(nullptr));
    t->Gate.Start = 1.0;
    // Both directions must do nothing: the trace keeps its own 1.0, and the trace on channel 0
    // keeps the default start.
    core.TimeGateCouplingApplyToTrace(t);
    core.TimeGateCouplingApplyToChannel(t);
    EXPECT_EQ(t->Gate.Start, 1.0);
    EXPECT_EQ(core.traces[0]->Gate.Start, VNAGateSettings().Start);
    EXPECT_TRUE(core.DeleteTrace(i));
}

// Gates told apart by their start.
VNAGateSettings Gate(double start, VNAGateShape shape)
{
    // The fields besides the start are set too, so SameGate() can tell a full copy from one that
    // took over the start alone.
    VNAGateSettings g;
    g.Enabled = true;
    g.Start = start;
    g.Stop = start + 1e-9;
    g.Shape = shape;
    g.Type = VNAGateTypeNotch;
    return g;
}

bool SameGate(const VNAGateSettings& a, const VNAGateSettings& b)
{
    // Exact comparison of the doubles is right here, because a coupled gate is a copy and not a
    // recomputed value.
    return a.Enabled == b.Enabled && a.Start == b.Start && a.Stop == b.Stop && a.Shape == b.Shape && a.Type == b.Type;
}

TEST(TraceTableTest, GateCoupling)
{
    // Slots: 0 and 2 on channel 0, 1 on channel 1, 3 on channel 0 created
    // last; each with its own gate.
    enum Apply { ToTrace, ToChannel };
    // The two directions are opposite: ToTrace makes the slot's trace take a gate from its
    // channel, ToChannel gives the slot's gate to the channel's traces.
    struct Row {
        const char* name;
        bool coupled0;
        bool coupled1;
        int slot;
        Apply apply;
        std::vector<int> gatesAfter; // the slot whose gate each slot holds
    };
    // The switch of the trace's own channel decides. With channel 0 coupled, slot 2 takes the gate
    // of slot 0, while slot 0 passes over itself and takes that of slot 2. Slot 1 is alone on
    // channel 1 and keeps its gate.
    const Row rows[] = {
        {"coupling off", false, false, 2, ToTrace, {0, 1, 2}},
        {"first other trace in table order", true, false, 2, ToTrace, {0, 1, 0}},
        {"the first one takes the next", true, false, 0, ToTrace, {2, 1, 2}},
        {"no other trace on the channel", false, true, 1, ToTrace, {0, 1, 2}},
        {"the channel, the source included", true, false, 2, ToChannel, {2, 1, 2}},
        {"the channel off", false, true, 2, ToChannel, {0, 1, 2}},
    };
    const VNAGateSettings gates[] = {Gate(1e-9, VNAGateShapeMinimum), Gate(2e-9, VNAGateShapeWide),
                                     Gate(3e-9, VNAGateShapeMaximum)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AcquisitionCore core;
        core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
        core.CreateTrace(1, VNATraceMeasS11, VNATraceFormatLogMag, 0);
        core.CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0);
        // The gates are assigned after all traces exist and before coupling is switched on,
        // because creating a trace on a coupled channel already copies a gate into it.
        for (int i = 0; i < 3; ++i)
            core.traces[i]->Gate = gates[i];
        core.channels[0]->TimeGateCouplingEnabled = row.coupled0;
        core.channels[1]->TimeGateCouplingEnabled = row.coupled1;
        if (row.apply == ToTrace)
            core.TimeGateCouplingApplyToTrace(core.traces[row.slot]);
        else
            core.TimeGateCouplingApplyToChannel(core.traces[row.slot]);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(SameGate(core.traces[i]->Gate, gates[row.gatesAfter[i]])) << "slot " << i;
    }

    AcquisitionCore core;
    core.channels[0]->TimeGateCouplingEnabled = true;
    core.CreateTrace(1, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    core.traces[0]->Gate = gates[0];
    core.traces[1]->Gate = gates[1];
    // Slot 0 comes first in the table but lies on channel 1, so the new trace takes its gate from
    // slot 1, the first on its own channel.
    const int added = core.CreateTrace(0, VNATraceMeasS22, VNATraceFormatLogMag, 0);
    EXPECT_TRUE(SameGate(core.traces[added]->Gate, gates[1])) << "a new trace on a coupled channel";
}

TEST(TraceTableTest, ScaleCouplingCopiesTheActiveTracesScaleToItsFormat)
{
    // Per slot its format and plot; a free slot follows them.
    const std::vector<std::pair<VNATraceFormat, int>> table = {
        {VNATraceFormatLogMag, 0}, {VNATraceFormatLogMag, 0}, {VNATraceFormatPhaseDeg, 0}, {VNATraceFormatLogMag, 1},
        {VNATraceFormatImag, 0},   {VNATraceFormatReal, 0},   {VNATraceFormatReal, 1},     {VNATraceFormatSmithGB, 0},
        {VNATraceFormatSmithRX, 0}};
    struct Row {
        const char* name;
        int active;
        VNATraceScaleCoupling coupling;
        std::set<int> coupled;
    };
    // From slot 0 (log magnitude, plot 0), plot coupling reaches slot 1, and coupling over all
    // plots also slot 3 on plot 1. Formats must be identical: real and imaginary, or the two Smith
    // formats, do not share a scale.
    const Row rows[] = {
        {"off", 0, VNATraceScaleCouplingOff, {}},
        {"plot", 0, VNATraceScaleCouplingPlot, {1}},
        {"all", 0, VNATraceScaleCouplingAll, {1, 3}},
        {"real is not imag", 5, VNATraceScaleCouplingPlot, {}},
        {"real, all", 5, VNATraceScaleCouplingAll, {6}},
        {"R+jX is not G+jB", 8, VNATraceScaleCouplingAll, {}},
        {"no active trace", 9, VNATraceScaleCouplingAll, {}},
    };
    // The three values must differ from the default scales, or an untouched trace would count as
    // copied.
    const VNATraceScale source{7.0, 3.0, 2.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AcquisitionCore core;
        for (const auto& [format, plot] : table)
            core.CreateTrace(0, VNATraceMeasS11, format, plot);
        // This is slot 9, which the last row makes active: GetTrace() gives null for it, no source
        // scale is set, and the copy must leave the table as it is.
        core.traces.append(nullptr);
        core.activeTraceIndex = row.active;
        if (VNATrace* active = core.GetTrace(row.active))
            active->CurrentScale() = source;
        core.CopyCoupledScales(row.coupling);
        for (int i = 0; i < int(table.size()); ++i) {
            // The active trace is the source and matches itself, so it says nothing about the
            // copy.
            if (i == row.active)
                continue;
            const VNATraceScale& s = core.traces[i]->CurrentScale();
            // All three parts must match; a partial copy counts as none and fails for a coupled
            // slot.
            const bool copied = s.Ref == source.Ref && s.Div == source.Div && s.RefPos == source.RefPos;
            EXPECT_EQ(copied, row.coupled.count(i) == 1) << "slot " << i;
        }
    }
}

} // namespace
