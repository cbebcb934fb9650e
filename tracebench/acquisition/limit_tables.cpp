// Replacing a trace's limit-line and ripple-limit tables. The measurement
// thread tests the tables and writes the ripple results under traceMutex and
// the table's own mutex, and the plot reads them the same way, so a table is
// replaced holding both, traceMutex first.
#include "acquisition_core.h"

#include "mutex_locker.h"
#include "vna_meas.h"

VNATrace* AcquisitionCore::FindTraceByCreationNumber(quint64 number) const
{
    for (VNATrace* t : traces)
        if (t && t->CreationNumber() == number)
            return t;
    return nullptr;
}

bool AcquisitionCore::ReplaceLimitRanges(VNATrace* trace, const QVector<VNALimitRange>& ranges)
{
    if (!trace)
        return false;
    MutexLocker lock(traceMutex);
    MutexLocker table(trace->LimitMutex);
    trace->LimitRanges = ranges;
    return true;
}

bool AcquisitionCore::ReplaceRippleLimitRanges(VNATrace* trace, const QVector<VNARippleLimitRange>& ranges)
{
    if (!trace)
        return false;
    MutexLocker lock(traceMutex);
    MutexLocker table(trace->RippleMutex);
    trace->RippleLimitRanges = ranges;
    // One result per range at every moment: kept entries keep their values
    // until the next sweep, new ones read {0, 0, fail} (the default entry).
    trace->RippleMeas.resize(ranges.size());
    return true;
}
