#pragma once
// The display colours: an accent, four plot colours and nine trace colours,
// kept in group "ColorPrefs" of the preferences file. One process-wide
// instance; plain instances on a file can be made as well. GUI thread only.

#include <QColor>
#include <QString>

class ColorPrefs {
public:
    static constexpr int TraceColorCount = 9;

    // Every colour invalid, then the dark defaults, then the file. An empty
    // path means the preferences file.
    explicit ColorPrefs(const QString& iniPath = QString());
    ColorPrefs(const ColorPrefs&) = delete;
    ColorPrefs& operator=(const ColorPrefs&) = delete;

    // The process-wide instance, created on first use.
    static ColorPrefs* Get();
    // The process-wide instance when it exists, else null; never creates it.
    static ColorPrefs* Existing();
    // End of run: destroys the process-wide instance without saving.
    static void DestroyInstance();

    void LoadDefaultsDark();
    void LoadDefaultsLight();

    // Trace colour (index mod 9); colour 0 for a negative index.
    QColor GetTraceColor(int index) const;
    // Sets trace colour (index mod 9); a negative index sets colour 0.
    void SetTraceColor(int index, QColor color);

    void Load();
    void Save() const;

    const QString& FilePath() const { return m_path; }

    QColor accent;
    QColor background;
    QColor activeBackground;
    QColor text;
    QColor graticule;
    QColor trace[TraceColorCount];

private:
    QString m_path;
};
