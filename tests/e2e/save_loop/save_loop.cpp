// save_loop <kind> <path> <saves>: writes <path> <saves> times with the
// program's own writer of that kind, two versions in turn (A first, then B,
// A, ...), and exits 0 when every save succeeded; 1 at the first failure.
// Kinds: kit, limit, ripple, segment, csv, touchstone. One save gives
// version A, two leave version B: the kill test's references. Large enough
// that a save takes a while, so a kill lands inside one.
#include <complex>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QString>

#include "calkit_manager.h"
#include "kv_csv.h"
#include "limit_table.h"
#include "segment_table.h"
#include "touchstone.h"
#include "vna_calkit.h"

namespace {

// Rows per file for every kind except touchstone. Both versions of a kind have the same number of
// rows and differ only in their values.
constexpr int kRows = 4000;
constexpr int kTouchstonePoints = 16001;

bool WriteKit(const QString& path, int version)
{
    VNACalKit kit;
    kit.name = QStringLiteral("Kill Test");
    kit.Description = QStringLiteral("version %1").arg(version);
    CalKitStandardInfo data;
    data.ID = 1;
    data.Type = VNAStandardData;
    data.Description = QStringLiteral("data");
    data.data.Resize(kRows);
    data.DataFreqs.resize(kRows);
    for (int i = 0; i < kRows; ++i) {
        data.DataFreqs[i] = 1e6 + 1e6 * i;
        // The version sets the magnitude, 0.5 for 0 and 0.6 for 1, while the phase in radians
        // grows with the row and is the same in both.
        data.data.S11[i] = std::polar(0.5 + 0.1 * version, 0.001 * i);
    }
    kit.standards.append(data);
    kit.PutStandardInClass(1, CalClassShort);
    return CalKitManager::WriteKitFile(path, kit);
}

bool WriteLimits(const QString& path, int version)
{
    QVector<VNALimitRange> ranges(kRows);
    for (int i = 0; i < kRows; ++i) {
        // The type alternates from row to row, and the version shifts the pattern by one: row 0 is
        // a maximum in version 0 and a minimum in version 1, so every row differs between the two.
        ranges[i].type = (i + version) % 2 ? VNALimitTypeMin : VNALimitTypeMax;
        ranges[i].startFreq = 1e6 * i;
        ranges[i].stopFreq = 1e6 * (i + 1);
        ranges[i].startOffset = -0.5 * version;
        ranges[i].stopOffset = 0.25 * i;
    }
    return WriteLimitTable(path, ranges);
}

bool WriteRipple(const QString& path, int version)
{
    QVector<VNARippleLimitRange> ranges(kRows);
    for (int i = 0; i < kRows; ++i) {
        ranges[i].type = version ? VNARippleLimitTypeMargin : VNARippleLimitTypeAbsolute;
        ranges[i].startFreq = 1e6 * i;
        ranges[i].stopFreq = 1e6 * (i + 1);
        // Runs from 0 to 0.6 in version 0 and from 1 to 1.6 in version 1, so the ranges of the two
        // never overlap.
        ranges[i].maxRipple = 0.1 * (i % 7) + version;
    }
    return WriteRippleLimitTable(path, ranges);
}

bool WriteSegments(const QString& path, int version)
{
    QVector<VNASweepSegment> segments(kRows);
    for (int i = 0; i < kRows; ++i) {
        segments[i].StartFreq = 1e6 * i;
        segments[i].StopFreq = 1e6 * (i + 1);
        // Stays between 2 and 51 points. Row 49 has 51 points in version 0 and wraps to 2 in
        // version 1.
        segments[i].Points = 2 + (i + version) % 50;
    }
    return WriteSegmentTable(path, segments);
}

bool WriteCsv(const QString& path, int version)
{
    KVCsv csv(path);
    for (int row = 0; row < kRows; ++row) {
        csv.SetValue(row, 0, 1e6 * row);
        csv.SetValue(row, 1, -0.01 * row - version);
        csv.SetValue(row, 2, QStringLiteral("v%1").arg(version));
    }
    return csv.Write();
}

bool WriteTouchstone(const QString& path, int version)
{
    QVector<double> freqs(kTouchstonePoints);
    SParameters s;
    s.Resize(kTouchstonePoints);
    for (int i = 0; i < kTouchstonePoints; ++i) {
        freqs[i] = 1e6 + 1e5 * i;
        // Only S11 depends on the version, with magnitude 0.1 or 0.2; the other three parameters
        // are identical in both files.
        s.S11[i] = std::polar(0.1 + 0.1 * version, 0.01 * i);
        s.S21[i] = std::polar(0.9, -0.02 * i);
        s.S12[i] = s.S21[i];
        s.S22[i] = std::polar(0.2, 0.03 * i);
    }
    QString error;
    return StoreSNPFile(path, freqs, s, false, 0, error);
}

// Ties a command-line name to its writer. All writers share one signature and return false on
// failure, so main can run any of them without knowing the kind.
struct Kind {
    const char* name;
    bool (*write)(const QString& path, int version);
};

const Kind kKinds[] = {
    {"kit", WriteKit},         {"limit", WriteLimits}, {"ripple", WriteRipple},
    {"segment", WriteSegments}, {"csv", WriteCsv},      {"touchstone", WriteTouchstone},
};

} // namespace

int main(int argc, char** argv)
{
    // Built before the argument count is checked, because Qt may remove options it recognizes from
    // argc and argv.
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <kind> <path> <saves>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    const long saves = std::strtol(argv[3], nullptr, 10);
    for (const Kind& kind : kKinds) {
        if (std::strcmp(kind.name, argv[1]) != 0)
            continue;
        for (long n = 0; n < saves; ++n) {
            // Even passes write version 0 and odd ones version 1, so three saves run 0, 1, 0.
            if (!kind.write(path, int(n % 2)))
                return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "unknown kind %s\n", argv[1]);
    // Bad usage and an unknown kind both exit with 2, which keeps them distinct from the 1 of a
    // failed save.
    return 2;
}
