#pragma once
// Save and Load of a settings record walk one list of keys: a function
// template names each key with its field and calls a visitor, which is a
// SettingsWriter when saving and a SettingsReader when loading. A field with
// its own Save(settings, group) and Load(settings, group) is stored as that
// group.

#include <QString>

#include <type_traits>
#include <utility>

#include "application_settings.h"

namespace settings_fields {

template <typename T, typename = void>
struct IsGroup : std::false_type {};

template <typename T>
struct IsGroup<T, std::void_t<decltype(std::declval<const T&>().Save(std::declval<ApplicationSettings&>(),
                                                                     std::declval<const QString&>()))>>
    : std::true_type {};

} // namespace settings_fields

class SettingsWriter {
public:
    explicit SettingsWriter(ApplicationSettings& settings) : m_settings(settings) {}

    template <typename T>
    void operator()(const char* key, const T& value) const
    {
        if constexpr (settings_fields::IsGroup<T>::value)
            value.Save(m_settings, QString::fromLatin1(key));
        else
            m_settings.Save(QString::fromLatin1(key), value);
    }

private:
    ApplicationSettings& m_settings;
};

class SettingsReader {
public:
    explicit SettingsReader(ApplicationSettings& settings) : m_settings(settings) {}

    // An absent key leaves the field as it is.
    template <typename T>
    void operator()(const char* key, T& value) const
    {
        if constexpr (settings_fields::IsGroup<T>::value)
            value.Load(m_settings, QString::fromLatin1(key));
        else
            m_settings.Load(QString::fromLatin1(key), value);
    }

private:
    ApplicationSettings& m_settings;
};

// Saves, inside group, the keys walk(record, visitor) names.
template <typename Record, typename Walk>
void SaveGroup(ApplicationSettings& settings, const QString& group, const Record& record, Walk walk)
{
    settings.BeginGroup(group);
    walk(record, SettingsWriter(settings));
    settings.EndGroup();
}

// Loads, from inside group, the keys walk(record, visitor) names.
template <typename Record, typename Walk>
void LoadGroup(ApplicationSettings& settings, const QString& group, Record& record, Walk walk)
{
    settings.BeginGroup(group);
    walk(record, SettingsReader(settings));
    settings.EndGroup();
}
