#include "cal_twelve_term.h"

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
        : b_(b)
    {
        const double d = b.real() * b.real() + b.imag() * b.imag();
        fast_ = d > 1e-280 && d < 1e280;
        inv_ = fast_ ? 1.0 / d : 0.0;
    }

    cplx Into(cplx a) const
    {
        if (fast_ && std::fabs(a.real()) + std::fabs(a.imag()) < 1e140)
            return {(a.real() * b_.real() + a.imag() * b_.imag()) * inv_,
                    (a.imag() * b_.real() - a.real() * b_.imag()) * inv_};
        return a / b_;
    }

private:
    cplx b_;
    double inv_;
    bool fast_;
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

void CorrectTwelveTermBlock(const std::complex<double>* const terms[12], const std::complex<double>* const raw[4],
                            std::complex<double>* const out[4], int count)
{
    for (int j = 0; j < count; ++j) {
        const SParamPoint s = Correct(BlockColumn{terms, j}, {raw[0][j], raw[1][j], raw[2][j], raw[3][j]});
        out[0][j] = s.S11;
        out[1][j] = s.S21;
        out[2][j] = s.S12;
        out[3][j] = s.S22;
    }
}

void CorrectTwelveTermSet(const QVector<std::complex<double>> (&set)[12], const QVector<std::complex<double>>& s11,
                          const QVector<std::complex<double>>& s21, const QVector<std::complex<double>>& s12,
                          const QVector<std::complex<double>>& s22, SParameters& result)
{
    const std::complex<double>* terms[12];
    for (int k = 0; k < 12; ++k)
        terms[k] = set[k].constData();
    const std::complex<double>* const raw[4] = {s11.constData(), s21.constData(), s12.constData(), s22.constData()};
    std::complex<double>* const out[4] = {result.S11.data(), result.S21.data(), result.S12.data(), result.S22.data()};
    CorrectTwelveTermBlock(terms, raw, out, set[0].size());
}
