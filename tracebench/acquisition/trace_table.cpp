// AcquisitionCore: creating, deleting and storing traces, the gate coupling of
// a channel and the copying step of the scale coupling.
#include "acquisition_core.h"

#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"

// Deleted traces leave null slots behind, so a non-empty table may still hold no trace. The answer
// is the lowest index in use, or -1 when every slot is null or the table has none.
int AcquisitionCore::FirstOccupiedSlot() const
{
    for (int i = 0; i < traces.size(); ++i)
        if (traces[i])
            return i;
    return -1;
}

// The slot is set to null instead of being taken out, so the indexes of the other traces, which
// the mapper also stores, stay valid. The callers hold traceMutex.
void AcquisitionCore::FreeTraceSlot(int i)
{
    delete traces[i];
    traces[i] = nullptr;
    traceChannelMapper.Remove(i);
}

int AcquisitionCore::CreateTrace(int channel, VNATraceMeas meas, VNATraceFormat format, int plot, int pos)
{
    MutexLocker lock(traceMutex);
    const int index = GetNextTraceIndex();
    // New slots start as null. With 3 slots and index 3 the table grows to 4; a reused hole needs
    // no growth.
    if (traces.size() < index + 1)
        traces.resize(index + 1);
    auto* trace = new VNATrace;
    trace->SetChannel(channel);
    trace->SetMeas(meas);
    trace->SetFormat(format);
    trace->SetPlot(plot);
    traces[index] = trace;
    // The mapper ignores a channel it does not know.
    traceChannelMapper.SetPos(channel, pos < 0 ? traceChannelMapper.GetNextAvailablePos(channel) : pos, index);
    // This comes last because the coupling looks up the trace's channel, then searches the table
    // for another trace there to take the gate from.
    TimeGateCouplingApplyToTrace(trace);
    return index;
}

bool AcquisitionCore::DeleteTrace(int index)
{
    if (!GetTrace(index))
        return false;
    MutexLocker lock(traceMutex);
    FreeTraceSlot(index);
    const int first = FirstOccupiedSlot();
    // The selection moves to the first remaining trace even when another trace was the active one:
    // with traces 0, 2 and 3 and 3 active, deleting 2 selects 0.
    activeTraceIndex = first < 0 ? 0 : first;
    return true;
}

void AcquisitionCore::DeleteAllTraces()
{
    // The thread is stopped instead of locking: nothing computes meanwhile.
    MeasStop();
    traceChannelMapper.Clear();
    {
        MutexLocker lock(traceMutex);
        qDeleteAll(traces);
        traces.clear();
    }
    activeTraceIndex = 0;
    MeasStart();
}

void AcquisitionCore::DeleteTracesOnPlot(int plot)
{
    MutexLocker lock(traceMutex);
    DeleteTracesWhere([plot](const VNATrace& t) { return t.Plot == plot; });
}

// The caller holds traceMutex. The active index moves only when its own trace was deleted, and it
// keeps its value when no trace is left.
void AcquisitionCore::DeleteTracesWhere(const std::function<bool(const VNATrace&)>& which)
{
    for (int i = 0; i < traces.size(); ++i)
        if (traces[i] && which(*traces[i]))
            FreeTraceSlot(i);
    const int active = activeTraceIndex;
    if (IsValidTraceIndex(active) && !traces[active]) {
        const int first = FirstOccupiedSlot();
        if (first >= 0)
            activeTraceIndex = first;
    }
}

bool AcquisitionCore::StoreTraceMemory(VNATrace* trace)
{
    if (!trace)
        return false;
    // The channel number comes from state files and remote control unchecked.
    VNAChannel* ch = GetChannel(trace->Channel);
    if (!ch)
        return false;
    // The order is traceMutex, then avgMutex. Code that needs both must keep it, or two threads
    // could wait for each other.
    MutexLocker lock(traceMutex);
    MutexLocker avg(ch->avgMutex);
    trace->Mem = ch->MeasCal;
    trace->MemStart = ch->Stimulus.StartFreq;
    trace->MemStop = ch->Stimulus.StopFreq;
    trace->HasMem = true;
    return true;
}

void AcquisitionCore::TimeGateCouplingApplyToTrace(VNATrace* target)
{
    if (!target)
        return;
    const VNAChannel* ch = GetChannel(target->Channel);
    if (!ch || !ch->TimeGateCouplingEnabled)
        return;
    for (const VNATrace* t : qAsConst(traces)) {
        if (t && t != target && t->Channel == target->Channel) {
            target->Gate = t->Gate;
            return;
        }
    }
}

void AcquisitionCore::TimeGateCouplingApplyToChannel(const VNATrace* source)
{
    if (!source)
        return;
    const VNAChannel* ch = GetChannel(source->Channel);
    if (!ch || !ch->TimeGateCouplingEnabled)
        return;
    const VNAGateSettings gate = source->Gate;
    for (VNATrace* t : qAsConst(traces))
        if (t && t->Channel == source->Channel)
            t->Gate = gate;
}

void AcquisitionCore::CopyCoupledScales(VNATraceScaleCoupling coupling)
{
    if (coupling == VNATraceScaleCouplingOff)
        return;
    const VNATrace* source = GetActiveTrace();
    if (!source)
        return;
    MutexLocker lock(traceMutex);
    const VNATraceScale scale = source->CurrentScale();
    for (VNATrace* t : qAsConst(traces)) {
        // A trace in another format is skipped under either coupling, even on the same plot.
        if (!t || t == source || t->Format != source->Format)
            continue;
        if (coupling == VNATraceScaleCouplingAll || (coupling == VNATraceScaleCouplingPlot && t->Plot == source->Plot))
            t->CurrentScale() = scale;
    }
}
