#pragma once
// Group and array scopes for the calibration readers: every group and array
// a reader opens is closed again on each of its return paths.

#include <QString>

#include "application_settings.h"

class SettingsGroupScope {
public:
    SettingsGroupScope(ApplicationSettings& settings, const QString& name)
        : m_settings(settings)
    {
        m_settings.BeginGroup(name);
    }
    ~SettingsGroupScope() { m_settings.EndGroup(); }
    SettingsGroupScope(const SettingsGroupScope&) = delete;
    SettingsGroupScope& operator=(const SettingsGroupScope&) = delete;

private:
    ApplicationSettings& m_settings;
};

class SettingsArrayReadScope {
public:
    SettingsArrayReadScope(ApplicationSettings& settings, const QString& name)
        : m_settings(settings)
        , m_count(settings.BeginReadArrayPresent(name))
    {
    }
    ~SettingsArrayReadScope() { m_settings.EndArray(); }
    SettingsArrayReadScope(const SettingsArrayReadScope&) = delete;
    SettingsArrayReadScope& operator=(const SettingsArrayReadScope&) = delete;

    // The stored size, bounded by the elements present.
    int Size() const { return m_count; }

private:
    ApplicationSettings& m_settings;
    int m_count;
};
