#pragma once
// Helpers of the calibration dialogs while they collect measured standards:
// piecing a standard's vector together band by band, and the centre of the
// circle a sliding load's positions trace.

#include <complex>

#include <QVector>

#include "network_parameters.h"

// Copies src[i] into dst[i] wherever fmin <= freqs[i] <= fmax; every other
// point of dst, and any point src or freqs lacks, keeps its value. freqs
// must be the frequencies the values were measured at: the error-term
// builders read measured standards on the calibration's linear grid
// (start + i * step), so callers merge against that grid, whatever the sweep
// type.
void MergeCalMeas(const QVector<std::complex<double>>& src, QVector<std::complex<double>>& dst,
                  const QVector<double>& freqs, double fmin, double fmax);

// Replaces, point by point, the first slide's S11 (port 0) or S22 (any
// other port) by the centre of the circle through the three slides that
// span the largest triangle there; with hdr, likewise its S11HDR or S22HDR
// from the slides' HDR values. Fewer than three slides, or only collinear
// triples, give 0. Points some slide lacks are left unchanged.
void SolveSlidingLoad(SParametersRaw* slides, int count, int port, bool hdr);
