#pragma once
// Group and array scopes for the calibration readers.
//
// Qt's settings parse a whole INI section on its first read, and a crafted
// "@Variant(...)" or "@DateTime(...)" value in it (a list claiming a huge
// count) makes every read of that section throw std::bad_alloc. The readers
// catch that and report a failed read; these scopes make sure that, by then,
// every group and array they opened is closed again.

#include <QString>

#include "application_settings.h"

class SettingsGroupScope {
public:
    SettingsGroupScope(ApplicationSettings& settings, const QString& name)
        : s(settings)
    {
        s.BeginGroup(name);
    }
    ~SettingsGroupScope() { s.EndGroup(); }
    SettingsGroupScope(const SettingsGroupScope&) = delete;
    SettingsGroupScope& operator=(const SettingsGroupScope&) = delete;

private:
    ApplicationSettings& s;
};

class SettingsArrayReadScope {
public:
    SettingsArrayReadScope(ApplicationSettings& settings, const QString& name)
        : s(settings)
    {
        const QString outer = s.settings.group();
        try {
            count = s.BeginReadArray(name);
        } catch (...) {
            // The array is entered before its size is read.
            if (s.settings.group() != outer)
                s.EndArray();
            throw;
        }
    }
    ~SettingsArrayReadScope() { s.EndArray(); }
    SettingsArrayReadScope(const SettingsArrayReadScope&) = delete;
    SettingsArrayReadScope& operator=(const SettingsArrayReadScope&) = delete;

    // The stored size, as the file claims it.
    int Size() const { return count; }

private:
    ApplicationSettings& s;
    int count = 0;
};
