#pragma once
// The input of the fuzz programs whose readers take an INI file through the
// settings store.
#include <cstddef>
#include <cstdint>

#include <QString>

namespace fuzzinput {

// Writes data to a new file named <n><suffix> in a scratch folder that is
// also HOME (the stimulus reads the preferences from there: the user's own
// stay out of it) and returns its path; empty when it cannot be written.
// A new name each time, as the settings layer caches files by path and time.
QString SettingsFile(const uint8_t* data, size_t size, const char* suffix);

// The path of a file named input<suffix> in the same scratch folder, never
// written: a store opened on it with the input's bytes reads them as the
// file's (no file is written and read again for each input).
QString SettingsPath(const char* suffix);

} // namespace fuzzinput
