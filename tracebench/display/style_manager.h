#pragma once
// Builds the application's one style sheet from the compiled-in sheets: a
// mode sheet declares variables in a ":root {...}" block, the base sheet uses
// them as var(--name). The accent variables come from the colour preferences.
// GUI thread only.

#include <QHash>
#include <QString>

class StyleManager {
public:
    // Mode 2 reads the dark sheet, any other mode the light one.
    void SetMode(int mode, bool quiet);
    void IngestStyleVariables(const QString& text);
    // Mode 1 derives light accents, any other mode dark ones.
    void SetAccentColor(int mode);
    void Update(bool quiet);
    QString GenerateStylesheet(const QString& base) const;
    // Unless quiet, a "Loading style.." box is up while the sheet installs.
    void ApplyStylesheet(const QString& sheet, bool quiet);

    // Name (with its leading dashes) to value text. Never cleared: each mode
    // adds names and overwrites values.
    QHash<QString, QString> variables;
};

// Registers the compiled-in style sheets and icons; each program that uses
// them calls this once from main (the resources live in a static library).
void InitStyleResources();
