#pragma once
// Group and array scopes for the calibration readers: every group and array
// a reader opens is closed again on each of its return paths.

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
        , count(settings.BeginReadArrayPresent(name))
    {
    }
    ~SettingsArrayReadScope() { s.EndArray(); }
    SettingsArrayReadScope(const SettingsArrayReadScope&) = delete;
    SettingsArrayReadScope& operator=(const SettingsArrayReadScope&) = delete;

    // The stored size, bounded by the elements present.
    int Size() const { return count; }

private:
    ApplicationSettings& s;
    int count;
};
