#pragma once
// The input of the fuzz programs whose readers take a file path.
#include <cstddef>
#include <cstdint>

#include <QString>

namespace fuzzinput {

// Writes data over one temporary file kept for the whole run and returns its
// path; aborts when the bytes cannot be written.
QString ScratchFile(const uint8_t* data, size_t size);

} // namespace fuzzinput
