/*
 * Stores a calibration kit and answers questions about its standards. A kit has two linked parts:
 * the list of standards, and for each class a list of standard IDs whose order is the priority,
 * first entry highest. The class lists hold IDs, not copies, so lookups go from class to ID to
 * standard, and removing a standard must also clear its ID from the lists. Save and Load go
 * through the helpers at the top, whose keys must agree with each other.
 */
#include "vna_calkit.h"

#include <QtGlobal>

#include <complex>

#include "application_settings.h"
#include "settings_scope.h"

namespace {

// Indexed by CalClass and also used as the settings keys of the class lists. Reordering them would
// file lists under the wrong class, and renaming one would stop existing files from being read.
const char* const kClassListNames[CalClassCount] = {"Open", "Short", "Load", "Thru"};

bool ValidClass(CalClass c)
{
    // The unsigned comparison covers both ends: -1 becomes a huge number and fails just as 4 does.
    return static_cast<unsigned>(c) < static_cast<unsigned>(CalClassCount);
}

// Writes at the settings' current position, so the caller must have selected the array element
// first. Data keys appear only for data-based standards, and the S21, S12 and S22 keys only if
// more than reflection was measured.
void SaveStandard(ApplicationSettings& s, const CalKitStandardInfo& std)
{
    s.Save("ID", std.ID);
    s.Save("Type", static_cast<int>(std.Type));
    s.Save("Description", std.Description);
    s.Save("Gender", static_cast<int>(std.Gender));
    s.Save("UCalPort", std.UCalPort);
    s.Save("FMin", std.FMin);
    s.Save("FMax", std.FMax);
    s.Save("Delay", std.Delay);
    s.Save("Loss", std.Loss);
    s.Save("Z0", std.Z0);
    s.Save("C0", std.C0);
    s.Save("C1", std.C1);
    s.Save("C2", std.C2);
    s.Save("C3", std.C3);
    s.Save("L0", std.L0);
    s.Save("L1", std.L1);
    s.Save("L2", std.L2);
    s.Save("L3", std.L3);
    if (std.IsDataBased()) {
        s.Save("DataFileName", std.DataFileName);
        s.Save("DataFreqs", std.DataFreqs);
        s.Save("DataReflectOnly", std.DataReflectOnly);
        s.Save("DataS11", std.data.S11);
        if (!std.DataReflectOnly) {
            s.Save("DataS21", std.data.S21);
            s.Save("DataS12", std.data.S12);
            s.Save("DataS22", std.data.S22);
        }
    }
}

void LoadStandard(ApplicationSettings& s, CalKitStandardInfo& std)
{
    // The enumerations are read through ints that start from the defaults, then cast back, so a
    // number without an enumerator is kept as it is.
    int type = std.Type;
    int gender = std.Gender;
    s.Load("ID", std.ID);
    s.Load("Type", type);
    s.Load("Description", std.Description);
    s.Load("Gender", gender);
    std.Type = static_cast<VNAStandard>(type);
    std.Gender = static_cast<VNAGender>(gender);
    s.Load("UCalPort", std.UCalPort);
    s.Load("FMin", std.FMin);
    s.Load("FMax", std.FMax);
    s.Load("Delay", std.Delay);
    s.Load("Loss", std.Loss);
    s.Load("Z0", std.Z0);
    s.Load("C0", std.C0);
    s.Load("C1", std.C1);
    s.Load("C2", std.C2);
    s.Load("C3", std.C3);
    s.Load("L0", std.L0);
    s.Load("L1", std.L1);
    s.Load("L2", std.L2);
    s.Load("L3", std.L3);
    if (!std.IsDataBased())
        return;
    s.Load("DataFileName", std.DataFileName);
    s.Load("DataFreqs", std.DataFreqs);
    s.Load("DataReflectOnly", std.DataReflectOnly);
    s.Load("DataS11", std.data.S11);
    if (std.DataReflectOnly) {
        // No transmission data was stored, so the other three parameters are given S11's length.
        // With 201 points in S11 each of them gets 201 elements, and the four vectors can be
        // indexed together.
        const int n = std.data.S11.size();
        std.data.S21 = CplxVector(n);
        std.data.S12 = CplxVector(n);
        std.data.S22 = CplxVector(n);
    } else {
        s.Load("DataS21", std.data.S21);
        s.Load("DataS12", std.data.S12);
        s.Load("DataS22", std.data.S22);
    }
}

// A class list, read no further than the kit's bound.
void LoadClassList(ApplicationSettings& s, const QString& name, QList<int>& list)
{
    s.LoadList(name, list);
    // The front of the list has the highest priority, so the cut drops the lowest-ranked IDs.
    if (list.size() > VNACalKit::MaxClassListSize)
        list.erase(list.begin() + VNACalKit::MaxClassListSize, list.end());
}

// Reads the kit section over kit; false for another version.
bool ReadKitSection(ApplicationSettings& settings, VNACalKit& kit)
{
    SettingsGroupScope inKit(settings, "CalKit");
    int version = 1;
    settings.Load("Version", version);
    // Tested before anything is written to kit. A section without the key counts as version 1.
    if (version != 1)
        return false;

    int connector = kit.Connector;
    settings.Load("Description", kit.Description);
    settings.Load("Connector", connector);
    kit.Connector = static_cast<VNAConnector>(connector);
    settings.Load("IsUCal", kit.IsUCal);
    settings.Load("IsFactoryUCal", kit.IsFactoryUCal);

    {
        SettingsArrayReadScope array(settings, "Standards");
        // The count comes from the file, so it is limited before reserve() uses it; a negative one
        // becomes 0.
        const int count = qBound(0, array.Size(), VNACalKit::MaxStandards);
        QList<CalKitStandardInfo> read;
        read.reserve(count);
        for (int i = 0; i < count; ++i) {
            settings.SetArrayIndex(i);
            CalKitStandardInfo std;
            LoadStandard(settings, std);
            read.append(std);
        }
        // Replaces the whole list, so standards the kit held before do not mix with those read.
        kit.standards = read;
    }

    // These two groups nest inside CalKit, in the same order as Save opens them. The IDs read are
    // not checked against the standards; GetStandardsWithClass skips those that match none.
    SettingsGroupScope inClasses(settings, "KitClasses");
    SettingsGroupScope inSOLT(settings, "SOLT");
    for (int c = 0; c < CalClassCount; ++c)
        LoadClassList(settings, kClassListNames[c], kit.classes[c]);
    return true;
}

} // namespace

QString CalKitStandardInfo::GetShortListString() const
{
    return QString::number(ID) + QStringLiteral(" - ") + Description;
}

QString CalKitStandardInfo::GetLongListString() const
{
    const QString sep = QStringLiteral(" - ");
    // The thru's text leaves out the gender, which the other types show as M or F.
    if (Type == VNAStandardThru)
        return QString::number(ID) + sep + VNAStandardToString(VNAStandardThru) + sep + Description;
    return QString::number(ID) + sep + VNAStandardToString(Type) + sep + VNAGenderToShortString(Gender) + sep
           + Description;
}

VNACalKit::VNACalKit()
    : Description(tr("Enter description here"))
{
}

QString VNACalKit::GetDisplayName() const
{
    const QString sep = QStringLiteral(" - ");
    return name + sep + VNAConnectorToString(Connector) + sep + Description;
}

// Writes group "CalKit" below the settings' current group, which lets a calibration record embed a
// kit. The name is not part of the section; whoever stores the kit has to keep it.
void VNACalKit::Save(ApplicationSettings& settings) const
{
    settings.BeginGroup("CalKit");
    settings.Save("Version", 1);
    settings.Save("Description", Description);
    settings.Save("Connector", static_cast<int>(Connector));
    settings.Save("IsUCal", IsUCal);
    settings.Save("IsFactoryUCal", IsFactoryUCal);

    settings.BeginWriteArray("Standards", standards.size());
    for (int i = 0; i < standards.size(); ++i) {
        settings.SetArrayIndex(i);
        SaveStandard(settings, standards[i]);
    }
    settings.EndArray();

    settings.BeginGroup("KitClasses");
    settings.BeginGroup("SOLT");
    for (int c = 0; c < CalClassCount; ++c)
        settings.SaveList(kClassListNames[c], classes[c]);
    // Closes SOLT, KitClasses and CalKit, so the caller's group is current again.
    settings.EndGroup();
    settings.EndGroup();
    settings.EndGroup();
}

bool VNACalKit::Load(ApplicationSettings& settings)
{
    // Read into a copy, so that a refused or unreadable section changes nothing.
    VNACalKit read = *this;
    if (!ReadKitSection(settings, read))
        return false;
    // What the settings could not parse has read as absent.
    if (settings.Status() == QSettings::FormatError)
        return false;
    *this = read;
    return true;
}

bool VNACalKit::CanPerformSOL() const
{
    // Judged by the class lists alone: a listed ID counts even if no standard carries it.
    return !classes[CalClassOpen].isEmpty() && !classes[CalClassShort].isEmpty()
           && !classes[CalClassLoad].isEmpty();
}

bool VNACalKit::CanPerformSOLT() const
{
    return CanPerformSOL() && !classes[CalClassThru].isEmpty();
}

bool VNACalKit::CanPerform(VNACalType type) const
{
    // No default label: a type read from a file may have no enumerator, and such a value falls
    // through to false.
    switch (type) {
    case VNACalTypeSOLT:
        return CanPerformSOLT();
    case VNACalTypeSOL:
    case VNACalTypeSOLR:  // the unknown thru needs no thru standard
        return CanPerformSOL();
    }
    return false;
}

int VNACalKit::GetNextID() const
{
    // Finds the lowest free ID from 1 to 999: with 1, 2 and 4 taken it gives 3. It reserves
    // nothing, so a second call before the standard is added returns the same number. -1 means all
    // are taken.
    for (int id = 1; id < 1000; ++id) {
        if (IsIDAvailable(id))
            return id;
    }
    return -1;
}

bool VNACalKit::IsIDAvailable(int id) const
{
    for (const CalKitStandardInfo& s : standards) {
        if (s.ID == id)
            return false;
    }
    return true;
}

CalKitStandardInfo VNACalKit::GetStandard(int id, bool& ok) const
{
    // Returns a copy of the first match, so changing it does not alter the kit. Without a match
    // the result is a default standard and ok is false.
    for (const CalKitStandardInfo& s : standards) {
        if (s.ID == id) {
            ok = true;
            return s;
        }
    }
    ok = false;
    return CalKitStandardInfo();
}

QList<CalKitStandardInfo> VNACalKit::GetStandards(VNAStandard t) const
{
    QList<CalKitStandardInfo> out;
    for (const CalKitStandardInfo& s : standards) {
        if (s.Type == t)
            out.append(s);
    }
    return out;
}

QList<int> VNACalKit::GetStandardIDsWithClass(CalClass c) const
{
    return ValidClass(c) ? classes[c] : QList<int>();
}

QList<CalKitStandardInfo> VNACalKit::GetStandardsWithClass(CalClass c) const
{
    QList<CalKitStandardInfo> out;
    if (!ValidClass(c))
        return out;
    // The result follows the class list, so it is in order of priority, not in the order of
    // standards.
    for (int id : classes[c]) {
        bool ok = false;
        const CalKitStandardInfo s = GetStandard(id, ok);
        if (ok)
            out.append(s);
    }
    return out;
}

QList<int> VNACalKit::GetStandardsNotInClass(CalClass c) const
{
    QList<int> out;
    for (const CalKitStandardInfo& s : standards) {
        // For an invalid class nothing counts as a member, so the IDs of all standards are
        // returned. With standards 1, 2, 3 and a class holding 2, the result is 1, 3.
        if (!ValidClass(c) || !classes[c].contains(s.ID))
            out.append(s.ID);
    }
    return out;
}

CalClass VNACalKit::GetClassOfStandard(int id, bool& ok) const
{
    // An ID may be in several classes; the first in the order open, short, load, thru is reported.
    for (int c = 0; c < CalClassCount; ++c) {
        if (classes[c].contains(id)) {
            ok = true;
            return static_cast<CalClass>(c);
        }
    }
    ok = false;
    // Open is also a real answer, so only ok tells the two cases apart.
    return CalClassOpen;
}

void VNACalKit::PutStandardInClass(int id, CalClass c)
{
    // A new ID goes to the end, the lowest priority, and one already listed keeps its place. Other
    // classes are left alone, so this does not move a standard between classes.
    if (ValidClass(c) && !classes[c].contains(id))
        classes[c].append(id);
}

void VNACalKit::RemoveStandardFromClass(int id, CalClass c)
{
    if (ValidClass(c))
        classes[c].removeAll(id);
}

void VNACalKit::IncreaseStdPriority(int id, CalClass c)
{
    if (!ValidClass(c))
        return;
    const int i = classes[c].indexOf(id);
    // Moves one place to the front: 9 in [4, 7, 9] gives [4, 9, 7]. The test i > 0 rules out both
    // an absent ID (-1) and one already first.
    if (i > 0)
        classes[c].swapItemsAt(i, i - 1);
}

void VNACalKit::DecreaseStdPriority(int id, CalClass c)
{
    if (!ValidClass(c))
        return;
    const int i = classes[c].indexOf(id);
    // The lower bound is needed here, since -1 for an absent ID would pass the upper test and swap
    // outside the list.
    if (i >= 0 && i < classes[c].size() - 1)
        classes[c].swapItemsAt(i, i + 1);
}

void VNACalKit::RemoveStdAtIndex(int i)
{
    if (i < 0 || i >= standards.size())
        return;
    // i is a position in standards, not an ID. The ID is taken before the removal, because
    // afterwards that position holds another standard or none.
    const int id = standards[i].ID;
    for (QList<int>& list : classes)
        list.removeAll(id);
    standards.removeAt(i);
}

bool VNACalKit::HadStdsForGender(VNAGender g) const
{
    bool haveShort = false;
    bool haveOpen = false;
    bool haveLoad = false;
    for (const CalKitStandardInfo& s : standards) {
        // All three kinds must be present in the gender asked for; a male short and a female open
        // do not add up. Either kind of load will do, but data-based standards of type
        // VNAStandardData do not count.
        if (s.Gender != g)
            continue;
        haveShort = haveShort || s.Type == VNAStandardShort;
        haveOpen = haveOpen || s.Type == VNAStandardOpen;
        haveLoad = haveLoad || s.Type == VNAStandardLoad || s.Type == VNAStandardSlidingLoad;
    }
    return haveShort && haveOpen && haveLoad;
}
