/*
 * Keeps one list per channel, indexed by position, whose entries are trace slots or -1 for a hole.
 * Writes and lookups check the channel before indexing the array, so a bad channel is ignored or
 * gets a default result. GetNextAvailablePos and SetPos work as a pair: the first picks a
 * position, the second grows the list if needed and fills it. Saving writes holes along with
 * slots, so that loading restores the same positions.
 */
#include "trace_channel_mapper.h"

#include <algorithm>

#include <QDebug>
#include <QVariant>

#include "application_settings.h"

namespace {

void GrowWithHoles(QVector<int>& l, int size)
{
    l.reserve(size);
    while (l.size() < size)
        l.append(-1);
}

} // namespace

void TraceChannelMapper::Clear()
{
    for (QVector<int>& l : m_lists)
        l.clear();
}

// Empties the whole list, so numbering restarts at 0, whereas Remove keeps the length and leaves a
// hole.
void TraceChannelMapper::DeleteChannel(int ch)
{
    if (ValidChannel(ch))
        m_lists[size_t(ch)].clear();
}

void TraceChannelMapper::SetPos(int ch, int pos, int trace)
{
    if (!ValidChannel(ch) || pos < 0)
        return;
    QVector<int>& l = m_lists[size_t(ch)];
    // Position 3 on a list of one entry appends -1 at 1, 2 and 3; the last is then overwritten.
    if (l.size() < pos + 1)
        GrowWithHoles(l, pos + 1);
    l[pos] = trace;
}

int TraceChannelMapper::GetPos(int ch, int pos) const
{
    if (!ValidChannel(ch) || pos < 0 || pos >= m_lists[size_t(ch)].size())
        return -1;
    return m_lists[size_t(ch)][pos];
}

bool TraceChannelMapper::IsDefined(int ch, int pos) const
{
    return GetPos(ch, pos) != -1;
}

// {3,-1,5} gives 1 and {3,5} gives 2. An invalid channel gives 0, which looks like a free
// position, but SetPos ignores that channel.
int TraceChannelMapper::GetNextAvailablePos(int ch) const
{
    if (!ValidChannel(ch))
        return 0;
    const QVector<int>& l = m_lists[size_t(ch)];
    const int hole = l.indexOf(-1);
    return hole >= 0 ? hole : l.size();
}

void TraceChannelMapper::Remove(int trace)
{
    for (QVector<int>& l : m_lists) {
        const int p = l.indexOf(trace);
        if (p >= 0) {
            l[p] = -1;
            return;
        }
    }
}

QVector<int> TraceChannelMapper::GetTracesOnChannel(int ch) const
{
    QVector<int> out;
    if (!ValidChannel(ch))
        return out;
    for (int slot : m_lists[size_t(ch)])
        if (slot != -1)
            out.append(slot);
    return out;
}

// Returns the positions, not the slots in them: {4,-1,7} gives {0,2}, where GetTracesOnChannel
// gives {4,7}.
QVector<int> TraceChannelMapper::GetSCPITracesOnChannel(int ch) const
{
    QVector<int> out;
    if (!ValidChannel(ch))
        return out;
    const QVector<int>& l = m_lists[size_t(ch)];
    for (int p = 0; p < l.size(); ++p)
        if (l[p] != -1)
            out.append(p);
    return out;
}

void TraceChannelMapper::SavePreset(ApplicationSettings& s) const
{
    s.BeginGroup("TraceChannelMapper");
    s.BeginWriteArray("CH", NumChannels);
    for (int ch = 0; ch < NumChannels; ++ch) {
        s.SetArrayIndex(ch);
        const QVector<int>& l = m_lists[size_t(ch)];
        s.BeginWriteArray("TR", l.size());
        for (int p = 0; p < l.size(); ++p) {
            s.SetArrayIndex(p);
            s.Save("Map", l[p]);
        }
        s.EndArray();
    }
    s.EndArray();
    s.EndGroup();
}

void TraceChannelMapper::LoadPreset(ApplicationSettings& s)
{
    s.BeginGroup("TraceChannelMapper");
    // Channels from n upwards keep their current lists, since nothing is cleared first.
    const int n = std::min(s.BeginReadArray("CH"), int(NumChannels));
    for (int ch = 0; ch < n; ++ch) {
        s.SetArrayIndex(ch);
        QVector<int>& l = m_lists[size_t(ch)];
        // Bounds the allocation whatever count the file gives: 1000 becomes 256, and a negative
        // count empties the list.
        const int m = std::clamp(s.BeginReadArray("TR"), 0, int(MaxLoadedPositions));
        // New positions are holes: position 0 is a real slot number.
        if (m < l.size())
            l.resize(m);
        else
            GrowWithHoles(l, m);
        for (int p : s.ElementsPresent(m)) {
            s.SetArrayIndex(p);
            const QVariant v = s.Load("Map");
            if (!v.isValid())
                continue; // absent: the position keeps its value
            bool ok = false;
            const int slot = v.toInt(&ok);
            // A value that is present but not an integer becomes a hole, because toInt would
            // otherwise yield 0, a real slot.
            l[p] = ok ? slot : -1;
        }
        s.EndArray();
    }
    s.EndArray();
    s.EndGroup();
}

void TraceChannelMapper::PrintMapping() const
{
    qDebug().noquote() << "";
    qDebug().noquote() << "Channel Trace Mapping";
    for (int ch = 0; ch < NumChannels; ++ch) {
        const QVector<int>& l = m_lists[size_t(ch)];
        // A list made up only of holes is not empty, so its channel is still printed, with no
        // pairs.
        if (l.isEmpty())
            continue;
        QString text;
        for (int p = 0; p < l.size(); ++p)
            if (l[p] != -1)
                text += QString::asprintf("{%d,%d}, ", p, l[p]);
        qDebug().noquote() << "Channel" << ch << ":" << text;
    }
    qDebug().noquote() << "";
}
