// AcquisitionCore: the per-sweep computation of a channel's traces.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "acquisition_core.h"
#include "equation_evaluation.h"
#include "error_queue.h"
#include "interpolation.h"
#include "mutex_locker.h"
#include "trace_math.h"
#include "time_domain.h"
#include "trace_stages.h"
#include "trace_workers.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_port_extension.h"

namespace {

const double kTwoPi = 2.0 * M_PI;

// y[k] *= factor(frequency of point k) on the channel's linear grid.
template <typename Factor>
void ScaleByGrid(CplxVector& y, double start, double step, Factor factor)
{
    std::complex<double>* p = y.data();
    for (int k = 0; k < y.size(); ++k)
        p[k] *= factor(start + k * step);
}

void ScaleAll(CplxVector& y, std::complex<double> factor)
{
    for (std::complex<double>& v : y)
        v *= factor;
}

// Smoothing, limit and ripple tests, bandwidth search and statistics: the
// stages after the hold that read the trace's own values alone.
void FinishTraceValues(VNATrace& t, const QVector<double>& axis)
{
    t.SmoothTrace();
    RunLimitTest(t);
    RunRippleTest(t);
    if (t.BWSearchEnabled && t.BWSearchTracking)
        t.PerformBandwidthSearch();
    if (t.StatsEnabled)
        t.Stats = t.GetStatistics(axis);
}

// A long sweep's channel data are prepared in parts of this many points on
// the workers: a multiple of the port extension's phasor anchors, so that no
// part walks from an earlier anchor. Below two parts threads cost more than
// they save.
constexpr int kPartPoints = 4096;
constexpr int kSplitPoints = 2 * kPartPoints;

const VNATraceMeas kChannelMeas[4] = {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22};

// v with n points in an array of its own, to be written over: an array
// someone else still shares is let go rather than copied.
void KeepArray(CplxVector& v, int n)
{
    if (!v.isDetached())
        v = CplxVector();
    v.resize(n);
}

} // namespace

void AcquisitionCore::PrepareChannelData(VNAChannel& ch, TraceWorkers& workers)
{
    const bool imported = ch.IsImportedS2PData;
    const bool extend = ch.portExtension.Enabled;
    const bool deembed = ch.deembedding.Enabled();
    const bool embed = ch.embedding.Enabled();
    const bool stages = extend || deembed || embed;

    // The correction reads MeasAvg in the parts below, which hold its lock
    // until the last part is done (the measurement thread waits less than
    // for the whole correction on one thread). Data that pass through
    // uncorrected are shared, not copied, and free it at once.
    MutexLocker avg(imported ? nullptr : &ch.avgMutex);
    const VNACalibration* cal = imported ? nullptr : ch.CorrectionInUse();
    const int corrected = cal ? cal->CorrectedPoints(ch.MeasAvg, true) : -1;
    if (corrected < 0) {
        if (!imported)
            ch.MeasCal = ch.MeasAvg.ToSParam();
        avg.unlock();
        if (!stages) {
            ch.MeasWork = ch.MeasCal;
            return;
        }
    }

    // MeasCal (when corrected) and MeasWork (after the stages) keep their
    // arrays from update to update. The parts write them side by side, so
    // they are sized and unshared first; without stages MeasWork shared
    // MeasCal's arrays since the last update and lets go of them here.
    int points = 0;
    for (VNATraceMeas m : kChannelMeas) {
        CplxVector& calData = ch.MeasCal.GetSParam(m);
        CplxVector& work = ch.MeasWork.GetSParam(m);
        if (corrected >= 0) {
            if (work.constData() == calData.constData())
                work = CplxVector();
            KeepArray(calData, corrected);
        }
        if (stages)
            KeepArray(work, calData.size());
        points = std::max(points, calData.size());
    }
    if (deembed)
        ch.deembedding.Prepare(ch.Stimulus, ch.MeasWork, true);
    if (embed)
        ch.embedding.Prepare(ch.Stimulus, ch.MeasWork, false);

    // Every stage works point by point: a part of the sweep runs them all
    // while its points are in the cache.
    const auto part = [&](int first, int last) {
        if (corrected >= 0)
            cal->ApplyCorrections(ch.MeasAvg, ch.MeasCal, first, last);
        if (!stages)
            return;
        for (VNATraceMeas m : kChannelMeas) {
            const CplxVector& from = ch.MeasCal.GetSParam(m);
            const int end = std::min(last, from.size());
            if (first < end)
                std::copy(from.constData() + first, from.constData() + end,
                          ch.MeasWork.GetSParam(m).data() + first);
        }
        if (extend)
            ApplyPortExtension(ch.MeasWork, ch.Stimulus, ch.portExtension, first, last);
        if (deembed)
            ch.deembedding.CascadeRange(ch.MeasWork, first, last);
        if (embed)
            ch.embedding.CascadeRange(ch.MeasWork, first, last);
    };
    if (points < kSplitPoints) {
        part(0, points);
    } else {
        const int parts = (points + kPartPoints - 1) / kPartPoints;
        workers.Run(parts, [&](int k) { part(k * kPartPoints, std::min(points, (k + 1) * kPartPoints)); });
    }
    avg.unlock();
    if (!stages)
        ch.MeasWork = ch.MeasCal;
}

// One trace's arrays from stage to stage. Kept from update to update, so
// that a long sweep's arrays are reused rather than allocated again.
struct AcquisitionCore::TraceWork {
    VNATrace* trace = nullptr;
    int slot = 0;
    CplxVector data;       // the measured parameter after the equation
    // The measured parameter, when data are a plain copy of it that the
    // trace's own stages make.
    const CplxVector* measured = nullptr;
    bool math = false;     // the memory math applies to data
    QVector<double> x;     // frequency or time axis of y
    bool xIsGrid = false;  // x holds the grid of gridPoints, gridStart, gridStep
    int gridPoints = 0;
    double gridStart = 0.0;
    double gridStep = 0.0;
    CplxVector y;          // gated, transformed, delayed and offset
    QVector<double> outX;  // y in the trace's format
    QVector<double> outY;
    bool finished = false; // outX and outY went through the stages before the markers
    QVector<double> memAxis; // the memory's grid of memPoints, memStart, memStep
    int memPoints = -1;
    double memStart = 0.0;
    double memStep = 0.0;
    // The memory trace shown last: the memory's values, the format and the
    // arrays they went into. Shared, so that a write to any of them elsewhere
    // gives it a block of its own.
    CplxVector memShown;
    int memFormat = -1;
    QVector<double> memX;
    QVector<double> memY;
    bool autoScaleMoved = false;
};

struct AcquisitionCore::CalcWork {
    std::vector<TraceWork> traces;
    TraceWorkers workers;
};

void AcquisitionCore::CalcWorkDeleter::operator()(CalcWork* work) const
{
    delete work;
}

// Memory math, gate, transform, delay, offsets and the format, and the
// memory trace: the stages that read and write only the trace itself, so
// that the traces of a channel run them side by side.
void AcquisitionCore::ConvertTraceData(const VNAStimulus& stim, TraceWork& w)
{
    VNATrace* t = w.trace;
    const double start = stim.StartFreq;
    const double step = stim.StepSize();
    if (w.measured) {
        w.data.resize(w.measured->size());
        std::copy(w.measured->cbegin(), w.measured->cend(), w.data.begin());
    }
    if (w.math)
        TraceMath(w.data, start, stim.StopFreq, t->Mem.GetSParam(t->Meas), t->MemStart, t->MemStop, t->MathOp,
                  t->MathInterpolate);
    if (t->Gate.Enabled)
        GateSParamConv(w.data, start, step, t->Gate.Start, t->Gate.Stop, t->Gate.Type, t->Gate.Shape);

    if (t->TransformEnabled) {
        // The trace may share the axis of the last update.
        if (!w.x.isDetached())
            w.x = QVector<double>();
        w.xIsGrid = false;
        TransformSParam(stim, t->Transform, w.data, w.x, w.y);
    } else {
        // The grid of the last update is kept, shared with the trace.
        const int n = w.data.size();
        if (!w.xIsGrid || w.gridPoints != n || w.gridStart != start || w.gridStep != step || w.x.size() != n) {
            w.x.resize(n);
            double* x = w.x.data();
            for (int k = 0; k < n; ++k)
                x[k] = start + k * step;
            w.xIsGrid = true;
            w.gridPoints = n;
            w.gridStart = start;
            w.gridStep = step;
        }
        w.y.swap(w.data);
    }

    w.autoScaleMoved = false;
    if (t->Transform.AutoScale) {
        const QPair<double, double> full = GetTimeDomainFullScale(stim, t->Transform);
        if (full.first != t->Transform.Start || full.second != t->Transform.Stop) {
            t->Transform.Start = full.first;
            t->Transform.Stop = full.second;
            w.autoScaleMoved = w.slot == activeTraceIndex.load();
        }
    }

    // Delay and offsets on the linear grid, also for transformed data.
    CplxVector& y = w.y;
    if (t->ElecDelay != 0.0) {
        const double delay = t->ElecDelay;
        ScaleByGrid(y, start, step, [delay](double f) { return std::polar(1.0, kTwoPi * f * delay); });
    }
    if (t->OffsetPhase != 0.0)
        ScaleAll(y, std::polar(1.0, t->OffsetPhase * M_PI / 180.0));
    if (t->OffsetMag != 0.0)
        ScaleAll(y, std::sqrt(std::pow(10.0, t->OffsetMag / 10.0)));
    if (t->OffsetMagSlope != 0.0) {
        const double slope = t->OffsetMagSlope;
        ScaleByGrid(y, start, step, [slope](double f) {
            return std::complex<double>(std::sqrt(std::pow(10.0, (f / 1e9) * slope / 10.0)), 0.0);
        });
    }

    ConvertTraceFormat(t->Format, w.x, y, step, w.outX, w.outY);

    if (t->HasMem && t->ShowMemTrace && !t->TransformEnabled) {
        const CplxVector& m = t->Mem.GetSParam(t->Meas);
        const int n = m.size();
        const double mstep = n > 1 ? (t->MemStop - t->MemStart) / (n - 1) : 0.0;
        // Kept like the data's grid: the memory changes only when stored.
        bool converted = w.memFormat == t->Format && n > 0 && w.memShown.constData() == m.constData()
                         && w.memShown.size() == n && t->memX.constData() == w.memX.constData()
                         && t->memX.size() == w.memX.size() && t->memY.constData() == w.memY.constData()
                         && t->memY.size() == w.memY.size();
        if (w.memPoints != n || w.memStart != t->MemStart || w.memStep != mstep || w.memAxis.size() != n) {
            w.memAxis.resize(n);
            double* mx = w.memAxis.data();
            for (int k = 0; k < n; ++k)
                mx[k] = t->MemStart + k * mstep;
            w.memPoints = n;
            w.memStart = t->MemStart;
            w.memStep = mstep;
            converted = false;
        }
        if (!converted) {
            w.memX = QVector<double>();
            w.memY = QVector<double>();
            ConvertTraceFormat(t->Format, w.memAxis, m, mstep, t->memX, t->memY);
            w.memShown = m;
            w.memFormat = t->Format;
            w.memX = t->memX;
            w.memY = t->memY;
        }
    } else {
        w.memShown = CplxVector();
        w.memX = QVector<double>();
        w.memY = QVector<double>();
        t->memX.clear();
        t->memY.clear();
    }

    // Without a hold the update replaces x and y, so the stages up to the
    // markers see nothing of the trace's last values and run here. The
    // trace then shows its last values again until the serial phase takes
    // these: a marker coupled from an earlier trace is placed on them.
    w.finished = t->HoldType != VNATraceHoldMin && t->HoldType != VNATraceHoldMax;
    if (w.finished) {
        t->TakeTrace(w.outX, w.outY);
        FinishTraceValues(*t, w.x);
        t->x.swap(w.outX);
        t->y.swap(w.outY);
    }
}

void AcquisitionCore::CalcTraces(int channel)
{
    VNAChannel* ch = GetChannel(channel);
    if (!ch)
        return;
    bool controlsChanged = false;
    bool autoScaleMoved = false;
    QString equationError;
    {
        MutexLocker lock(traceMutex);
        m_equationError.clear();
        const VNAStimulus& stim = ch->Stimulus;
        const double start = stim.StartFreq;
        const double stop = stim.StopFreq;
        const double step = stim.StepSize();
        if (!m_calcWork)
            m_calcWork.reset(new CalcWork);
        std::vector<TraceWork>& work = m_calcWork->traces;
        int count = 0;
        int gatedOrTransformed = 0;

        // Equations of a long sweep wait here, to be evaluated together in
        // parts on the workers; every one that failed is evaluated again
        // whole, in table order, for its message and what it leaves.
        struct Queued {
            int work;
            EquationTools::EquationParts equation;
        };
        std::vector<Queued> queued;
        const auto evaluateQueued = [&] {
            if (queued.empty())
                return;
            struct Part {
                std::size_t queued;
                std::complex<double>* out;
                int first;
                int last;
                int total;
            };
            std::vector<Part> parts;
            for (std::size_t q = 0; q < queued.size(); ++q) {
                CplxVector& data = work[static_cast<std::size_t>(queued[q].work)].data;
                const int n = data.size();
                for (int first = 0; first < n; first += kPartPoints)
                    parts.push_back({q, data.data(), first, std::min(n, first + kPartPoints), n});
            }
            std::vector<char> failed(queued.size(), 0);
            std::vector<char> ok(parts.size(), 0);
            m_calcWork->workers.Run(static_cast<int>(parts.size()), [&](int k) {
                const Part& p = parts[static_cast<std::size_t>(k)];
                ok[static_cast<std::size_t>(k)] = queued[p.queued].equation.Evaluate(p.out, p.first, p.last, p.total);
            });
            for (std::size_t k = 0; k < parts.size(); ++k)
                if (!ok[k])
                    failed[parts[k].queued] = 1;
            for (std::size_t q = 0; q < queued.size(); ++q) {
                TraceWork& w = work[static_cast<std::size_t>(queued[q].work)];
                VNATrace* t = w.trace;
                t->EquationValid = !failed[q];
                if (failed[q]) {
                    const CplxVector& measured = ch->MeasWork.GetSParam(t->Meas);
                    std::copy(measured.cbegin(), measured.cend(), w.data.begin());
                    t->EquationValid = EquationTools::EvaluateEquation(t->EquationString, w.data, *this);
                }
            }
            queued.clear();
        };

        // In table order, as an equation may read the memory of a trace
        // before it (reset there when stale).
        for (int i = 0; i < traces.size(); ++i) {
            VNATrace* t = traces[i];
            if (!t || t->Channel != channel)
                continue;
            // The corrections and fixtures do not depend on the trace.
            if (count == 0)
                PrepareChannelData(*ch, m_calcWork->workers);
            if (static_cast<int>(work.size()) <= count)
                work.emplace_back();
            TraceWork& w = work[static_cast<std::size_t>(count++)];
            w.trace = t;
            w.slot = i;
            if (t->Gate.Enabled || t->TransformEnabled)
                ++gatedOrTransformed;

            // Data that are the measured parameter as it stands are copied
            // with the trace's other stages, side by side.
            const CplxVector& measured = ch->MeasWork.GetSParam(t->Meas);
            CplxVector& data = w.data;
            const bool plain = !t->EquationEnabled && !t->CalSetViewerEnabled;
            w.measured = plain ? &measured : nullptr;
            if (t->EquationEnabled && measured.size() >= kSplitPoints) {
                // A successful equation writes every point.
                KeepArray(data, measured.size());
                queued.push_back({count - 1, EquationTools::EquationParts(t->EquationString, *this)});
            } else if (!plain) {
                evaluateQueued();
                data.resize(measured.size());
                std::copy(measured.cbegin(), measured.cend(), data.begin());
                if (t->EquationEnabled)
                    t->EquationValid = EquationTools::EvaluateEquation(t->EquationString, data, *this);
            }

            if (t->CalSetViewerEnabled) {
                evaluateQueued();
                CplxVector v;
                ch->calibration.GetCalSetStd(v, t->CalSetDisplay, t->CalSetStd, t->CalSetErr);
                if (t->CalSetDisplay == CalSetViewerErrorTerms)
                    data = v;
                else
                    InterpolateArray(ch->calibration.stimulus.GetFreqVector(), v, stim.GetFreqVector(), data);
            }

            // The math itself runs with the trace's other stages; a stale
            // memory is reset here, before a later equation reads it.
            w.math = t->HasMem
                     && TraceMathFits(plain ? measured.size() : data.size(), start, stop,
                                      t->Mem.GetSParam(t->Meas).size(), t->MemStart, t->MemStop, t->MathInterpolate);
            if (t->HasMem && !w.math) {
                evaluateQueued();
                t->ClearMathMemory();
                controlsChanged = true;
                SysErr::AddSystemError(
                    ERR_OPERATION_FAILED,
                    QStringLiteral("Settings changed, trace memory no longer matches. Trace math has been reset."));
            }
        }
        evaluateQueued();

        // Gates and transforms take milliseconds at long sweeps, and so do
        // the other stages of a long sweep; a short trace's format conversion
        // alone costs less than waking a thread on a busy machine.
        const auto convert = [&](int k) { ConvertTraceData(stim, work[static_cast<std::size_t>(k)]); };
        if (gatedOrTransformed >= 2 || (count >= 2 && ch->MeasWork.Size() >= kSplitPoints)) {
            m_calcWork->workers.Run(count, convert);
        } else {
            for (int k = 0; k < count; ++k)
                convert(k);
        }

        // In table order: a tracking marker moves the coupled markers of the
        // traces after it before those are updated.
        for (int k = 0; k < count; ++k) {
            TraceWork& w = work[static_cast<std::size_t>(k)];
            VNATrace* t = w.trace;
            const int i = w.slot;
            autoScaleMoved = autoScaleMoved || w.autoScaleMoved;
            if (w.finished) {
                t->x.swap(w.outX);
                t->y.swap(w.outY);
            } else {
                t->TakeTrace(w.outX, w.outY);
                FinishTraceValues(*t, w.x);
            }
            t->UpdateMarkers();
            // On a Smith chart x is the reflection's real part: a marker that
            // followed the maximum takes its frequency from the grid.
            if (t->IsSmithFormat() && !t->TransformEnabled) {
                for (VNAMarker& m : t->Markers)
                    if (m.Enabled && !m.Fixed && m.Tracking != VNAMarkerTrackingFunctionOff)
                        m.F = start + m.Index * step;
            }
            for (int m = 0; m < kNumMarkers; ++m)
                if (t->Markers[size_t(m)].Tracking != VNAMarkerTrackingFunctionOff)
                    markerCouple(channel, i, m);
            w.trace = nullptr;
        }
        equationError = m_equationError;
    }
    if (controlsChanged)
        emit updateControlsSignal();
    if (autoScaleMoved)
        emit updateTransformAutoScaleSignal();
    if (!equationError.isEmpty())
        emit statusBarMessageSignal(equationError);
}
