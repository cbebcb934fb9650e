// Typed time text, short and long forms: any bytes must parse or be refused
// without touching the value.
#include "time_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (double current : {0.0, 2.5e-9, -4e-3, 7200.0}) {
        double seconds = current;
        if (!isValidTimeString(text, seconds) && seconds != current)
            std::abort();
        (void)getTimeString(seconds, 3);

        seconds = current;
        if (!isValidLongTimeString(text, seconds) && seconds != current)
            std::abort();
        (void)getLongTimeString(seconds);
    }
    return 0;
}
