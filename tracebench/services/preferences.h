#pragma once
// The operator's program-wide preferences, kept in group "Preferences" of the
// preferences file. One process-wide instance; further plain instances can be
// made on a file (they load on construction and save on destruction like the
// process-wide one).

#include <QString>

#include <atomic>
#include <memory>

// The program style.
enum KVStyleSheet : int {
    KV_STYLE_LIGHT = 1,
    KV_STYLE_DARK = 2,
};

// The font-and-style step of applying a program style. The preferences own
// it, but it needs the GUI: the GUI installs an implementation at start-up.
class ProgramLook {
public:
    virtual ~ProgramLook() = default;
    virtual void SetApplicationFont(int pointSize) = 0;
    virtual void SetMode(int style, bool quiet) = 0;
};

class Preferences {
public:
    // Defaults, then the file. An empty path means the preferences file.
    explicit Preferences(const QString& iniPath = QString());
    // Saves when the save-on-close flag is set.
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The process-wide instance, created on first use from any thread.
    static Preferences* Get();
    // End of run: destroys the process-wide instance (which saves when its
    // flag is set) and returns that flag, so the caller can decide about
    // the colours after the preferences are gone. False when none existed.
    static bool DestroyInstance();

    void LoadPreset();
    void SavePreset();
    // Removes every key of the file (every group) and turns saving at exit
    // off; the values in memory stay.
    void Clear();
    bool SaveOnClose() const { return m_saveOnClose; }

    void SetProgramStyle(KVStyleSheet style, bool quiet);
    KVStyleSheet GetProgramStyle() const { return m_programStyle; }

    // Takes the look over and applies the stored style through it quietly.
    // GUI thread, after the application object exists.
    void InstallLook(std::unique_ptr<ProgramLook> look);

    const QString& FilePath() const { return m_path; }

    bool TraceAntialiasing;
    double TraceThickness;
    double GraticuleWidth;
    bool GraticuleDotted;
    bool HighlightActivePlot;
    bool ShowSweepIndicator;
    bool ConfirmPreset;
    bool ShowStdSelectorOneStd;
    bool OnPresetPowerOn;
    int OnPresetPowerLevel; // a VNAPowerConfig value
    int FontSize;
    int ControlPanelOrientation;
    bool ControlPanelsInScreenshotEnabled;
    QString Language;
    bool SCPIEnabled;
    int SCPIPort;
    bool SCPILockoutDialogEnabled;
    bool SCPILogEnabled;
    int SCPILogMaxEntries;
    int SCPILogMaxMessageLength;
    bool SCPILogIsFIFO;
    // Read by the measurement thread while remote control may write it.
    std::atomic<bool> UseFactoryCal;

private:
    void LoadDefaults();

    QString m_path;
    KVStyleSheet m_programStyle;
    bool m_saveOnClose = true;
    std::unique_ptr<ProgramLook> m_look;
};
