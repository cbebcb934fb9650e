#pragma once
// Two-port network data: S-parameters of one sweep, the raw sweep container
// and cascade (T) parameters. Point i of every vector of a set belongs to the
// i-th frequency of the stimulus or list that goes with the set.
#include <atomic>
#include <complex>

#include <QString>
#include <QVector>

#include "vna_enums.h"

class ApplicationSettings;

using CplxVector = QVector<std::complex<double>>;

class SParameters {
public:
    SParameters() = default;

    int Size() const { return S11.size(); }
    // True when the four vectors have equal sizes.
    bool ValidSize() const;

    // S21, S12 or S22 for 1, 2, 3; S11 for 0 and any other value.
    CplxVector& GetSParam(VNATraceMeas meas);
    const CplxVector& GetSParam(VNATraceMeas meas) const;

    // Same size: data kept. Otherwise all four get n points, all zero.
    void Resize(int n);
    void Clear();

    void Save(ApplicationSettings& s, const QString& group) const;
    // A vector whose key is absent or empty keeps its contents.
    void Load(ApplicationSettings& s, const QString& group);

    CplxVector S11;
    CplxVector S21;
    CplxVector S12;
    CplxVector S22;
};

// Everything one sweep returns. The positions are read by other threads while
// the measurement thread writes them, hence atomic; copies take a snapshot.
class SParametersRaw {
public:
    SParametersRaw() = default;
    SParametersRaw(const SParametersRaw& o);
    SParametersRaw(SParametersRaw&& o) noexcept;
    SParametersRaw& operator=(const SParametersRaw& o);
    SParametersRaw& operator=(SParametersRaw&& o) noexcept;
    ~SParametersRaw() = default;

    // Positions 0 and all sixteen vectors emptied.
    void Clear();
    // Positions 0, data kept (an aborted incremental sweep).
    void ClearPositionOnly();

    int Size() const { return S11.size(); }
    // Compares the four S-parameter vectors only.
    bool ValidSize() const;

    const CplxVector& GetSParam(VNATraceMeas meas) const;
    // "a1fwd" ... "b2rev" in any case; an unknown name sets ok false and gives a1Fwd.
    const CplxVector& GetReceiver(const QString& name, bool& ok) const;
    SParameters ToSParam() const;

    // Same size: nothing changes. Otherwise all sixteen get n zero points.
    // Positions untouched.
    void Resize(int n);
    // Multiplies the four S-parameters and their high-dynamic-range versions.
    void Scale(double k);
    // Adds o's first eight vectors where sizes match (and are not 0), then
    // takes copies of o's receivers.
    void Add(const SParametersRaw& o);
    // Publishes the finished part of o (points below o's revPos) with o's
    // positions; nothing when the sizes differ.
    void PartialCopy(const SParametersRaw& o);

    void Save(ApplicationSettings& s, const QString& group) const;
    void Load(ApplicationSettings& s, const QString& group);

    CplxVector S11, S21, S12, S22;
    CplxVector S11HDR, S21HDR, S12HDR, S22HDR;
    CplxVector a1Fwd, a2Fwd, b1Fwd, b2Fwd;
    CplxVector a1Rev, a2Rev, b1Rev, b2Rev;
    std::atomic<int> fwdPos{0};
    std::atomic<int> revPos{0};

private:
    void CopyVectors(const SParametersRaw& o);
};

// Cascade parameters: b1 = T11 a2 + T12 b2 and a1 = T21 a2 + T22 b2, so a
// network A followed by B has the matrix A x B.
class TParameters {
public:
    TParameters() = default;

    int Size() const { return T11.size(); }
    void Clear();
    // Keeps existing points, new points are 0.
    void Resize(int n);
    void LoadIdentity(int n);
    void FromSParams(const SParameters& s);
    void ToSParams(SParameters& s) const;
    // The inverse matrix at every point; a singular point becomes inf or NaN.
    void Invert();

    CplxVector T11;
    CplxVector T21;
    CplxVector T12;
    CplxVector T22;
};

// a x b at every point; the result has a's size. Points of a beyond the end
// of b are taken as multiplied by the identity.
TParameters TParamMult(const TParameters& a, const TParameters& b);

// s = left x s x right, in cascade parameters, over points [first, last), in
// place: the same arithmetic as FromSParams, two TParamMult and ToSParams
// without their work sets. All three must hold at least last points.
void CascadeInPlace(const TParameters& left, SParameters& s, const TParameters& right, int first, int last);

// Resamples the set from its frequency list onto newFreqs (polar
// interpolation, end values held). A set whose size differs from its list is
// returned unchanged.
SParameters InterpolateSParams(const SParameters& s, const QVector<double>& freqs,
                               const QVector<double>& newFreqs);

// 2 x 2 complex matrices in row order (m11, m12, m21, m22): c = a x b.
void Mat2x2_mult(const std::complex<double>* a, const std::complex<double>* b, std::complex<double>* c);
// One point, row order: s = (S11, S12, S21, S22), t = (T11, T12, T21, T22).
void Conv_stot(std::complex<double>* s, std::complex<double>* t);
void Conv_ttos(std::complex<double>* t, std::complex<double>* s);
