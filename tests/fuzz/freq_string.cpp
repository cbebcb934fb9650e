// Typed frequency text: any bytes must parse or be refused without touching
// the value.
#include "frequency.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (double current : {0.0, 1.5e9, -3e3}) {
        Frequency f(current);
        if (!Frequency::IsValidFreqString(text, f) && f.GetHz() != current)
            std::abort();
        (void)f.GetFreqString();
        (void)getShortFrequencyString(f.GetHz());
    }
    return 0;
}
