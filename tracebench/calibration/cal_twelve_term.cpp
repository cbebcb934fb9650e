#include "cal_twelve_term.h"

TwelveTerms TwelveTermsAt(const QVector<std::complex<double>> (&set)[12], int i)
{
    TwelveTerms e;
    for (int k = 0; k < 12; ++k)
        e[k] = set[k][i];
    return e;
}

SParamPoint CorrectTwelveTerm(const TwelveTerms& e, const SParamPoint& m)
{
    const std::complex<double>& e00 = e[0];
    const std::complex<double>& e11 = e[1];
    const std::complex<double>& e22 = e[2];
    const std::complex<double>& e10e01 = e[3];
    const std::complex<double>& e10e32 = e[4];
    const std::complex<double>& e30 = e[5];
    const std::complex<double>& e33 = e[6];
    const std::complex<double>& e22r = e[7];
    const std::complex<double>& e11r = e[8];
    const std::complex<double>& e23e32 = e[9];
    const std::complex<double>& e23e01 = e[10];
    const std::complex<double>& e03 = e[11];

    const std::complex<double> A = (m.S11 - e00) / e10e01;
    const std::complex<double> B = (m.S21 - e30) / e10e32;
    const std::complex<double> C = (m.S12 - e03) / e23e01;
    const std::complex<double> D = (m.S22 - e33) / e23e32;
    const std::complex<double> den = (1.0 + D * e22r) * (1.0 + A * e11) - C * B * e22 * e11r;

    SParamPoint s;
    s.S11 = (A * (1.0 + D * e22r) - C * B * e22) / den;
    s.S21 = B * (1.0 + D * (e22r - e22)) / den;
    s.S22 = (D * (1.0 + A * e11) - C * B * e11r) / den;
    s.S12 = C * (1.0 + A * (e11 - e11r)) / den;
    return s;
}
