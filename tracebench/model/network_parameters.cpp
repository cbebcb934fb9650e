/*
 * Holds two-port data as one vector per parameter and does the matrix work on it point by point. S
 * sets are turned into T form, where networks in series multiply, and back again; StoT, TtoS and
 * Mult do this for a single point and serve the set-wide functions, the in-place cascade and the
 * plain array helpers alike. A raw sweep adds receiver vectors and two position counters, and a
 * member table drives its copying, clearing and storing. CommonSize bounds the set-wide
 * conversions, inversion and product when vector lengths differ.
 */
#include "network_parameters.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "application_settings.h"
#include "complex_division.h"
#include "interpolation.h"
#include "settings_fields.h"

using cplx = std::complex<double>;

namespace {

// The stored keys of a parameter set, for saving and loading alike.
constexpr auto kSParameterKeys = [](auto& p, auto&& field) {
    field("S11", p.S11);
    field("S21", p.S21);
    field("S12", p.S12);
    field("S22", p.S22);
};

// The sixteen vectors of a raw sweep with their keys: the eight parameters
// (normal, then high dynamic range) first, the eight receiver vectors after.
struct RawVector {
    const char* key;
    CplxVector SParametersRaw::*member;
};
// Add sums the entries below this index and copies the rest, so the parameter vectors must stay in
// the first eight rows and the receiver vectors after them.
constexpr int kRawParameters = 8;
constexpr RawVector kRawVectors[] = {
    {"S11", &SParametersRaw::S11},       {"S21", &SParametersRaw::S21},       {"S12", &SParametersRaw::S12},
    {"S22", &SParametersRaw::S22},       {"S11HDR", &SParametersRaw::S11HDR}, {"S21HDR", &SParametersRaw::S21HDR},
    {"S12HDR", &SParametersRaw::S12HDR}, {"S22HDR", &SParametersRaw::S22HDR}, {"a1Fwd", &SParametersRaw::a1Fwd},
    {"a2Fwd", &SParametersRaw::a2Fwd},   {"b1Fwd", &SParametersRaw::b1Fwd},   {"b2Fwd", &SParametersRaw::b2Fwd},
    {"a1Rev", &SParametersRaw::a1Rev},   {"a2Rev", &SParametersRaw::a2Rev},   {"b1Rev", &SParametersRaw::b1Rev},
    {"b2Rev", &SParametersRaw::b2Rev},
};

constexpr auto kRawKeys = [](auto& p, auto&& field) {
    for (const RawVector& v : kRawVectors)
        field(v.key, p.*v.member);
};

// One point's 2x2 matrix. Brace lists fill it row by row, so S values go in as S11, S12, S21, S22,
// not in the S11, S21, S12, S22 order of the vector lists.
struct Mat {
    cplx m11, m12, m21, m22;
};

// Row by row into out[0..3].
void Unpack(const Mat& m, cplx* out)
{
    out[0] = m.m11;
    out[1] = m.m12;
    out[2] = m.m21;
    out[3] = m.m22;
}

Mat StoT(cplx s11, cplx s12, cplx s21, cplx s22)
{
    // T is 1/S21 times the rows (-ds, S11) and (-S22, 1). A matched attenuator with S21 = S12 =
    // 0.5 has ds = -0.25 and gives T11 = 0.5, T22 = 2 and zeros elsewhere; a perfect through gives
    // the identity. S21 divides every term, so a point without forward transmission has no T form.
    const cplx ds = s11 * s22 - s12 * s21;
    return {Divide(-ds, s21), Divide(s11, s21), Divide(-s22, s21), Divide(cplx(1.0, 0.0), s21)};
}

Mat TtoS(cplx t11, cplx t12, cplx t21, cplx t22)
{
    // Undoes StoT: for an attenuator with T11 = 0.5 and T22 = 2, dt is 1, so S21 and S12 both come
    // back as 1 / 2 = 0.5.
    const cplx dt = t11 * t22 - t12 * t21;
    // Result in (S11, S12, S21, S22) order.
    return {Divide(t12, t22), Divide(dt, t22), Divide(cplx(1.0, 0.0), t22), Divide(-t21, t22)};
}

Mat Mult(const Mat& a, const Mat& b)
{
    // The order of the factors matters: the left one is the network nearer port 1.
    return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,
            a.m21 * b.m11 + a.m22 * b.m21, a.m21 * b.m12 + a.m22 * b.m22};
}

// The number of points every one of the vectors has: loops over several
// vectors of a set never read past the shortest one, whatever a file held.
int CommonSize(std::initializer_list<const CplxVector*> vectors)
{
    // -1 stands for no vector seen yet, which keeps it apart from a first vector that is empty.
    // Lengths 201, 201, 0 and 201 give 0, as does an empty list.
    int n = -1;
    for (const CplxVector* v : vectors)
        n = (n < 0) ? v->size() : std::min(n, v->size());
    return std::max(n, 0);
}

void SetAll(std::initializer_list<CplxVector*> vectors, int n)
{
    for (CplxVector* v : vectors) {
        v->resize(n);
        ZeroArray(*v);
    }
}

bool AllSized(std::initializer_list<const CplxVector*> vectors, int n)
{
    return std::all_of(vectors.begin(), vectors.end(), [n](const CplxVector* v) { return v->size() == n; });
}

} // namespace

// ---------------------------------------------------------------- SParameters

bool SParameters::ValidSize() const
{
    return AllSized({&S21, &S12, &S22}, S11.size());
}

CplxVector& SParameters::GetSParam(VNATraceMeas meas)
{
    switch (meas) {
    case VNATraceMeasS21: return S21;
    case VNATraceMeasS12: return S12;
    case VNATraceMeasS22: return S22;
    default: return S11;
    }
}

const CplxVector& SParameters::GetSParam(VNATraceMeas meas) const
{
    return const_cast<SParameters*>(this)->GetSParam(meas);
}

void SParameters::Resize(int n)
{
    // A set loaded with vectors of unequal length is rebuilt too: callers
    // (and the device writing a sweep) rely on n points in every vector.
    if (AllSized({&S11, &S21, &S12, &S22}, n))
        return;
    // A change of size drops the old samples, since SetAll zeroes every vector. A set that already
    // fits has returned above with its data kept, so Resize does not serve to clear one. A
    // negative n ends as 0.
    SetAll({&S11, &S21, &S12, &S22}, std::max(n, 0));
}

void SParameters::Clear()
{
    S11.clear();
    S21.clear();
    S12.clear();
    S22.clear();
}

void SParameters::Save(ApplicationSettings& s, const QString& group) const
{
    SaveGroup(s, group, *this, kSParameterKeys);
}

void SParameters::Load(ApplicationSettings& s, const QString& group)
{
    LoadGroup(s, group, *this, kSParameterKeys);
}

// ------------------------------------------------------------- SParametersRaw

SParametersRaw::SParametersRaw(const SParametersRaw& o)
{
    CopyVectors(o);
    fwdPos.store(o.fwdPos.load());
    revPos.store(o.revPos.load());
}

// Taking the positions with exchange(0) leaves the source at position 0, so it does not claim
// points whose vectors have moved here.
SParametersRaw::SParametersRaw(SParametersRaw&& o) noexcept
    : fwdPos(o.fwdPos.exchange(0)), revPos(o.revPos.exchange(0))
{
    for (const RawVector& v : kRawVectors)
        this->*v.member = std::move(o.*v.member);
}

SParametersRaw& SParametersRaw::operator=(const SParametersRaw& o)
{
    if (this != &o) {
        CopyVectors(o);
        fwdPos.store(o.fwdPos.load());
        revPos.store(o.revPos.load());
    }
    return *this;
}

SParametersRaw& SParametersRaw::operator=(SParametersRaw&& o) noexcept
{
    if (this != &o) {
        for (const RawVector& v : kRawVectors)
            this->*v.member = std::move(o.*v.member);
        fwdPos.store(o.fwdPos.exchange(0));
        revPos.store(o.revPos.exchange(0));
    }
    return *this;
}

void SParametersRaw::CopyVectors(const SParametersRaw& o)
{
    for (const RawVector& v : kRawVectors)
        this->*v.member = o.*v.member;
}

void SParametersRaw::Clear()
{
    ClearPositionOnly();
    for (const RawVector& v : kRawVectors)
        (this->*v.member).clear();
}

void SParametersRaw::ClearPositionOnly()
{
    fwdPos.store(0);
    revPos.store(0);
}

bool SParametersRaw::ValidSize() const
{
    // Looks at the four normal parameters only; the HDR and receiver vectors may still differ in
    // length, so PartialCopy measures all sixteen itself.
    return AllSized({&S21, &S12, &S22}, S11.size());
}

const CplxVector& SParametersRaw::GetSParam(VNATraceMeas meas) const
{
    switch (meas) {
    case VNATraceMeasS21: return S21;
    case VNATraceMeasS12: return S12;
    case VNATraceMeasS22: return S22;
    default: return S11;
    }
}

const CplxVector& SParametersRaw::GetReceiver(const QString& name, bool& ok) const
{
    ok = true;
    const QString n = name.toLower();
    if (n == QLatin1String("a1fwd")) return a1Fwd;
    if (n == QLatin1String("a2fwd")) return a2Fwd;
    if (n == QLatin1String("b1fwd")) return b1Fwd;
    if (n == QLatin1String("b2fwd")) return b2Fwd;
    if (n == QLatin1String("a1rev")) return a1Rev;
    if (n == QLatin1String("a2rev")) return a2Rev;
    if (n == QLatin1String("b1rev")) return b1Rev;
    if (n == QLatin1String("b2rev")) return b2Rev;
    ok = false;
    // A reference has to refer to something, so an unknown name yields a1Fwd as a filler; callers
    // must test ok before using it.
    return a1Fwd;
}

SParameters SParametersRaw::ToSParam() const
{
    SParameters s;
    s.S11 = S11;
    s.S21 = S21;
    s.S12 = S12;
    s.S22 = S22;
    return s;
}

void SParametersRaw::Resize(int n)
{
    // As for SParameters: the device writes n points into every vector.
    const std::initializer_list<CplxVector*> all = {&S11,   &S21,   &S12,   &S22,   &S11HDR, &S21HDR,
                                                    &S12HDR, &S22HDR, &a1Fwd, &a2Fwd, &b1Fwd,  &b2Fwd,
                                                    &a1Rev, &a2Rev, &b1Rev, &b2Rev};
    if (std::all_of(all.begin(), all.end(), [n](const CplxVector* v) { return v->size() == n; }))
        return;
    SetAll(all, std::max(n, 0));
}

void SParametersRaw::Scale(double k)
{
    const cplx factor(k, 0.0);
    // The receiver vectors stay unscaled because Add does not sum them: on a set holding the sum
    // of four sweeps, Scale(0.25) leaves the mean in the parameters and the last added sweep's
    // receivers.
    for (CplxVector* v : {&S11, &S21, &S12, &S22, &S11HDR, &S21HDR, &S12HDR, &S22HDR})
        for (cplx& x : *v)
            x *= factor;
}

void SParametersRaw::Add(const SParametersRaw& o)
{
    // The parameters add up; the receiver vectors are o's.
    for (int k = 0; k < kRawParameters; ++k) {
        CplxVector& to = this->*kRawVectors[k].member;
        const CplxVector& from = o.*kRawVectors[k].member;
        const int n = to.size();
        // A vector that is empty or differs in length from its counterpart is skipped on its own,
        // while the other parameters still add up. An empty target stays empty, so it needs its
        // size before the first Add.
        if (n == 0 || from.size() != n)
            continue;
        cplx* d = to.data();
        const cplx* s = from.constData();
        for (int i = 0; i < n; ++i)
            d[i] += s[i];
    }
    for (size_t k = kRawParameters; k < std::size(kRawVectors); ++k)
        this->*kRawVectors[k].member = o.*kRawVectors[k].member;
}

void SParametersRaw::PartialCopy(const SParametersRaw& o)
{
    if (o.S11.size() != S11.size())
        return;
    // Read once and before any sample, so the stored counters and the copy length come from the
    // same values even if o's counters move on.
    const int fwd = o.fwdPos.load();
    const int rev = o.revPos.load();
    fwdPos.store(fwd);
    revPos.store(rev);

    const CplxVector* from[] = {&o.S11,   &o.S21,   &o.S12,  &o.S22,  &o.S11HDR, &o.S21HDR,
                                &o.S12HDR, &o.S22HDR, &o.a1Fwd, &o.a2Fwd, &o.b1Fwd,  &o.b2Fwd,
                                &o.a1Rev, &o.a2Rev, &o.b1Rev, &o.b2Rev};
    CplxVector* to[] = {&S11,   &S21,   &S12,   &S22,   &S11HDR, &S21HDR, &S12HDR, &S22HDR,
                        &a1Fwd, &a2Fwd, &b1Fwd, &b2Fwd, &a1Rev,  &a2Rev,  &b1Rev,  &b2Rev};
    // Never past the shortest vector of either set, whatever revPos says.
    int n = rev;
    // With revPos at 120 and all vectors 201 long, points 0 to 119 are copied and 120 to 200 keep
    // their earlier values. One empty vector in either set brings n to 0 and no sample is copied,
    // though the counters have been taken over.
    for (int k = 0; k < 16; ++k)
        n = std::min({n, from[k]->size(), to[k]->size()});
    if (n <= 0)
        return;
    for (int k = 0; k < 16; ++k)
        std::copy(from[k]->constBegin(), from[k]->constBegin() + n, to[k]->begin());
}

void SParametersRaw::Save(ApplicationSettings& s, const QString& group) const
{
    SaveGroup(s, group, *this, kRawKeys);
}

void SParametersRaw::Load(ApplicationSettings& s, const QString& group)
{
    LoadGroup(s, group, *this, kRawKeys);
}

// ---------------------------------------------------------------- TParameters

void TParameters::Clear()
{
    T11.clear();
    T21.clear();
    T12.clear();
    T22.clear();
}

void TParameters::Resize(int n)
{
    n = std::max(n, 0);
    T11.resize(n);
    T21.resize(n);
    T12.resize(n);
    T22.resize(n);
}

void TParameters::LoadIdentity(int n)
{
    // The identity is the T form of a perfect through, so cascading with it leaves a network
    // unchanged.
    Resize(n);
    std::fill(T11.begin(), T11.end(), cplx(1.0, 0.0));
    std::fill(T21.begin(), T21.end(), cplx(0.0, 0.0));
    std::fill(T12.begin(), T12.end(), cplx(0.0, 0.0));
    std::fill(T22.begin(), T22.end(), cplx(1.0, 0.0));
}

void TParameters::FromSParams(const SParameters& s)
{
    Resize(s.Size());
    const int n = CommonSize({&s.S11, &s.S21, &s.S12, &s.S22});
    for (int i = 0; i < n; ++i) {
        const Mat t = StoT(s.S11[i], s.S12[i], s.S21[i], s.S22[i]);
        T11[i] = t.m11;
        T12[i] = t.m12;
        T21[i] = t.m21;
        T22[i] = t.m22;
    }
    // Points a malformed set has no data for carry none here either.
    for (int i = n; i < Size(); ++i)
        T11[i] = T12[i] = T21[i] = T22[i] = cplx();
}

void TParameters::ToSParams(SParameters& s) const
{
    s.Resize(Size());
    const int n = CommonSize({&T11, &T21, &T12, &T22});
    for (int i = 0; i < n; ++i) {
        const Mat m = TtoS(T11[i], T12[i], T21[i], T22[i]);
        s.S11[i] = m.m11;
        s.S12[i] = m.m12;
        s.S21[i] = m.m21;
        s.S22[i] = m.m22;
    }
}

void TParameters::Invert()
{
    const int n = CommonSize({&T11, &T21, &T12, &T22});
    for (int i = 0; i < n; ++i) {
        // Inverse of a 2x2 matrix: swap the diagonal, negate the other two, divide by the
        // determinant. A diagonal of 0.5 and 2 becomes 2 and 0.5, which cancels that network in a
        // cascade.
        const cplx r = Divide(cplx(1.0, 0.0), T11[i] * T22[i] - T12[i] * T21[i]);
        // Kept because T11 is overwritten before T22 needs its old value.
        const cplx t11 = T11[i];
        T11[i] = T22[i] * r;
        T12[i] = -T12[i] * r;
        T21[i] = -T21[i] * r;
        T22[i] = t11 * r;
    }
}

// ------------------------------------------------------------- free functions

TParameters TParamMult(const TParameters& a, const TParameters& b)
{
    // The copy gives c the size of a, and points beyond the shortest vector of either factor keep
    // a's values: with 5 points in a and 3 in b, points 3 and 4 are a's.
    TParameters c = a;
    const int n = std::min(CommonSize({&a.T11, &a.T21, &a.T12, &a.T22}),
                           CommonSize({&b.T11, &b.T21, &b.T12, &b.T22}));
    for (int i = 0; i < n; ++i) {
        const Mat m = Mult({a.T11[i], a.T12[i], a.T21[i], a.T22[i]}, {b.T11[i], b.T12[i], b.T21[i], b.T22[i]});
        c.T11[i] = m.m11;
        c.T12[i] = m.m12;
        c.T21[i] = m.m21;
        c.T22[i] = m.m22;
    }
    return c;
}

void CascadeInPlace(const TParameters& left, SParameters& s, const TParameters& right, int first, int last)
{
    // Non-const data() detaches a shared vector here, once, instead of at each element in the
    // loop.
    cplx* s11 = s.S11.data();
    cplx* s12 = s.S12.data();
    cplx* s21 = s.S21.data();
    cplx* s22 = s.S22.data();
    // The range is half-open, and the caller must keep it within every vector of left, s and
    // right.
    for (int i = first; i < last; ++i) {
        const Mat t = StoT(s11[i], s12[i], s21[i], s22[i]);
        // The product is left x s x right, so left sits at port 1. Passing inverted sets removes
        // those networks instead of adding them.
        const Mat l = Mult({left.T11[i], left.T12[i], left.T21[i], left.T22[i]}, t);
        const Mat m = Mult(l, {right.T11[i], right.T12[i], right.T21[i], right.T22[i]});
        const Mat r = TtoS(m.m11, m.m12, m.m21, m.m22);
        s11[i] = r.m11;
        s12[i] = r.m12;
        s21[i] = r.m21;
        s22[i] = r.m22;
    }
}

SParameters InterpolateSParams(const SParameters& s, const QVector<double>& freqs,
                               const QVector<double>& newFreqs)
{
    // The result then still has s's own points, not one per entry of newFreqs.
    if (s.Size() != freqs.size())
        return s;
    SParameters r;
    r.Resize(newFreqs.size());
    for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}) {
        const CplxVector& from = s.GetSParam(m);
        CplxVector& to = r.GetSParam(m);
        for (int i = 0; i < newFreqs.size(); ++i)
            to[i] = InterpolateArray(freqs, from, newFreqs[i]);
    }
    return r;
}

void Mat2x2_mult(const std::complex<double>* a, const std::complex<double>* b, std::complex<double>* c)
{
    // The inputs are copied into Mat values before Unpack writes, so c may be the same array as a
    // or b.
    Unpack(Mult({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}), c);
}

void Conv_stot(std::complex<double>* s, std::complex<double>* t)
{
    Unpack(StoT(s[0], s[1], s[2], s[3]), t);
}

void Conv_ttos(std::complex<double>* t, std::complex<double>* s)
{
    // Both arrays run row by row, 11, 12, 21, 22, as in Conv_stot, and t and s may be the same
    // array.
    Unpack(TtoS(t[0], t[1], t[2], t[3]), s);
}
