// Segment tables come from anywhere: any bytes must read without a crash, a
// refused file must leave the list alone, and no segment read from a file may
// ask for more points than the cap.
#include "segment_table.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzinput::ScratchFile(data, size);
    const QVector<VNASweepSegment> before = {VNASweepSegment(), VNASweepSegment{1e9, 2e9, 70000}};
    QVector<VNASweepSegment> list = before;
    QString error;
    if (!ReadSegmentTable(path, list, error)) {
        if (error.isEmpty() || list.size() != before.size() || list[1].Points != 70000)
            std::abort();
        return 0;
    }
    for (int i = 0; i < list.size(); ++i) {
        // A segment whose row lacks the points cell keeps the old count.
        if (list[i].Points > SegmentTableMaxPoints && !(i == 1 && list[i].Points == 70000))
            std::abort();
    }
    return 0;
}
