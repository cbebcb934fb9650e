// Our side of `make bench-compare` (compare.py): the operations that are
// timed against scikit-rf, on the data set compare.py wrote.
//
//   bench_compare --data=DIR [--no-results] [Google Benchmark flags]
//
// DIR holds one folder per sweep size, n<points>, of raw little-endian
// arrays (*.f64 doubles, *.c128 complex doubles) and a Touchstone file. Each
// operation is timed as the benchmark "<operation>/<points>"; afterwards it
// runs once more and its result goes to DIR/n<points>/ours_*.{f64,c128,s2p}
// for compare.py to check against scikit-rf's (not with --no-results).
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "bench_env.h"
#include "cal_sol.h"
#include "cal_solr.h"
#include "cal_solt.h"
#include "time_domain.h"
#include "touchstone.h"
#include "vna_calibration.h"
#include "vna_meas.h"

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;

// Copies the file's bytes straight into the elements, with no conversion, so T must have exactly
// the layout on disk and the host the same byte order. The vector takes its length from the file:
// 3216 bytes read as cplx, at 16 bytes each, give 201 values. An empty file succeeds with an empty
// vector, so callers compare the lengths themselves.
template <typename T>
bool ReadArray(const QString& path, QVector<T>& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    // Rejects a file that ends inside an element: 40 bytes are 5 doubles but 2.5 complex values,
    // so they pass for double and fail for cplx.
    if (bytes.size() % int(sizeof(T)) != 0)
        return false;
    out.resize(bytes.size() / int(sizeof(T)));
    std::memcpy(out.data(), bytes.constData(), size_t(bytes.size()));
    return true;
}

// The counterpart of ReadArray: the elements go out as they lie in memory, with no header.
// Truncating keeps the tail of a longer earlier result from surviving behind a shorter one. A
// write that takes only part of the bytes counts as a failure.
template <typename T>
bool WriteArray(const QString& path, const QVector<T>& v)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 n = qint64(v.size()) * qint64(sizeof(T));
    return f.write(reinterpret_cast<const char*>(v.constData()), n) == n;
}

// Everything of one sweep size, as compare.py wrote it.
struct DataSet {
    QString dir;
    int n = 0;
    QVector<double> f;
    VNAStimulus stim;
    // SOL on port 1 and SOLT, with data-based standards on the sweep's grid.
    VNACalibration sol;
    // Only S11 is filled from the data; the other parameters stay as Resize leaves them, since SOL
    // corrects one port.
    SParametersRaw solRaw;
    VNACalibration solt;
    SParametersRaw soltRaw;
    // SOLR: the reflects of SOLT, an unknown thru and switch terms.
    VNACalibration solr;
    SParametersRaw solrRaw;
    // Time domain.
    CVector tdData;
    double gateStart = 0.0;
    double gateStop = 0.0;
    // Only the path is kept. Load does not open this file; touchstone_read does, on each call, so
    // that reading and parsing are both timed.
    QString touchstone;

    QString Path(const QString& name) const { return dir + "/" + name; }
    bool Load(const QString& folder, QString& error);
};

// Fills the set in dependency order: the arrays, then the point count and stimulus, then the kit,
// then the three calibrations that share them. On failure it returns false with the reason in
// error and leaves the set partly filled, so the caller must drop it. The corrections themselves
// are not computed here; that is left to the *_build operations.
bool DataSet::Load(const QString& folder, QString& error)
{
    dir = folder;
    // Keyed by file name without the suffix. operator[] inserts an empty vector for an unknown
    // key, so a name used further down must also be in one of the two lists read here, or it would
    // slip past the length check as an empty array.
    std::map<QString, CVector> c;
    const QStringList names = {"short", "open", "load", "thru_s11", "thru_s21", "thru_s12", "thru_s22",
                               "sol_raw", "dut_raw_s11", "dut_raw_s21", "dut_raw_s12", "dut_raw_s22",
                               "td_data", "solr_thru_s11", "solr_thru_s21", "solr_thru_s12", "solr_thru_s22",
                               "solr_raw_s11", "solr_raw_s21", "solr_raw_s12", "solr_raw_s22", "solr_sF", "solr_sR",
                               "solr_gF", "solr_gR"};
    for (const QString& name : names) {
        if (!ReadArray(Path(name + ".c128"), c[name])) {
            error = "cannot read " + Path(name + ".c128");
            return false;
        }
    }
    for (int k = 0; k < 10; ++k) {
        const QString name = QString("ms%1").arg(k);
        if (!ReadArray(Path(name + ".c128"), c[name])) {
            error = "cannot read " + Path(name + ".c128");
            return false;
        }
    }
    QVector<double> gate;
    if (!ReadArray(Path("f.f64"), f) || !ReadArray(Path("gate.f64"), gate) || gate.size() != 2) {
        error = "cannot read the frequencies or the gate of " + dir;
        return false;
    }
    n = f.size();
    gateStart = gate[0];
    gateStop = gate[1];
    touchstone = Path("dut.s2p");
    // Everything below pairs these arrays with f index by index, so one of a different length ends
    // the load here.
    for (const auto& kv : c) {
        if (kv.second.size() != n) {
            error = kv.first + " does not have the points of f.f64 in " + dir;
            return false;
        }
    }

    // Only the ends and the number of points of f reach the stimulus; the values between them go
    // into the standards as DataFreqs. A sweep from 1 GHz to 3 GHz gets a center of 2 GHz and a
    // span of 2 GHz.
    stim.StartFreq = f.first();
    stim.StopFreq = f.last();
    stim.CenterFreq = (stim.StartFreq + stim.StopFreq) / 2;
    stim.Span = stim.StopFreq - stim.StartFreq;
    stim.SweepPoints = n;

    // Data-based standards: short 1, open 2, load 3, thru 4.
    VNACalKit kit;
    // Captures f and n by reference, so both must be set before the first call. The terms other
    // than S11 are zeros of full length, which keeps all four arrays of a standard at n points.
    const auto reflect = [&](int id, const CVector& s11) {
        CalKitStandardInfo s;
        s.ID = id;
        s.Type = VNAStandardData;
        s.DataFreqs = f;
        s.data.S11 = s11;
        s.data.S21 = s.data.S12 = s.data.S22 = CVector(n, 0.0);
        return s;
    };
    kit.standards = {reflect(1, c["short"]), reflect(2, c["open"]), reflect(3, c["load"])};
    CalKitStandardInfo thru;
    thru.ID = 4;
    thru.Type = VNAStandardData;
    // The thru's transmission terms matter as well as its reflections, so the flag is cleared
    // here; the reflects keep its default.
    thru.DataReflectOnly = false;
    thru.DataFreqs = f;
    thru.data.S11 = c["thru_s11"];
    thru.data.S21 = c["thru_s21"];
    thru.data.S12 = c["thru_s12"];
    thru.data.S22 = c["thru_s22"];
    kit.standards.append(thru);

    sol.SetCalType(VNACalTypeSOL, 0);
    sol.SetStimulus(stim);
    sol.SetCalKit(kit);
    // Slot k takes standard k + 1 and measurement ms<k>: slot 0 is the short (ID 1) with ms0, slot
    // 2 the load (ID 3) with ms2. SOLT uses the same three measurements for its first slots.
    for (int k = 0; k < 3; ++k) {
        sol.OnePortStdMap[k].AddStd(k + 1, 0, 999e9);
        sol.OnePortMS[k] = c[QString("ms%1").arg(k)];
    }
    sol.loaded = true;
    sol.valid = true;
    solRaw.Resize(n);
    solRaw.S11 = c["sol_raw"];

    solt.SetCalType(VNACalTypeSOLT, 0);
    solt.SetStimulus(stim);
    solt.SetCalKit(kit);
    // Standard IDs by slot: short, open and load, the same three again, then the thru. Seven slots
    // go with ten measurements because the thru alone supplies four: ms0 to ms5 belong to the
    // reflects and ms6 to ms9 to the thru.
    const int ids[7] = {1, 2, 3, 1, 2, 3, 4};
    for (int k = 0; k < 7; ++k)
        solt.StdMap[k].AddStd(ids[k], 0, 999e9);
    // The plain and the HDR measurements get the same data, and so do the raw S-parameters below.
    for (int k = 0; k < 10; ++k)
        solt.MS[k] = solt.MS_HDR[k] = c[QString("ms%1").arg(k)];
    solt.loaded = true;
    solt.valid = true;
    soltRaw.Resize(n);
    soltRaw.S11 = soltRaw.S11HDR = c["dut_raw_s11"];
    soltRaw.S21 = soltRaw.S21HDR = c["dut_raw_s21"];
    soltRaw.S12 = soltRaw.S12HDR = c["dut_raw_s12"];
    soltRaw.S22 = soltRaw.S22HDR = c["dut_raw_s22"];

    // Starting from a copy brings over the stimulus and the reflect measurements 0 to 5. Those are
    // not assigned again, so they have to survive SetCalType and SetCalKit; the standard map is
    // copied anew after both calls.
    solr = solt;
    solr.SetCalType(VNACalTypeSOLR, 0);
    solr.SetCalKit(kit);
    for (int k = 0; k < 7; ++k)
        solr.StdMap[k] = solt.StdMap[k];
    const char* thruNames[4] = {"solr_thru_s11", "solr_thru_s21", "solr_thru_s12", "solr_thru_s22"};
    // Replaces the known thru's four measurements, 6 to 9, in the order S11, S21, S12, S22.
    for (int k = 0; k < 4; ++k)
        solr.MS[6 + k] = solr.MS_HDR[6 + k] = c[thruNames[k]];
    solr.SwitchTermsFwd = c["solr_sF"];
    solr.SwitchTermsRev = c["solr_sR"];
    solr.GammaFwd = c["solr_gF"];
    solr.GammaRev = c["solr_gR"];
    solr.loaded = true;
    solr.valid = true;
    solrRaw.Resize(n);
    solrRaw.S11 = c["solr_raw_s11"];
    solrRaw.S21 = c["solr_raw_s21"];
    solrRaw.S12 = c["solr_raw_s12"];
    solrRaw.S22 = c["solr_raw_s22"];

    tdData = c["td_data"];
    return true;
}

// The transforms as the check runs them: window Minimum (a plain
// rectangle), which scikit-rf's window=None matches term for term.
VNATransformSettings Transform(VNATransformType type)
{
    VNATransformSettings t;
    t.Type = type;
    t.Window = VNATransformWindowMinimum;
    return t;
}

// One operation: what is timed, and what its result is for the check.
// A corrected two-port as ours_<cal>_s11.c128 ... ours_<cal>_s22.c128.
bool WriteCorrected(const DataSet& d, const QString& cal, const SParameters& s)
{
    // For cal "solt" the first file is ours_solt_s11.c128. The writes are chained, so the first
    // one that fails skips the rest.
    const QString base = "ours_" + cal + "_";
    return WriteArray(d.Path(base + "s11.c128"), s.S11) && WriteArray(d.Path(base + "s21.c128"), s.S21) &&
           WriteArray(d.Path(base + "s12.c128"), s.S12) && WriteArray(d.Path(base + "s22.c128"), s.S22);
}

// Both functions take the set as non-const because a build leaves its corrections in the set's
// calibration, where the matching apply finds them. run has no way to report a failure; output
// returns false instead.
struct Operation {
    const char* name;
    std::function<void(DataSet&)> run;    // timed
    std::function<bool(DataSet&)> output; // runs once, writes ours_*
};

// The order of the list is part of its meaning, since Run walks it from front to back for the
// warm-up and again for the results. Each build must stand before its apply, and solt_build also
// before touchstone_write, which corrects the device with it.
std::vector<Operation> Operations()
{
    std::vector<Operation> ops;
    ops.push_back({"sol_build",
                   [](DataSet& d) { benchmark::DoNotOptimize(BuildCorrectionsSOL(d.sol, d.stim)); },
                   [](DataSet& d) { return BuildCorrectionsSOL(d.sol, d.stim); }});
    ops.push_back({"sol_apply",
                   [](DataSet& d) {
                       // The result is a new object on each call, so its allocation and release
                       // are part of the time. Handing the data pointer to DoNotOptimize keeps the
                       // compiler from dropping the work as unused.
                       SParameters s = ApplyCorrectionsSOL(d.sol, d.solRaw);
                       benchmark::DoNotOptimize(s.S11.data());
                   },
                   [](DataSet& d) {
                       return WriteArray(d.Path("ours_sol.c128"), ApplyCorrectionsSOL(d.sol, d.solRaw).S11);
                   }});
    ops.push_back({"solt_build",
                   [](DataSet& d) { benchmark::DoNotOptimize(BuildCorrectionsSOLT(d.solt, d.stim)); },
                   [](DataSet& d) { return BuildCorrectionsSOLT(d.solt, d.stim); }});
    ops.push_back({"solt_apply",
                   [](DataSet& d) {
                       SParameters s = ApplyCorrectionsSOLT(d.solt, d.soltRaw);
                       benchmark::DoNotOptimize(s.S21.data());
                   },
                   [](DataSet& d) {
                       return WriteCorrected(d, "solt", ApplyCorrectionsSOLT(d.solt, d.soltRaw));
                   }});
    ops.push_back({"solr_build",
                   [](DataSet& d) { benchmark::DoNotOptimize(BuildCorrectionsSOLR(d.solr, d.stim)); },
                   [](DataSet& d) { return BuildCorrectionsSOLR(d.solr, d.stim); }});
    ops.push_back({"solr_apply",
                   [](DataSet& d) {
                       SParameters s = ApplyCorrectionsSOLR(d.solr, d.solrRaw);
                       benchmark::DoNotOptimize(s.S21.data());
                   },
                   [](DataSet& d) {
                       return WriteCorrected(d, "solr", ApplyCorrectionsSOLR(d.solr, d.solrRaw));
                   }});
    ops.push_back({"touchstone_read",
                   [](DataSet& d) {
                       QVector<double> f;
                       SParameters s;
                       QString error;
                       // run returns nothing, so a failed read stops the program instead of being
                       // timed as if it were a fast one. The output version prints the error and
                       // returns false.
                       if (!LoadS2PFile(d.touchstone, false, f, s, error))
                           std::abort();
                       benchmark::DoNotOptimize(s.S21.data());
                   },
                   [](DataSet& d) {
                       QVector<double> f;
                       SParameters s;
                       QString error;
                       if (!LoadS2PFile(d.touchstone, false, f, s, error)) {
                           std::fprintf(stderr, "%s: %s\n", qPrintable(d.touchstone), qPrintable(error));
                           return false;
                       }
                       return WriteArray(d.Path("ours_ts_f.f64"), f) &&
                              WriteArray(d.Path("ours_ts_s11.c128"), s.S11) &&
                              WriteArray(d.Path("ours_ts_s21.c128"), s.S21) &&
                              WriteArray(d.Path("ours_ts_s12.c128"), s.S12) &&
                              WriteArray(d.Path("ours_ts_s22.c128"), s.S22);
                   }});
    // The corrected device, as the program writes it.
    ops.push_back({"touchstone_write",
                   [](DataSet& d) {
                       // Kept between calls so that repeated writes of one set time the formatting
                       // and the file, not the correction. It is computed again when the number of
                       // points differs from the last call's, as when the benchmarks move on to
                       // another sweep size.
                       static SParameters s;
                       if (s.Size() != d.n)
                           s = ApplyCorrectionsSOLT(d.solt, d.soltRaw);
                       QString error;
                       if (!StoreSNPFile(d.Path("ours_written.s2p"), d.stim, s, false, 0, error))
                           std::abort();
                   },
                   [](DataSet& d) {
                       QString error;
                       // Corrects afresh instead of relying on the timed version's kept copy,
                       // which may belong to another sweep size.
                       return StoreSNPFile(d.Path("ours_written.s2p"), d.stim, ApplyCorrectionsSOLT(d.solt, d.soltRaw),
                                           false, 0, error);
                   }});
    ops.push_back({"lowpass_impulse",
                   [](DataSet& d) {
                       QVector<double> x;
                       CVector y;
                       TransformSParam(d.stim, Transform(VNATransformTypeLowpassImpulse), d.tdData, x, y);
                       benchmark::DoNotOptimize(y.data());
                   },
                   [](DataSet& d) {
                       QVector<double> x;
                       CVector y;
                       TransformSParam(d.stim, Transform(VNATransformTypeLowpassImpulse), d.tdData, x, y);
                       return WriteArray(d.Path("ours_lowpass_t.f64"), x) &&
                              WriteArray(d.Path("ours_lowpass.c128"), y);
                   }});
    ops.push_back({"bandpass",
                   [](DataSet& d) {
                       QVector<double> x;
                       CVector y;
                       TransformSParam(d.stim, Transform(VNATransformTypeBandpass), d.tdData, x, y);
                       benchmark::DoNotOptimize(y.data());
                   },
                   [](DataSet& d) {
                       QVector<double> x;
                       CVector y;
                       TransformSParam(d.stim, Transform(VNATransformTypeBandpass), d.tdData, x, y);
                       return WriteArray(d.Path("ours_bandpass_t.f64"), x) &&
                              WriteArray(d.Path("ours_bandpass.c128"), y);
                   }});
    ops.push_back({"gate",
                   [](DataSet& d) {
                       // Gating changes the array in place, so it works on a copy; otherwise each
                       // iteration would gate the result of the one before. The cost of the copy
                       // is part of the time.
                       CVector s = d.tdData;
                       GateSParamConv(s, d.stim.StartFreq, d.stim.StepSize(), d.gateStart, d.gateStop,
                                      VNAGateTypeBandpass, VNAGateShapeNormal);
                       benchmark::DoNotOptimize(s.data());
                   },
                   [](DataSet& d) {
                       CVector s = d.tdData;
                       GateSParamConv(s, d.stim.StartFreq, d.stim.StepSize(), d.gateStart, d.gateStop,
                                      VNAGateTypeBandpass, VNAGateShapeNormal);
                       return WriteArray(d.Path("ours_gate.c128"), s);
                   }});
    return ops;
}

// Returns 2 for bad arguments, 1 when the data cannot be loaded or an operation fails in the
// results pass, and 0 otherwise.
int Run(int argc, char** argv)
{
    QString data;
    bool results = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // The two options of this program are taken out here, because ReportUnrecognizedArguments
        // would reject them later. argv[0] matches neither, so it stays first in args, where
        // Initialize expects the program name.
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            data = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strcmp(argv[i], "--no-results") == 0)
            results = false;
        else
            args.push_back(argv[i]);
    }
    if (data.isEmpty()) {
        std::fprintf(stderr, "usage: %s --data=DIR [--no-results] [benchmark flags]\n", argv[0]);
        return 2;
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    // Held by pointer so that each set keeps its address while the vector grows. The registered
    // benchmarks store raw pointers to the sets, which must therefore live until
    // RunSpecifiedBenchmarks returns.
    std::vector<std::unique_ptr<DataSet>> sets;
    // Sorted as text, not by size: n1601 comes before n201. Each folder whose name starts with n
    // is taken as a sweep size, and one that does not load ends the run.
    const QStringList folders = QDir(data).entryList({"n*"}, QDir::Dirs, QDir::Name);
    for (const QString& folder : folders) {
        auto d = std::make_unique<DataSet>();
        QString error;
        if (!d->Load(data + "/" + folder, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        sets.push_back(std::move(d));
    }
    if (sets.empty()) {
        std::fprintf(stderr, "no n<points> folders in %s\n", qPrintable(data));
        return 1;
    }

    const std::vector<Operation> ops = Operations();
    // Every operation once, in order, before any timing: the applies need
    // their builds, and one-time costs (the transforms' measured FFTW plans,
    // kept for the process) stay out of the figures, as compare.py's first
    // call keeps scikit-rf's out of its own.
    for (auto& d : sets) {
        for (const Operation& op : ops)
            op.run(*d);
    }
    // Operations form the outer loop, so the report lists one operation at all its sizes before
    // the next. The name takes its number from the points loaded, not from the folder: 201 points
    // give "sol_build/201".
    for (const Operation& op : ops) {
        for (auto& d : sets) {
            DataSet* set = d.get();
            const auto run = op.run;
            benchmark::RegisterBenchmark((std::string(op.name) + "/" + std::to_string(set->n)).c_str(),
                                         [run, set](benchmark::State& st) {
                                             for (auto _ : st)
                                                 run(*set);
                                         })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The results, in order: building comes before applying.
    for (auto& d : sets) {
        if (!results)
            break;
        // Goes through the whole list, so a benchmark filter on the command line narrows what is
        // timed but not what is written. A failure ends the run and leaves the files already
        // written in place.
        for (const Operation& op : ops) {
            if (!op.output(*d)) {
                std::fprintf(stderr, "%s failed for %d points\n", op.name, d->n);
                return 1;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunInScratchHome(argc, argv, Run);
}
