#pragma once
// Blank trimming for the emulator's text readers (configuration, connection
// and error-model files, source lists).
#include <string>

namespace kvemu {

// s without its leading and trailing spaces, tabs, CRs and LFs.
inline std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace kvemu
