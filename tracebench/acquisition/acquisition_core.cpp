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
    DeleteChannels();
    MutexLocker lock(traceMutex);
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
    if (!receiver)
        return false;
    const QMetaObject& own = staticMetaObject;
    const QMetaObject* other = receiver->metaObject();
    QVector<QPair<QMetaMethod, QMetaMethod>> pairs;
    for (int i = own.methodOffset(); i < own.methodCount(); ++i) {
        const QMetaMethod signal = own.method(i);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        const int target = other->indexOfSignal(signal.methodSignature().constData());
        if (target < 0)
            return false;
        pairs.append({signal, other->method(target)});
    }
    for (const auto& pair : pairs)
        connect(this, pair.first, receiver, pair.second, Qt::DirectConnection);
    return true;
}

VNATrace* AcquisitionCore::GetActiveTrace()
{
    int index = activeTraceIndex.load();
    if (index < 0 || index >= traces.size()) {
        index = 0;
        if (QThread::currentThread() == thread())
            activeTraceIndex.store(0);
    }
    return traces.isEmpty() ? nullptr : traces[index];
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
    MutexLocker lock(traceMutex);
    index = GetNextTraceIndex();
    if (traces.size() < index + 1)
        traces.resize(index + 1);
    traces[index] = new VNATrace;
    return traces[index];
}

void AcquisitionCore::DeleteChannels()
{
    activeChannel = nullptr;
    qDeleteAll(channels);
    channels.clear();
}
