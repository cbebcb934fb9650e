#include "cal_twelve_term.h"

#include <algorithm>
#include <cmath>

#include "network_parameters.h"

namespace {

using cplx = std::complex<double>;

// Division by b. Every corrected point divides eight times, four times by
// one denominator, so the common case takes no library call and shares the
// reciprocal: the textbook formula where nothing on its way can overflow or
// underflow, the library's division (infinities, NaN, scaling) otherwise.
class Divisor {
public:
    explicit Divisor(cplx b)
        : m_b(b)
    {
        const double d = b.real() * b.real() + b.imag() * b.imag();
        m_fast = d > 1e-280 && d < 1e280;
        m_inv = m_fast ? 1.0 / d : 0.0;
    }

    cplx Into(cplx a) const
    {
        if (m_fast && std::fabs(a.real()) + std::fabs(a.imag()) < 1e140)
            return {(a.real() * m_b.real() + a.imag() * m_b.imag()) * m_inv,
                    (a.imag() * m_b.real() - a.real() * m_b.imag()) * m_inv};
        return a / m_b;
    }

private:
    cplx m_b;
    double m_inv;
    bool m_fast;
};

inline cplx Divide(cplx a, cplx b)
{
    return Divisor(b).Into(a);
}

// Term k of a point is e[k]: a TwelveTerms, or a block's column.
template <typename Terms>
[[gnu::always_inline]] inline SParamPoint Correct(const Terms& e, const SParamPoint& m)
{
    const cplx e00 = e[0];
    const cplx e11 = e[1];
    const cplx e22 = e[2];
    const cplx e10e01 = e[3];
    const cplx e10e32 = e[4];
    const cplx e30 = e[5];
    const cplx e33 = e[6];
    const cplx e22r = e[7];
    const cplx e11r = e[8];
    const cplx e23e32 = e[9];
    const cplx e23e01 = e[10];
    const cplx e03 = e[11];

    const cplx A = Divide(m.S11 - e00, e10e01);
    const cplx B = Divide(m.S21 - e30, e10e32);
    const cplx C = Divide(m.S12 - e03, e23e01);
    const cplx D = Divide(m.S22 - e33, e23e32);
    const cplx p = 1.0 + D * e22r;
    const cplx q = 1.0 + A * e11;
    const cplx CB = C * B;
    const cplx CBe22 = CB * e22;
    const Divisor den(p * q - CBe22 * e11r);

    SParamPoint s;
    s.S11 = den.Into(A * p - CBe22);
    s.S21 = den.Into(B * (1.0 + D * (e22r - e22)));
    s.S22 = den.Into(D * q - CB * e11r);
    s.S12 = den.Into(C * (1.0 + A * (e11 - e11r)));
    return s;
}

struct BlockColumn {
    const cplx* const* terms;
    int j;
    const cplx& operator[](int k) const { return terms[k][j]; }
};

struct SplitColumn {
    const SplitTwelveTerms& terms;
    int j;
    cplx operator[](int k) const { return {terms.Re(k)[j], terms.Im(k)[j]}; }
};

// The point loop works on blocks of points with real and imaginary parts in
// separate arrays, so that it compiles to the baseline SIMD; the last block
// is filled up with harmless values. Loops over a whole block have a fixed
// count and restrict-qualified arrays, which -O2 vectorizes.
constexpr int kLanes = 64;

struct Lanes {
    double re[kLanes];
    double im[kLanes];
};

// Raw values and results of one block; indices as in CorrectTwelveTermBlock.
struct Block {
    Lanes raw[4];
    Lanes out[4];
    // Non-zero where the block's arithmetic does not hold: that point is
    // computed again on the general path.
    double slow[kLanes];
};

// Lanes [lo, hi) from src[lo, hi); the others get fill (real part) and 0.
void Split(const cplx* __restrict src, int lo, int hi, double fill, Lanes& __restrict to)
{
    const double* const v = reinterpret_cast<const double*>(src);
    if (lo == 0 && hi == kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            to.re[j] = v[2 * j];
            to.im[j] = v[2 * j + 1];
        }
        return;
    }
    for (int j = 0; j < lo; ++j) {
        to.re[j] = fill;
        to.im[j] = 0.0;
    }
    for (int j = lo; j < hi; ++j) {
        to.re[j] = v[2 * j];
        to.im[j] = v[2 * j + 1];
    }
    for (int j = hi; j < kLanes; ++j) {
        to.re[j] = fill;
        to.im[j] = 0.0;
    }
}

// Lanes [lo, hi) into dst[lo, hi).
void Merge(const Lanes& __restrict from, int lo, int hi, cplx* __restrict dst)
{
    double* const v = reinterpret_cast<double*>(dst);
    if (lo == 0 && hi == kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            v[2 * j] = from.re[j];
            v[2 * j + 1] = from.im[j];
        }
        return;
    }
    for (int j = lo; j < hi; ++j) {
        v[2 * j] = from.re[j];
        v[2 * j + 1] = from.im[j];
    }
}

struct C {
    double r;
    double i;
};

// The operations as std::complex performs them on finite values.
inline C operator*(C a, C b) { return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r}; }
inline C operator-(C a, C b) { return {a.r - b.r, a.i - b.i}; }
inline C OnePlus(C a) { return {1.0 + a.r, a.i}; }
inline double Size(C a) { return std::fabs(a.r) + std::fabs(a.i); }

// What decides whether a point's divisions all take Divisor's fast path
// (every squared divisor within (1e-280, 1e280), every dividend's size below
// 1e140): sums and a minimum, so the check is two comparisons a point. The
// sums make it stricter than Divisor's, never looser; a NaN or infinity
// anywhere fails it.
struct Checks {
    double divisors = 0.0;   // sum of the squared divisors
    double smallest = 1.0;   // their minimum
    double dividends = 0.0;  // sum of the dividends' sizes
};

// The divisors among the terms (e10e01, e10e32, e23e01, e23e32, as Correct()
// divides by them) and what the correction derives from them alone: the
// reciprocal of each squared magnitude, and their sum and minimum for the
// checks.
constexpr int kDivisorTerms[4] = {3, 4, 10, 9};
constexpr int kDerived = 6; // 4 reciprocals, sum, minimum
constexpr int kSum = 4;
constexpr int kMin = 5;

struct DerivedLanes {
    double v[kDerived][kLanes];
};

// derived.v[] of a block's points from their terms re[k], im[k].
void DeriveLanes(const double* const* __restrict re, const double* const* __restrict im,
                 DerivedLanes& __restrict derived)
{
    for (int j = 0; j < kLanes; ++j) {
        Checks checks;
        const auto derive = [&](int t) {
            const int k = kDivisorTerms[t];
            const double d = re[k][j] * re[k][j] + im[k][j] * im[k][j];
            checks.divisors += d;
            checks.smallest = std::min(checks.smallest, d);
            derived.v[t][j] = 1.0 / d;
        };
        derive(0);
        derive(1);
        derive(2);
        derive(3);
        derived.v[kSum][j] = checks.divisors;
        derived.v[kMin][j] = checks.smallest;
    }
}

// Divisor's fast path without its branch.
struct FastDivisor {
    C b;
    double inv;

    FastDivisor(C b_, double inv_)
        : b(b_)
        , inv(inv_)
    {
    }

    FastDivisor(C b_, Checks& checks)
        : b(b_)
    {
        const double d = b.r * b.r + b.i * b.i;
        checks.divisors += d;
        checks.smallest = std::min(checks.smallest, d);
        inv = 1.0 / d;
    }

    C Into(C a, Checks& checks) const
    {
        checks.dividends += Size(a);
        return {(a.r * b.r + a.i * b.i) * inv, (a.i * b.r - a.r * b.i) * inv};
    }
};

// Correct() on every lane of the block. Where every division takes the fast
// path and every result is finite, each operation is the one Correct() does
// on the same values, so the results are the same to the bit; any other
// point (a non-finite or extreme value anywhere on its way) is marked slow.
// re[k] and im[k] hold term k of the block's points, derived[] what
// DeriveLanes() gives for them.
void CorrectLanes(const double* const* __restrict re, const double* const* __restrict im,
                  const double* const* __restrict derived, Block& __restrict b)
{
    for (int j = 0; j < kLanes; ++j) {
        const auto term = [&](int k) { return C{re[k][j], im[k][j]}; };
        const auto raw = [&](int p) { return C{b.raw[p].re[j], b.raw[p].im[j]}; };
        Checks checks;
        checks.divisors = derived[kSum][j];
        checks.smallest = derived[kMin][j];
        const C e11 = term(1), e22 = term(2), e22r = term(7), e11r = term(8);
        const C A = FastDivisor(term(3), derived[0][j]).Into(raw(0) - term(0), checks);
        const C B = FastDivisor(term(4), derived[1][j]).Into(raw(1) - term(5), checks);
        const C Cc = FastDivisor(term(10), derived[2][j]).Into(raw(2) - term(11), checks);
        const C D = FastDivisor(term(9), derived[3][j]).Into(raw(3) - term(6), checks);
        const C p = OnePlus(D * e22r);
        const C q = OnePlus(A * e11);
        const C CB = Cc * B;
        const C CBe22 = CB * e22;
        const FastDivisor den(p * q - CBe22 * e11r, checks);
        const C s11 = den.Into(A * p - CBe22, checks);
        const C s21 = den.Into(B * OnePlus(D * (e22r - e22)), checks);
        const C s22 = den.Into(D * q - CB * e11r, checks);
        const C s12 = den.Into(Cc * OnePlus(A * (e11 - e11r)), checks);
        // Infinite where any result is not finite (or, harmlessly, very large).
        const double results = (Size(s11) + Size(s21) + Size(s12) + Size(s22)) * 0x1p-1023;
        const double limits = checks.divisors * 1e-280 + checks.dividends * 1e-140 + results;
        b.slow[j] = (limits < 1.0 && checks.smallest > 1e-280) ? 0.0 : 1.0;
        b.out[0].re[j] = s11.r;
        b.out[0].im[j] = s11.i;
        b.out[1].re[j] = s21.r;
        b.out[1].im[j] = s21.i;
        b.out[2].re[j] = s12.r;
        b.out[2].im[j] = s12.i;
        b.out[3].re[j] = s22.r;
        b.out[3].im[j] = s22.i;
    }
}

} // namespace

TwelveTerms TwelveTermsAt(const QVector<std::complex<double>> (&set)[12], int i)
{
    TwelveTerms e;
    for (int k = 0; k < 12; ++k)
        e[k] = set[k][i];
    return e;
}

SParamPoint CorrectTwelveTerm(const TwelveTerms& e, const SParamPoint& m)
{
    return Correct(e, m);
}

namespace {

// Corrects lanes [lo, hi) of the block into out[p] + base + lo onwards, with
// term k of the block's points at re[k], im[k] and what is derived from them
// at derived[]; column(j) gives the complex terms of the block's point j for
// a point off the fast path.
template <typename Column>
void CorrectBlock(const double* const (&re)[12], const double* const (&im)[12],
                  const double* const (&derived)[kDerived], const Column& column, Block& b, int lo, int hi,
                  cplx* const out[4], int base)
{
    CorrectLanes(re, im, derived, b);
    for (int p = 0; p < 4; ++p)
        Merge(b.out[p], lo, hi, out[p] + base);
    for (int j = lo; j < hi; ++j) {
        if (b.slow[j] == 0.0)
            continue;
        const auto measured = [&](int p) { return cplx(b.raw[p].re[j], b.raw[p].im[j]); };
        const SParamPoint s = Correct(column(j), {measured(0), measured(1), measured(2), measured(3)});
        out[0][base + j] = s.S11;
        out[1][base + j] = s.S21;
        out[2][base + j] = s.S12;
        out[3][base + j] = s.S22;
    }
}

} // namespace

void CorrectTwelveTermBlock(const std::complex<double>* const terms[12], const std::complex<double>* const raw[4],
                            std::complex<double>* const out[4], int count)
{
    // A block is read whole before any of it is written: out may be raw.
    Block b;
    Lanes split[12];
    DerivedLanes derivedLanes;
    const double* re[12];
    const double* im[12];
    for (int k = 0; k < 12; ++k) {
        re[k] = split[k].re;
        im[k] = split[k].im;
    }
    const double* derived[kDerived];
    for (int t = 0; t < kDerived; ++t)
        derived[t] = derivedLanes.v[t];
    for (int first = 0; first < count; first += kLanes) {
        const int n = std::min(kLanes, count - first);
        for (int k = 0; k < 12; ++k)
            Split(terms[k] + first, 0, n, 1.0, split[k]);
        DeriveLanes(re, im, derivedLanes);
        for (int p = 0; p < 4; ++p)
            Split(raw[p] + first, 0, n, 0.0, b.raw[p]);
        CorrectBlock(re, im, derived, [&](int j) { return BlockColumn{terms, first + j}; }, b, 0, n, out, first);
    }
}

SplitTwelveTerms::SplitTwelveTerms(const QVector<std::complex<double>> (&set)[12])
{
    for (int k = 0; k < 12; ++k)
        m_source[k] = set[k];
    m_points = set[0].size();
    for (int k = 1; k < 12; ++k)
        m_points = std::min(m_points, set[k].size());
    m_stride = (std::size_t(m_points) + kLanes - 1) / kLanes * kLanes;
    // The padding divides by 1: harmless values on the fast path.
    m_values.assign((24 + kDerived) * m_stride, 0.0);
    for (int k = 0; k < 12; ++k) {
        double* re = m_values.data() + std::size_t(2 * k) * m_stride;
        double* im = re + m_stride;
        for (int i = 0; i < m_points; ++i) {
            re[i] = set[k][i].real();
            im[i] = set[k][i].imag();
        }
        std::fill(re + m_points, re + m_stride, 1.0);
    }
    for (std::size_t first = 0; first < m_stride; first += kLanes) {
        const double* re[12];
        const double* im[12];
        for (int k = 0; k < 12; ++k) {
            re[k] = Re(k) + first;
            im[k] = Im(k) + first;
        }
        DerivedLanes derived;
        DeriveLanes(re, im, derived);
        for (int t = 0; t < kDerived; ++t)
            std::copy(derived.v[t], derived.v[t] + kLanes, m_values.data() + std::size_t(24 + t) * m_stride + first);
    }
}

bool SplitTwelveTerms::Describes(const QVector<std::complex<double>> (&set)[12]) const
{
    for (int k = 0; k < 12; ++k) {
        if (set[k].constData() != m_source[k].constData() || set[k].size() != m_points)
            return false;
    }
    return true;
}

void CorrectTwelveTermRange(const QVector<std::complex<double>> (&set)[12],
                            const QVector<std::complex<double>>& s11, const QVector<std::complex<double>>& s21,
                            const QVector<std::complex<double>>& s12, const QVector<std::complex<double>>& s22,
                            SParameters& result, int first, int last, const SplitTwelveTerms* split)
{
    if (first >= last)
        return;
    const std::complex<double>* const raw[4] = {s11.constData(), s21.constData(), s12.constData(), s22.constData()};
    std::complex<double>* const out[4] = {result.S11.data(), result.S21.data(), result.S12.data(), result.S22.data()};
    if (!split || !split->Describes(set)) {
        const std::complex<double>* terms[12];
        for (int k = 0; k < 12; ++k)
            terms[k] = set[k].constData() + first;
        const std::complex<double>* const rawPart[4] = {raw[0] + first, raw[1] + first, raw[2] + first,
                                                        raw[3] + first};
        std::complex<double>* const outPart[4] = {out[0] + first, out[1] + first, out[2] + first, out[3] + first};
        CorrectTwelveTermBlock(terms, rawPart, outPart, last - first);
        return;
    }
    // Blocks on the layout's own grid, whose arrays run on to whole blocks: a
    // range that begins or ends inside a block computes the block's other
    // lanes too, but writes only its own points.
    Block b;
    for (int base = first - first % kLanes; base < last; base += kLanes) {
        const int lo = std::max(first, base) - base;
        const int hi = std::min(last, base + kLanes) - base;
        const double* re[12];
        const double* im[12];
        for (int k = 0; k < 12; ++k) {
            re[k] = split->Re(k) + base;
            im[k] = split->Im(k) + base;
        }
        const double* derived[kDerived];
        for (int t = 0; t < kDerived; ++t)
            derived[t] = split->Derived(t) + base;
        for (int p = 0; p < 4; ++p)
            Split(raw[p] + base, lo, hi, 0.0, b.raw[p]);
        CorrectBlock(re, im, derived, [&](int j) { return SplitColumn{*split, base + j}; }, b, lo, hi, out, base);
    }
}

void CorrectTwelveTermSet(const QVector<std::complex<double>> (&set)[12], const QVector<std::complex<double>>& s11,
                          const QVector<std::complex<double>>& s21, const QVector<std::complex<double>>& s12,
                          const QVector<std::complex<double>>& s22, SParameters& result,
                          const SplitTwelveTerms* split)
{
    CorrectTwelveTermRange(set, s11, s21, s12, s22, result, 0, set[0].size(), split);
}
