#pragma once
// Save and Load of a settings record walk one list of keys: a function
// template names each key with its field and calls a visitor, which is a
// SettingsWriter when saving and a SettingsReader when loading. A field with
// its own Save(settings, group) and Load(settings, group) is stored as that
// group.

#include <QLatin1String>
#include <QString>

#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "application_settings.h"

namespace settings_fields {

template <typename T, typename = void>
struct IsGroup : std::false_type {};

template <typename T>
struct IsGroup<T, std::void_t<decltype(std::declval<const T&>().Save(std::declval<ApplicationSettings&>(),
                                                                     std::declval<const QString&>()))>>
    : std::true_type {};

// The key as text, made once per key and thread: a file's records are read
// key by key, near a thousand keys for an instrument state.
inline const QString& KeyName(const char* key)
{
    // Keys are string literals, so the address finds the text without
    // copying and hashing the key; the text is compared, so a key met at a
    // reused address still gets its own.
    thread_local std::unordered_map<const char*, const QString*> byAddress;
    thread_local std::unordered_map<std::string, QString> names;
    const auto hit = byAddress.find(key);
    if (hit != byAddress.end() && *hit->second == QLatin1String(key))
        return *hit->second;
    std::string text(key);
    auto it = names.find(text);
    if (it == names.end())
        it = names.emplace(std::move(text), QString::fromLatin1(key)).first;
    if (byAddress.size() >= 4096)
        byAddress.clear();  // keys from changing buffers would add without end
    byAddress[key] = &it->second;
    return it->second;
}

} // namespace settings_fields

// Stores (kWrite) or reads each field it is shown. Reading leaves a field
// whose key is absent as it is.
template <bool kWrite>
class SettingsFieldVisitor {
public:
    explicit SettingsFieldVisitor(ApplicationSettings& settings) : m_settings(settings) {}

    // T is const when writing.
    template <typename T>
    void operator()(const char* key, T& value) const
    {
        const QString& name = settings_fields::KeyName(key);
        if constexpr (settings_fields::IsGroup<std::remove_const_t<T>>::value) {
            if constexpr (kWrite)
                value.Save(m_settings, name);
            else
                value.Load(m_settings, name);
        } else if constexpr (kWrite) {
            m_settings.Save(name, value);
        } else {
            m_settings.Load(name, value);
        }
    }

private:
    ApplicationSettings& m_settings;
};

using SettingsWriter = SettingsFieldVisitor<true>;
using SettingsReader = SettingsFieldVisitor<false>;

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
