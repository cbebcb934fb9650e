#include "cal_twelve_term.h"

#include <gtest/gtest.h>

#include <QVector>

#include "network_parameters.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using cplx = std::complex<double>;

// The same bits, so that NaNs of the same kind compare equal.
bool Same(cplx a, cplx b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Values that take the block path's slow lane: every way a point can leave
// the fast arithmetic, placed as one term or one raw value of a point.
const cplx kOdd[] = {
    {0.0, 0.0},                                           // zero divisor
    {1e-150, 0.0},                                        // squared divisor below 1e-280
    {1e150, -1e150},                                      // squared divisor above 1e280
    {1e141, 0.0},                                         // dividend too large
    {std::numeric_limits<double>::infinity(), 0.0},
    {0.0, -std::numeric_limits<double>::infinity()},
    {std::numeric_limits<double>::quiet_NaN(), 1.0},
    {std::numeric_limits<double>::denorm_min(), 0.0},
    {1e300, 1e300},                                       // overflows on the way
};

// Blocks of any length, with odd values scattered among ordinary ones, give
// the one-point correction's results to the bit, also corrected in place.
TEST(TwelveTerm, BlockEqualsThePointCorrection)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int count : {1, 63, 64, 65, 200, 1000}) {
        std::vector<cplx> terms[12];
        std::vector<cplx> raw[4];
        for (int k = 0; k < 12; ++k) {
            const bool tracking = k == 3 || k == 4 || k == 9 || k == 10;
            for (int j = 0; j < count; ++j)
                terms[k].push_back(tracking ? cplx(0.8 + 0.1 * u(rng), 0.2 * u(rng)) : 0.1 * cplx(u(rng), u(rng)));
        }
        for (int p = 0; p < 4; ++p)
            for (int j = 0; j < count; ++j)
                raw[p].push_back(cplx(u(rng), u(rng)));
        // Every odd value once as each term and each raw value, where the count allows.
        int j = 0;
        for (const cplx odd : kOdd) {
            for (int slot = 0; slot < 16 && j < count; ++slot, j += 3)
                (slot < 12 ? terms[slot][j] : raw[slot - 12][j]) = odd;
        }

        const cplx* termPtr[12];
        for (int k = 0; k < 12; ++k)
            termPtr[k] = terms[k].data();
        std::vector<cplx> out[4] = {raw[0], raw[1], raw[2], raw[3]};
        const cplx* const rawPtr[4] = {raw[0].data(), raw[1].data(), raw[2].data(), raw[3].data()};
        cplx* const outPtr[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        std::vector<cplx> inPlace[4] = {raw[0], raw[1], raw[2], raw[3]};
        cplx* const inPlacePtr[4] = {inPlace[0].data(), inPlace[1].data(), inPlace[2].data(), inPlace[3].data()};
        CorrectTwelveTermBlock(termPtr, rawPtr, outPtr, count);
        CorrectTwelveTermBlock(termPtr, inPlacePtr, inPlacePtr, count);
        // The whole set, through its split layout.
        QVector<cplx> set[12];
        for (int k = 0; k < 12; ++k)
            set[k] = QVector<cplx>(terms[k].begin(), terms[k].end());
        const SplitTwelveTerms split(set);
        ASSERT_TRUE(split.Describes(set));
        const QVector<cplx> rawSet[4] = {QVector<cplx>(raw[0].begin(), raw[0].end()),
                                         QVector<cplx>(raw[1].begin(), raw[1].end()),
                                         QVector<cplx>(raw[2].begin(), raw[2].end()),
                                         QVector<cplx>(raw[3].begin(), raw[3].end())};
        SParameters viaSplit;
        viaSplit.Resize(count);
        CorrectTwelveTermSet(set, rawSet[0], rawSet[1], rawSet[2], rawSet[3], viaSplit, &split);
        const QVector<cplx>* splitOut[4] = {&viaSplit.S11, &viaSplit.S21, &viaSplit.S12, &viaSplit.S22};

        for (int i = 0; i < count; ++i) {
            TwelveTerms e;
            for (int k = 0; k < 12; ++k)
                e[k] = terms[k][i];
            const SParamPoint s = CorrectTwelveTerm(e, {raw[0][i], raw[1][i], raw[2][i], raw[3][i]});
            const cplx want[4] = {s.S11, s.S21, s.S12, s.S22};
            for (int p = 0; p < 4; ++p) {
                EXPECT_TRUE(Same(out[p][i], want[p])) << "count " << count << " point " << i << " S" << p;
                EXPECT_TRUE(Same(inPlace[p][i], want[p])) << "in place, count " << count << " point " << i;
                EXPECT_TRUE(Same((*splitOut[p])[i], want[p])) << "split, count " << count << " point " << i;
            }
        }
    }
}

// A range of the set, also one that begins or ends inside a block of the
// split layout, writes its own points, to the bit those of the whole set,
// and no others.
TEST(TwelveTerm, RangeWritesItsOwnPointsOfTheWholeSet)
{
    const int n = 300;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    QVector<cplx> set[12];
    for (int k = 0; k < 12; ++k) {
        const bool tracking = k == 3 || k == 4 || k == 9 || k == 10;
        for (int j = 0; j < n; ++j)
            set[k] << (tracking ? cplx(0.8 + 0.1 * u(rng), 0.2 * u(rng)) : 0.1 * cplx(u(rng), u(rng)));
    }
    QVector<cplx> raw[4];
    for (QVector<cplx>& v : raw)
        for (int j = 0; j < n; ++j)
            v << cplx(u(rng), u(rng));
    // Slow lanes at a range's edges and inside.
    set[3][36] = kOdd[1];
    raw[1][37] = kOdd[4];
    set[9][129] = kOdd[0];
    const SplitTwelveTerms split(set);
    SParameters whole;
    whole.Resize(n);
    CorrectTwelveTermSet(set, raw[0], raw[1], raw[2], raw[3], whole);

    const cplx sentinel(-7.0, 3.0);
    const struct {
        int first;
        int last;
    } ranges[] = {{0, 1}, {0, 64}, {1, 37}, {37, 130}, {64, 65}, {100, 300}, {299, 300}, {0, 300}, {5, 5}};
    for (const SplitTwelveTerms* layout : {&split, static_cast<const SplitTwelveTerms*>(nullptr)}) {
        for (const auto& r : ranges) {
            SParameters out;
            for (QVector<cplx>* v : {&out.S11, &out.S21, &out.S12, &out.S22})
                *v = QVector<cplx>(n, sentinel);
            CorrectTwelveTermRange(set, raw[0], raw[1], raw[2], raw[3], out, r.first, r.last, layout);
            for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}) {
                for (int i = 0; i < n; ++i) {
                    const bool inside = i >= r.first && i < r.last;
                    EXPECT_TRUE(Same(out.GetSParam(m)[i], inside ? whole.GetSParam(m)[i] : sentinel))
                        << (layout ? "split" : "vectors") << " range " << r.first << "-" << r.last << " point " << i
                        << " S" << m;
                }
            }
        }
    }
}

// A term written after the layout was made (in place, as a vector the set
// alone holds would be) is what the correction then uses.
TEST(TwelveTerm, SplitLayoutGoesOutOfDateWhenATermIsWritten)
{
    const int n = 70;
    QVector<cplx> set[12];
    for (int k = 0; k < 12; ++k)
        set[k] = QVector<cplx>(n, k == 3 || k == 4 || k == 9 || k == 10 ? cplx(1.0) : cplx(0.0));
    const QVector<cplx> raw(n, cplx(0.5, 0.25));
    const SplitTwelveTerms split(set);
    set[3][n - 1] = 2.0;
    set[0][0] = 0.5;
    EXPECT_FALSE(split.Describes(set));
    SParameters s;
    s.Resize(n);
    CorrectTwelveTermSet(set, raw, raw, raw, raw, s, &split);
    EXPECT_EQ(s.S11[0], cplx(0.0, 0.25));
    EXPECT_EQ(s.S11[n - 1], cplx(0.25, 0.125));
    EXPECT_EQ(s.S11[1], cplx(0.5, 0.25));
}

} // namespace
