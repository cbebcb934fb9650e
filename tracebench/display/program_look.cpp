/*
 * Connects the preferences to the application's look: they drive the font and style sheet through
 * an object handed to them at start, and teardown ends the preferences before the colours.
 */
#include "program_look.h"

#include "color_prefs.h"
#include "preferences.h"
#include "style_manager.h"

#include <QApplication>
#include <QFont>

#include <memory>

namespace {

class StyleLook final : public ProgramLook {
public:
    void SetApplicationFont(int pointSize) override
    {
        QApplication::setFont(QFont(QStringLiteral("Arial"), pointSize));
    }
    void SetMode(int style, bool quiet) override { m_manager.SetMode(style, quiet); }

private:
    // Kept between calls, so variables read for one mode are still there for the next.
    StyleManager m_manager;
};

} // namespace

void InstallProgramLook() { Preferences::Get()->InstallLook(std::make_unique<StyleLook>()); }

void TearDownPreferences()
{
    // The flag is taken while the preferences still exist.
    const bool save = Preferences::DestroyInstance();
    if (save) {
        if (ColorPrefs* colors = ColorPrefs::Existing())
            colors->Save();
    }
    ColorPrefs::DestroyInstance();
}
