#pragma once
// The program's start-up rules: its command line and the language of its
// texts. GUI thread, before the main window exists.

#include <QString>
#include <QStringList>

class QTranslator;

// The one option of the command line; compared exactly.
inline constexpr char cmdLineOptHidden[] = "--hidden";

namespace ProgramEntry {

// The arguments after the program name, once the application object removed
// its own: "--hidden" switches hidden mode on, every other argument queues
// error -8 "Unknown command line parameter", in argument order.
void ApplyArguments(const QStringList& arguments);

// "Preferences/Language" of the preferences file, read directly; "Default"
// when absent.
QString StoredLanguage();

// "Default" becomes the system locale's language (its first two letters);
// any other stored value is used whole.
QString ChooseLanguage(const QString& stored, const QString& systemLocaleName);

// A language code: two or three letters, optionally "_" and two to four
// letters. Anything else would put foreign text into a file path.
bool IsValidLanguage(const QString& language);

// "./translations/vna_<language>.qm", relative to the working folder; empty
// for an invalid language, which loads nothing.
QString TranslationFilePath(const QString& language);

// Loads the language's file into translator; false when there is none. The
// caller installs the translator either way.
bool LoadTranslation(QTranslator& translator, const QString& language);

} // namespace ProgramEntry
