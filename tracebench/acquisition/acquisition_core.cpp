/*
 * Sets up and tears down the channels and the trace table, and answers the index look-ups that the
 * GUI, the measurement thread and the equation evaluation share. Deleted traces leave null slots,
 * so a valid trace index can still yield null, and callers test the pointer. Most look-ups take no
 * lock and rely on the caller being in the GUI thread or holding traceMutex. The overrides near
 * the end serve equations during CalcTraces, which already holds that mutex.
 */
#include "acquisition_core.h"

#include <QMetaMethod>
#include <QThread>

#include "application_settings.h"
#include "mutex_locker.h"
#include "preferences.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_meas.h"

AcquisitionCore::AcquisitionCore(QObject* parent) : QObject(parent)
{
    rfOutputEnabled = Preferences::Get()->OnPresetPowerOn;
    LoadFanDefaults();

    channels.reserve(NumChannels);
    for (int i = 0; i < NumChannels; ++i)
        channels.append(new VNAChannel(i));
    activeChannelIndex = 0;
    activeChannel = channels[0];
    activeChannel->Enabled = true;
}

AcquisitionCore::~AcquisitionCore()
{
    // Joins the measurement thread before anything it reads is deleted, and before traceMutex is
    // taken below, since MeasStop must not run with that mutex held.
    MeasStop();
    DeleteChannels();
    MutexLocker lock(traceMutex);
    // Free slots are null here, which delete accepts.
    qDeleteAll(traces);
    traces.clear();
}

void AcquisitionCore::LoadFanDefaults()
{
    ApplicationSettings settings(GetPreferencesIniPath());
    settings.BeginGroup(QStringLiteral("FanSettings"));
    settings.Load(QStringLiteral("DefaultFanOverride"), fanOverrideEnabled);
    settings.Load(QStringLiteral("DefaultFanOverrideType"), fanOverrideType);
    settings.Load(QStringLiteral("DefaultFanOverrideSetpoint"), fanOverrideSetpoint);
    settings.Load(QStringLiteral("DefaultFanOverrideSpeed"), fanOverrideSpeed);
    settings.EndGroup();
}

bool AcquisitionCore::ChainSignalsTo(QObject* receiver)
{
    // indexOfSignal matches text, so each entry has to be in normalized form: types only, without
    // parameter names or spaces.
    static const char* const chained[] = {
        "threadShowMessageBoxSignal(QString,QString)",
        "updatePlotsSignal()",
        "updateControlsSignal()",
        "updateSweepModeSignal()",
        "updateStatusBarStimulusSignal()",
        "updateDiagnosticsSignal(double,double,double,int)",
        "updateAvgLabelSignal()",
        "updateTransformAutoScaleSignal()",
        "updateSweepProgressSignal(double)",
        "updateSweepProgressBarVisibilitySignal(bool)",
    };
    if (!receiver)
        return false;
    const QMetaObject* other = receiver->metaObject();
    // All pairs are resolved before the first connect, so a missing signal cannot leave the
    // receiver partly chained.
    QVector<QPair<QMetaMethod, QMetaMethod>> pairs;
    for (const char* signature : chained) {
        const int own = staticMetaObject.indexOfSignal(signature);
        const int target = other->indexOfSignal(signature);
        Q_ASSERT(own >= 0);
        if (own < 0 || target < 0)
            return false;
        pairs.append({staticMetaObject.method(own), other->method(target)});
    }
    // These connections are not unique: a second call with the same receiver would deliver each
    // signal twice.
    for (const auto& pair : pairs)
        connect(this, pair.first, receiver, pair.second, Qt::DirectConnection);
    return true;
}

int AcquisitionCore::ActiveSlot() const
{
    // One load serves both the check and the result, so a concurrent write cannot slip between
    // them. With three slots, index 2 stays 2 and index 5 gives 0; an empty table also gives 0, so
    // callers test for that first.
    const int index = activeTraceIndex.load();
    return index >= 0 && index < traces.size() ? index : 0;
}

VNATrace* AcquisitionCore::GetActiveTrace()
{
    const int slot = ActiveSlot();
    // Only the GUI thread writes the index; elsewhere the look-up just reads.
    if (slot != activeTraceIndex.load() && QThread::currentThread() == thread())
        activeTraceIndex.store(slot);
    return traces.isEmpty() ? nullptr : traces[slot];
}

int AcquisitionCore::GetActivePlotNumber()
{
    const VNATrace* trace = GetActiveTrace();
    return trace ? trace->Plot : 0;
}

VNAMarker* AcquisitionCore::GetActiveMarker()
{
    VNATrace* trace = GetActiveTrace();
    return trace ? trace->GetActiveMarker() : nullptr;
}

int AcquisitionCore::GetNextAvailableChannelIndex() const
{
    for (int i = 0; i < channels.size(); ++i)
        if (!channels[i]->Enabled)
            return i;
    return -1;
}

int AcquisitionCore::GetNextTraceIndex() const
{
    // Slots {A, null, C} give 1; {A, B} gives 2, one past the end, which InternalCreateTrace takes
    // as the cue to grow the table.
    const int free = traces.indexOf(nullptr);
    return free >= 0 ? free : traces.size();
}

bool AcquisitionCore::IsValidChannelIndex(int index) const
{
    return index >= 0 && index < channels.size();
}

bool AcquisitionCore::IsValidTraceIndex(int index) const
{
    return index >= 0 && index < traces.size();
}

VNAChannel* AcquisitionCore::GetChannel(int index) const
{
    return IsValidChannelIndex(index) ? channels[index] : nullptr;
}

VNATrace* AcquisitionCore::GetTrace(int index) const
{
    return IsValidTraceIndex(index) ? traces[index] : nullptr;
}

AcquisitionCore::SentFan AcquisitionCore::GetSentFan()
{
    MutexLocker lock(traceMutex);
    return {sentFanMode, sentFanValue};
}

VNATrace* AcquisitionCore::InternalCreateTrace(int& index)
{
    // Finding the slot and filling it share one hold, so no other thread sees the table between
    // the resize and the store.
    MutexLocker lock(traceMutex);
    index = GetNextTraceIndex();
    if (traces.size() < index + 1)
        traces.resize(index + 1);
    traces[index] = new VNATrace;
    return traces[index];
}

void AcquisitionCore::DeleteChannels()
{
    MeasStop();
    // Cleared before the channels go, so it never dangles; afterwards GetChannel returns null for
    // every index.
    activeChannel = nullptr;
    qDeleteAll(channels);
    channels.clear();
}

bool AcquisitionCore::TraceIndexValid(int index) const
{
    return IsValidTraceIndex(index);
}

const VNATrace* AcquisitionCore::TraceInSlot(int index) const
{
    return GetTrace(index);
}

// Unlike GetActiveTrace, this never writes a corrected index back, so trace workers can call it.
const VNATrace* AcquisitionCore::ActiveTrace() const
{
    return traces.isEmpty() ? nullptr : traces[ActiveSlot()];
}

const SParameters* AcquisitionCore::ChannelMeasWork(int channel) const
{
    const VNAChannel* ch = GetChannel(channel);
    return ch ? &ch->MeasWork : nullptr;
}

void AcquisitionCore::EquationError(const QString& text)
{
    // Keeps only the latest error; CalcTraces clears it at the start and emits it after releasing
    // traceMutex.
    m_equationError = text;
}
