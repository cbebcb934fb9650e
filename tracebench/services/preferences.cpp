/*
 * Holds the preference values in memory between a load from the settings file and a save back to
 * it. Construction fills in defaults and then lets the file override them; destruction saves
 * unless Clear has switched that off. Get and DestroyInstance manage the process-wide object
 * through one mutex and one atomic pointer. The style is remembered even while no look is
 * installed, so InstallLook can apply what was loaded earlier.
 */
#include "preferences.h"

#include "application_settings.h"
#include "vna_lib.h"

#include <mutex>

namespace {

std::mutex instanceMutex;
// Changed only under instanceMutex; the fast path in Get reads it without the lock.
std::atomic<Preferences*> instance{nullptr};

} // namespace

Preferences::Preferences(const QString& iniPath) : m_path(iniPath.isEmpty() ? GetPreferencesIniPath() : iniPath)
{
    // Must run before LoadPreset, which hands the current member values to Load; most of them have
    // no initialiser of their own.
    LoadDefaults();
    LoadPreset();
}

Preferences::~Preferences()
{
    if (m_saveOnClose)
        SavePreset();
}

Preferences* Preferences::Get()
{
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // fully constructed object.
    Preferences* p = instance.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(instanceMutex);
    // Checked again because another thread may have created the instance while this one waited;
    // the mutex already gives the ordering, so relaxed is enough.
    p = instance.load(std::memory_order_relaxed);
    if (!p) {
        p = new Preferences;
        instance.store(p, std::memory_order_release);
    }
    return p;
}

bool Preferences::DestroyInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    // The lock is held through the delete, so a concurrent Get that finds null waits for the save
    // to finish before it builds a new instance. Pointers handed out earlier dangle from here on.
    Preferences* p = instance.exchange(nullptr, std::memory_order_acq_rel);
    if (!p)
        return false;
    // Read before the delete, since the flag goes away with the object.
    const bool save = p->SaveOnClose();
    delete p;
    return save;
}

void Preferences::LoadDefaults()
{
    m_programStyle = KV_STYLE_DARK;
    TraceAntialiasing = true;
    TraceThickness = 1.0;
    GraticuleWidth = 1.0;
    GraticuleDotted = true;
    HighlightActivePlot = true;
    ShowSweepIndicator = true;
    ConfirmPreset = true;
    ShowStdSelectorOneStd = true;
    OnPresetPowerOn = true;
    OnPresetPowerLevel = 0;
    FontSize = 11;
    ControlPanelOrientation = 0;
    ControlPanelsInScreenshotEnabled = false;
    Language = QStringLiteral("Default");
    SCPIEnabled = true;
    SCPIPort = 5026;
    SCPILockoutDialogEnabled = true;
    SCPILogEnabled = false;
    SCPILogMaxEntries = 1000;
    SCPILogMaxMessageLength = 1000;
    SCPILogIsFIFO = true;
    UseFactoryCal = true;
    m_saveOnClose = true;
}

void Preferences::LoadPreset()
{
    {
        // The key names here must stay the same as those in SavePreset, or a saved value is not
        // found again.
        ApplicationSettings s(m_path);
        s.BeginGroup(QStringLiteral("Preferences"));
        // Goes through an int because an enum variable cannot bind to an int reference.
        int style = m_programStyle;
        s.Load(QStringLiteral("ProgramStyle"), style);
        m_programStyle = static_cast<KVStyleSheet>(style);
        s.Load(QStringLiteral("TraceAntialiasing"), TraceAntialiasing);
        s.Load(QStringLiteral("TraceThickness"), TraceThickness);
        s.Load(QStringLiteral("GraticuleWidth"), GraticuleWidth);
        s.Load(QStringLiteral("GraticuleDotted"), GraticuleDotted);
        s.Load(QStringLiteral("HighlightActivePlot"), HighlightActivePlot);
        s.Load(QStringLiteral("ShowSweepIndicator"), ShowSweepIndicator);
        s.Load(QStringLiteral("ConfirmPreset"), ConfirmPreset);
        s.Load(QStringLiteral("ShowStdSelectorOneStd"), ShowStdSelectorOneStd);
        s.Load(QStringLiteral("OnPresetPowerOn"), OnPresetPowerOn);
        s.Load(QStringLiteral("OnPresetPowerLevel"), OnPresetPowerLevel);
        s.Load(QStringLiteral("FontSize"), FontSize);
        s.Load(QStringLiteral("ControlPanelOrientation"), ControlPanelOrientation);
        s.Load(QStringLiteral("ControlPanelsInScreenshotEnabled"), ControlPanelsInScreenshotEnabled);
        s.Load(QStringLiteral("Language"), Language);
        s.Load(QStringLiteral("SCPIPrefs/Enabled"), SCPIEnabled);
        s.Load(QStringLiteral("SCPIPrefs/Port"), SCPIPort);
        s.Load(QStringLiteral("SCPIPrefs/LockoutDialogEnabled"), SCPILockoutDialogEnabled);
        s.Load(QStringLiteral("SCPIPrefs/LogEnabled"), SCPILogEnabled);
        s.Load(QStringLiteral("SCPIPrefs/LogMaxEntries"), SCPILogMaxEntries);
        s.Load(QStringLiteral("SCPIPrefs/LogMaxMessageLength"), SCPILogMaxMessageLength);
        s.Load(QStringLiteral("SCPIPrefs/LogIsFIFO"), SCPILogIsFIFO);
        // A plain bool stands in for the atomic during the load, seeded with the current value.
        bool factory = UseFactoryCal;
        s.Load(QStringLiteral("UseFactoryCal"), factory);
        UseFactoryCal = factory;
        s.EndGroup();
    }
    // Runs after FontSize is loaded, because applying the style uses it. During construction no
    // look exists yet, so this only stores the style; a later reload applies it.
    SetProgramStyle(m_programStyle, true);
}

void Preferences::SavePreset()
{
    ApplicationSettings s(m_path);
    s.BeginGroup(QStringLiteral("Preferences"));
    s.Save(QStringLiteral("ProgramStyle"), static_cast<int>(m_programStyle));
    s.Save(QStringLiteral("TraceAntialiasing"), TraceAntialiasing);
    s.Save(QStringLiteral("TraceThickness"), TraceThickness);
    s.Save(QStringLiteral("GraticuleWidth"), GraticuleWidth);
    s.Save(QStringLiteral("GraticuleDotted"), GraticuleDotted);
    s.Save(QStringLiteral("HighlightActivePlot"), HighlightActivePlot);
    s.Save(QStringLiteral("ShowSweepIndicator"), ShowSweepIndicator);
    s.Save(QStringLiteral("ConfirmPreset"), ConfirmPreset);
    s.Save(QStringLiteral("ShowStdSelectorOneStd"), ShowStdSelectorOneStd);
    s.Save(QStringLiteral("OnPresetPowerOn"), OnPresetPowerOn);
    s.Save(QStringLiteral("OnPresetPowerLevel"), OnPresetPowerLevel);
    s.Save(QStringLiteral("FontSize"), FontSize);
    s.Save(QStringLiteral("ControlPanelOrientation"), ControlPanelOrientation);
    s.Save(QStringLiteral("ControlPanelsInScreenshotEnabled"), ControlPanelsInScreenshotEnabled);
    s.Save(QStringLiteral("Language"), Language);
    s.Save(QStringLiteral("SCPIPrefs/Enabled"), SCPIEnabled);
    s.Save(QStringLiteral("SCPIPrefs/Port"), SCPIPort);
    s.Save(QStringLiteral("SCPIPrefs/LockoutDialogEnabled"), SCPILockoutDialogEnabled);
    s.Save(QStringLiteral("SCPIPrefs/LogEnabled"), SCPILogEnabled);
    s.Save(QStringLiteral("SCPIPrefs/LogMaxEntries"), SCPILogMaxEntries);
    s.Save(QStringLiteral("SCPIPrefs/LogMaxMessageLength"), SCPILogMaxMessageLength);
    s.Save(QStringLiteral("SCPIPrefs/LogIsFIFO"), SCPILogIsFIFO);
    s.Save(QStringLiteral("UseFactoryCal"), UseFactoryCal.load());
    s.EndGroup();
}

void Preferences::Clear()
{
    {
        ApplicationSettings s(m_path);
        s.Clear();
    }
    // Otherwise the destructor would write the values still in memory back into the emptied file.
    // Only LoadDefaults sets the flag again, and that runs just in the constructor.
    m_saveOnClose = false;
}

void Preferences::SetProgramStyle(KVStyleSheet style, bool quiet)
{
    // The font is set on both sides of SetMode, so FontSize is in force at the end whatever the
    // mode change does to the font. GetProgramStyle still returns the old style while SetMode
    // runs.
    if (m_look) {
        m_look->SetApplicationFont(FontSize);
        m_look->SetMode(style, quiet);
    }
    m_programStyle = style;
    if (m_look)
        m_look->SetApplicationFont(FontSize);
}

void Preferences::InstallLook(std::unique_ptr<ProgramLook> newLook)
{
    // Destroys any look installed before.
    m_look = std::move(newLook);
    SetProgramStyle(m_programStyle, true);
}
