#pragma once
// Where the program keeps its files, checks on file names, the remembered
// folders of the file choosers, and a few system helpers. Folder paths end
// with "/". Callable from any thread; the choosers themselves are in
// vna_lib_gui.h.

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <complex>
#include <thread>

// The user's documents location + "/Kelvane/vna/", created level by level.
QString GetMyDocumentsPath();
// "<home>/.kel_vane/", created when missing; empty when there is no home.
QString GetProgramDataPath();
QString GetPreferencesIniPath();
// Not created here; empty when there is no home.
QString GetFactoryCalFolder();
// "kv7100_%8d.vnacal" in the cache folder (blank-padded serial); empty when
// there is no home.
QString GetFactoryCalFileName(int serialNumber);
// The file URL of the "../manuals/" folder beside the program, ending in "/".
QString GetManualsDir();

// Base name (no folder, nothing from the first "."), at most 20 characters.
QString GetFileNameFromPathClipped(const QString& path);
// Letters and digits of any script, white space, "_", "-", "(", ")"; no
// white space at either end. An empty name is valid.
bool IsValidFileName(const QString& name);
bool IsS1PFile(const QString& path);
bool IsS2PFile(const QString& path);

// Remembered folders: top-level keys of the preferences file, read and
// written through a fresh store on each call.
QString GetDefaultUserDirectory(const QString& key);
void SetDefaultUserDirectory(const QString& key, const QString& folder);
// Stores the folder only when it exists.
void SetUserDirectory(const QString& folder, const QString& key);

void SystemSleep(int ms);
// Threads keep the system's names; these only accept a description.
void SetThreadName(const char* name);
void SetThreadName(unsigned int threadId, const char* name);
void SetThreadName(std::thread& thread, const char* name);

qint64 GetMsSinceEpoch();
// "%dd %dh" from one day on, else "%dh %dm"; empty for a negative span.
QString GetTimeSpanString(long ms);

// One "re, im" line per value. The file is replaced whole or left as it
// was; failures are not reported.
void SaveComplexArray(const QString& path, const QVector<std::complex<double>>& values);
