/*
 * Keeps a list of frequency bands, each tied to a standard's ID and a priority, and answers which
 * standard applies at a given frequency. AddStd does the ranking: the latest standard gets
 * priority 0 and those it overtakes age by one. GetID chooses by priority, whereas IsFullyMapped
 * walks the list in order and so depends on it being sorted by StartFreq. Save and Load carry the
 * list through the settings in list order.
 */
#include "vna_cal_std_mapper.h"

#include <QVariant>
#include <QtGlobal>

#include "application_settings.h"
#include "settings_scope.h"
#include "vna_calkit.h"

void VNACalStdMapper::AddStd(int id, double start, double stop)
{
    if (entries.isEmpty()) {
        entries.append(Entry{id, 0, start, stop});
        return;
    }

    // A known standard comes to the front but keeps the range it was given first.
    int old = NoPriority;
    bool known = false;
    for (Entry& e : entries) {
        if (e.Std == id) {
            old = e.Priority;
            e.Priority = 0;
            known = true;
        }
    }
    // A new entry goes before the first one that starts at or above start, which keeps StartFreq
    // ascending. old is still NoPriority here, so the entries already listed all count as ahead of
    // it.
    if (!known) {
        int pos = 0;
        while (pos < entries.size() && entries[pos].StartFreq < start)
            ++pos;
        entries.insert(pos, Entry{id, 0, start, stop});
    }

    // Only the entries that were ahead of it move down one.
    for (Entry& e : entries) {
        // With priorities A=0, B=1, C=2, adding B again gives B=0 and A=1 and leaves C=2, so ranks
        // stay distinct.
        if (e.Std != id && e.Priority < old)
            ++e.Priority;
    }
}

void VNACalStdMapper::AddStd(const CalKitStandardInfo& std)
{
    AddStd(std.ID, std.FMin, std.FMax);
}

int VNACalStdMapper::GetID(double f) const
{
    int best = NoPriority;
    int id = -1;
    for (const Entry& e : entries) {
        // Both band edges count as inside. Where bands overlap the lowest Priority wins, and on a
        // tie the entry earlier in the list.
        if (e.StartFreq <= f && f <= e.StopFreq && e.Priority < best) {
            id = e.Std;
            best = e.Priority;
        }
    }
    return id;
}

bool VNACalStdMapper::IsFullyMapped(double start, double stop) const
{
    if (entries.isEmpty())
        return false;
    const double low = entries.first().StartFreq;
    double reach = entries.first().StopFreq;
    // Bands 0-3 and 3-6 give a reach of 6; bands 0-3 and 4-6 stop at 3, because an entry starting
    // beyond reach leaves a gap.
    for (int i = 1; i < entries.size(); ++i) {
        if (reach >= entries[i].StartFreq)
            reach = qMax(reach, entries[i].StopFreq);
    }
    return start >= low && stop <= reach;
}

void VNACalStdMapper::Save(const QString& group, ApplicationSettings& settings) const
{
    settings.BeginGroup(group);
    settings.BeginWriteArray("Mapping", entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        settings.SetArrayIndex(i);
        settings.Save("Std", entries[i].Std);
        settings.Save("Priority", entries[i].Priority);
        settings.Save("StartFreq", entries[i].StartFreq);
        settings.Save("StopFreq", entries[i].StopFreq);
    }
    settings.EndArray();
    settings.EndGroup();
}

bool VNACalStdMapper::Load(const QString& group, ApplicationSettings& settings)
{
    // Cleared before reading, so a failed load leaves an empty list, not the previous one.
    entries.clear();
    QList<Entry> read;
    {
        SettingsGroupScope inGroup(settings, group);
        SettingsArrayReadScope mapping(settings, "Mapping");
        const int size = qBound(0, mapping.Size(), MaxEntries);
        for (int i = 0; i < size; ++i) {
            settings.SetArrayIndex(i);
            // An element without all four keys has no defined meaning: skip it.
            if (!settings.Load("Std").isValid() || !settings.Load("Priority").isValid()
                || !settings.Load("StartFreq").isValid() || !settings.Load("StopFreq").isValid())
                continue;
            Entry e;
            settings.Load("Std", e.Std);
            settings.Load("Priority", e.Priority);
            settings.Load("StartFreq", e.StartFreq);
            settings.Load("StopFreq", e.StopFreq);
            read.append(e);
        }
    }
    // What the settings could not parse has read as absent.
    if (settings.Status() == QSettings::FormatError)
        return false;
    entries = read;
    return !entries.isEmpty();
}
