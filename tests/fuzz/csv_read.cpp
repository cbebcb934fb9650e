// Table files come from anywhere: any bytes must read without a crash, and
// every row must hold at least one cell.
#include "kv_csv.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzinput::ScratchFile(data, size);
    KVCsv table(path);
    table.SetValue(0, 0, 1);
    if (!table.Read())
        std::abort();
    for (int r = 0; r < table.Rows(); ++r) {
        if (!table.GetValue(r, 0, QVariant()).isValid())
            std::abort();
        (void)table.GetValue(r, 1024, 0).toString();
    }
    (void)table.GetValue(-1, 0, 0);
    return 0;
}
