#pragma once
// The twelve-term two-port error model at one point, shared by the SOLT and
// SOLR models.

#include <array>
#include <complex>
#include <vector>

#include <QVector>

class SParameters;

// The four S-parameters of one frequency point.
struct SParamPoint {
    std::complex<double> S11;
    std::complex<double> S21;
    std::complex<double> S12;
    std::complex<double> S22;
};

// One point of a twelve-term set, in error-term storage order (CalSetErrTerm):
// e00, e11, e22, e10e01, e10e32, e30, e33, e22r, e11r, e23e32, e23e01, e03.
using TwelveTerms = std::array<std::complex<double>, 12>;

// Point i of a set of twelve vectors; the caller has checked the lengths.
TwelveTerms TwelveTermsAt(const QVector<std::complex<double>> (&set)[12], int i);

// The device's S-parameters from the raw ones measured through the terms.
SParamPoint CorrectTwelveTerm(const TwelveTerms& e, const SParamPoint& measured);

// CorrectTwelveTerm for count consecutive points: terms[k][j]
// is term k of point j; raw[p][j] and out[p][j] are S11, S21, S12, S22 (p = 0
// to 3) of point j.
void CorrectTwelveTermBlock(const std::complex<double>* const terms[12], const std::complex<double>* const raw[4],
                            std::complex<double>* const out[4], int count);

// A twelve-term set with real and imaginary parts in separate arrays, made
// once when the terms are built, so that a correction reads them as they
// are. It keeps a shared copy of the vectors it was made from: a write to
// any of them detaches it, and Describes() then tells that this layout is
// out of date.
class SplitTwelveTerms {
public:
    explicit SplitTwelveTerms(const QVector<std::complex<double>> (&set)[12]);

    // Whether set still holds exactly the vectors this was made from.
    bool Describes(const QVector<std::complex<double>> (&set)[12]) const;

    int Points() const { return m_points; }
    // Term k of every point; the arrays run on past Points() to whole blocks.
    const double* Re(int k) const { return m_values.data() + std::size_t(2 * k) * m_stride; }
    const double* Im(int k) const { return m_values.data() + std::size_t(2 * k + 1) * m_stride; }
    // What the correction derives from the terms alone, t = 0 to 5.
    const double* Derived(int t) const { return m_values.data() + std::size_t(24 + t) * m_stride; }

private:
    QVector<std::complex<double>> m_source[12];
    int m_points = 0;
    std::size_t m_stride = 0;
    std::vector<double> m_values;
};

// Every point of the raw S11, S21, S12 and S22 through its own terms of set,
// into result, which already holds as many points (the caller has checked
// all the lengths). split, when it describes set, is read in its place.
void CorrectTwelveTermSet(const QVector<std::complex<double>> (&set)[12], const QVector<std::complex<double>>& s11,
                          const QVector<std::complex<double>>& s21, const QVector<std::complex<double>>& s12,
                          const QVector<std::complex<double>>& s22, SParameters& result,
                          const SplitTwelveTerms* split = nullptr);

// CorrectTwelveTermSet for points [first, last) alone, the same to the bit:
// result's vectors hold at least last points and are not shared, so that
// ranges of one sweep may be corrected side by side on several threads.
void CorrectTwelveTermRange(const QVector<std::complex<double>> (&set)[12],
                            const QVector<std::complex<double>>& s11, const QVector<std::complex<double>>& s21,
                            const QVector<std::complex<double>>& s12, const QVector<std::complex<double>>& s22,
                            SParameters& result, int first, int last, const SplitTwelveTerms* split = nullptr);
