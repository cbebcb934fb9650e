// Feeds arbitrary text to the emulator's readers: the connection
// description, Touchstone data as one-port and two-port, and the error-model
// text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "connection.h"
#include "receiver_model.h"
#include "touchstone_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A folder that does not exist: no file name given can be opened.
    static const std::string noFolder = "/nonexistent/emu_connection";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    for (int ports : {1, 2}) {
        kvemu::NetworkData d;
        if (kvemu::ParseTouchstone(text, ports, d, error)) {
            for (double f : {-1.0, 0.0, 1e9, 1e12})
                static_cast<void>(d.At(f));
        }
    }
    // File names stay inside that folder.
    if (text.find('/') == std::string::npos) {
        kvemu::Connection c;
        if (kvemu::ParseConnection(text, "10000001", noFolder, c, error))
            static_cast<void>(c.At(5e9));
    }
    kvemu::ErrorModel m;
    if (m.Parse(text, error))
        static_cast<void>(m.At(12e9));
    return 0;
}
