// AcquisitionCore: the per-sweep computation of a channel's traces.
#include <cmath>

#include "acquisition_core.h"
#include "equation_evaluation.h"
#include "error_queue.h"
#include "interpolation.h"
#include "mutex_locker.h"
#include "time_domain.h"
#include "trace_stages.h"
#include "vna_channel.h"
#include "vna_meas.h"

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

} // namespace

void AcquisitionCore::PrepareChannelData(VNAChannel& ch)
{
    if (!ch.IsImportedS2PData) {
        MutexLocker avg(ch.avgMutex);
        ch.MeasCal = ch.ApplyCorrections(ch.MeasAvg);
    }
    ch.MeasWork = ch.MeasCal;
    if (ch.portExtension.Enabled)
        ApplyPortExtension(ch.MeasWork, ch.Stimulus, ch.portExtension);
    if (ch.deembedding.Enabled())
        ch.deembedding.Deembed(ch.Stimulus, ch.MeasWork);
    if (ch.embedding.Enabled())
        ch.embedding.Embed(ch.Stimulus, ch.MeasWork);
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
        bool channelReady = false;

        for (int i = 0; i < traces.size(); ++i) {
            VNATrace* t = traces[i];
            if (!t || t->Channel != channel)
                continue;
            // The corrections and fixtures do not depend on the trace.
            if (!channelReady) {
                PrepareChannelData(*ch);
                channelReady = true;
            }

            CplxVector data = ch->MeasWork.GetSParam(t->Meas);
            if (t->EquationEnabled)
                t->EquationValid = EquationTools::EvaluateEquation(t->EquationString, data, *this);

            if (t->CalSetViewerEnabled) {
                CplxVector v;
                ch->calibration.GetCalSetStd(v, t->CalSetDisplay, t->CalSetStd, t->CalSetErr);
                if (t->CalSetDisplay == CalSetViewerErrorTerms)
                    data = v;
                else
                    InterpolateArray(ch->calibration.stimulus.GetFreqVector(), v, stim.GetFreqVector(), data);
            }

            if (t->HasMem
                && !TraceMath(data, start, stop, t->Mem.GetSParam(t->Meas), t->MemStart, t->MemStop, t->MathOp,
                              t->MathInterpolate)) {
                t->ClearMathMemory();
                controlsChanged = true;
                SysErr::AddSystemError(
                    ERR_OPERATION_FAILED,
                    QStringLiteral("Settings changed, trace memory no longer matches. Trace math has been reset."));
            }

            if (t->Gate.Enabled)
                GateSParamConv(data, start, step, t->Gate.Start, t->Gate.Stop, t->Gate.Type, t->Gate.Shape);

            QVector<double> x;
            CplxVector y;
            if (t->TransformEnabled) {
                TransformSParam(stim, t->Transform, data, x, y);
            } else {
                x.resize(data.size());
                for (int k = 0; k < x.size(); ++k)
                    x[k] = start + k * step;
                y = std::move(data);
            }

            if (t->Transform.AutoScale) {
                const QPair<double, double> full = GetTimeDomainFullScale(stim, t->Transform);
                if (full.first != t->Transform.Start || full.second != t->Transform.Stop) {
                    t->Transform.Start = full.first;
                    t->Transform.Stop = full.second;
                    if (i == activeTraceIndex.load())
                        autoScaleMoved = true;
                }
            }

            // Delay and offsets on the linear grid, also for transformed data.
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

            QVector<double> outX, outY;
            ConvertTraceFormat(t->Format, x, y, step, outX, outY);
            t->SetTrace(outX, outY);

            if (t->HasMem && t->ShowMemTrace && !t->TransformEnabled) {
                const CplxVector& m = t->Mem.GetSParam(t->Meas);
                const int n = m.size();
                const double mstep = n > 1 ? (t->MemStop - t->MemStart) / (n - 1) : 0.0;
                QVector<double> mx(n);
                for (int k = 0; k < n; ++k)
                    mx[k] = t->MemStart + k * mstep;
                ConvertTraceFormat(t->Format, mx, m, mstep, t->memX, t->memY);
            } else {
                t->memX.clear();
                t->memY.clear();
            }

            t->SmoothTrace();
            RunLimitTest(*t);
            RunRippleTest(*t);
            if (t->BWSearchEnabled && t->BWSearchTracking)
                t->PerformBandwidthSearch();
            if (t->StatsEnabled)
                t->Stats = t->GetStatistics(x);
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
