/*
 * Turns the command line into program state and finds the translation file for the start-up
 * language. The language path runs from StoredLanguage() through ChooseLanguage() to
 * LoadTranslation(), which checks the code's form before it becomes part of a file name.
 */
#include "program_entry.h"

#include <QRegularExpression>
#include <QTranslator>

#include "application_settings.h"
#include "error_queue.h"
#include "hidden.h"
#include "vna_lib.h"

namespace ProgramEntry {

void ApplyArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String(cmdLineOptHidden))
            Hidden::Set(true);
        else
            SysErr::AddSystemError(ERR_COMMAND_LINE, QStringLiteral("Unknown command line parameter"));
    }
}

QString StoredLanguage()
{
    // Preset so that a missing preferences path still yields a usable answer.
    QString language = QStringLiteral("Default");
    const QString path = GetPreferencesIniPath();
    if (path.isEmpty())
        return language;
    ApplicationSettings settings(path);
    settings.Load(QStringLiteral("Preferences/Language"), language);
    return language;
}

QString ChooseLanguage(const QString& stored, const QString& systemLocaleName)
{
    // A locale of "de_DE" gives "de", while a stored "zh" is returned unchanged.
    if (stored == QLatin1String("Default"))
        return systemLocaleName.left(2);
    return stored;
}

bool IsValidLanguage(const QString& language)
{
    // Anchored at both ends, and \z also refuses a trailing newline, which $ would let through.
    // "pt_BR" matches; "e" and "../en" do not.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z]{2,3}(_[A-Za-z]{2,4})?\\z"));
    return pattern.match(language).hasMatch();
}

QString TranslationFilePath(const QString& language)
{
    if (!IsValidLanguage(language))
        return QString();
    return QStringLiteral("./translations/vna_") + language + QStringLiteral(".qm");
}

bool LoadTranslation(QTranslator& translator, const QString& language)
{
    const QString path = TranslationFilePath(language);
    // Empty (not null) delimiters and suffix: Qt would otherwise also try
    // the name cut at "_" and with ".qm" appended.
    return !path.isEmpty() && translator.load(path, QString(), QLatin1String(""), QLatin1String(""));
}

} // namespace ProgramEntry
