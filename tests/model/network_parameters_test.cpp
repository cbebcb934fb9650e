/*
 * Checks the S- and T-parameter containers, their conversions and 2x2 products, the raw sweep set
 * with its receiver waves and positions, and frequency interpolation. Random but seeded networks
 * are converted, multiplied or inverted, then compared with results derived independently from the
 * wave equations or with the input itself. Computed round trips get a small tolerance, while
 * copies and stored values are mostly compared exactly. The raw tests use a pattern in which each
 * value tells its vector and its index. Damaged sets with vectors of unequal length recur, because
 * resizing, conversion, adding and copying must stay within the shortest data they read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>

#include <QTemporaryDir>

#include "application_settings.h"
#include "network_parameters.h"

namespace {

using cplx = std::complex<double>;

// A reproducible two-port with every parameter well away from 0.
SParameters RandomNetwork(int n, unsigned seed)
{
    // The order in which the two arguments of std::polar are evaluated is unspecified, so one seed
    // may give different networks on different compilers. Tests should compare against values
    // derived from the same network, not against fixed numbers.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> mag(0.1, 0.9);
    std::uniform_real_distribution<double> ang(-M_PI, M_PI);
    SParameters s;
    s.Resize(n);
    for (int i = 0; i < n; ++i) {
        s.S11[i] = std::polar(mag(gen), ang(gen));
        s.S21[i] = std::polar(mag(gen), ang(gen));
        s.S12[i] = std::polar(mag(gen), ang(gen));
        s.S22[i] = std::polar(mag(gen), ang(gen));
    }
    return s;
}

// The value rounded to single precision. The volatile store keeps GCC 12's
// SLP vectoriser from dropping a narrowing followed by a widening.
double ToSingle(double d)
{
    volatile float f = static_cast<float>(d);
    return static_cast<double>(f);
}

double MaxDiff(const CplxVector& a, const CplxVector& b)
{
    // Unequal sizes count as infinitely different, so a result of the wrong length fails any
    // tolerance instead of passing on the common part.
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double d = 0;
    for (int i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

double MaxDiff(const SParameters& a, const SParameters& b)
{
    return std::max({MaxDiff(a.S11, b.S11), MaxDiff(a.S21, b.S21), MaxDiff(a.S12, b.S12), MaxDiff(a.S22, b.S22)});
}

double MaxDiff(const TParameters& a, const TParameters& b)
{
    return std::max({MaxDiff(a.T11, b.T11), MaxDiff(a.T21, b.T21), MaxDiff(a.T12, b.T12), MaxDiff(a.T22, b.T22)});
}

TParameters ToT(const SParameters& s)
{
    TParameters t;
    t.FromSParams(s);
    return t;
}

TParameters Identity(int n)
{
    TParameters t;
    t.LoadIdentity(n);
    return t;
}

// A followed by B, solved directly from the wave equations of the two
// networks joined at A's port 2 and B's port 1 (a2A = b1B, a1B = b2A).
SParameters CascadeByWaves(const SParameters& A, const SParameters& B)
{
    // B must have at least as many points as A, since A's size drives the loop.
    SParameters r;
    r.Resize(A.Size());
    for (int i = 0; i < A.Size(); ++i) {
        // Unknowns x = b2A (= a1B) and y = b1B (= a2A):
        //   x - S22A y = S21A a1,   -S11B x + y = S12B a2
        const cplx det = 1.0 - A.S22[i] * B.S11[i];
        // This is Cramer's rule for the two unknowns. With networks from RandomNetwork, S22A and
        // S11B are at most 0.9 in magnitude, so det is at least 1 - 0.81 = 0.19 and the division
        // is well conditioned.
        auto solve = [&](cplx a1, cplx a2, cplx& b1, cplx& b2) {
            const cplx r1 = A.S21[i] * a1;
            const cplx r2 = B.S12[i] * a2;
            const cplx x = (r1 + A.S22[i] * r2) / det;
            const cplx y = (r2 + B.S11[i] * r1) / det;
            b1 = A.S11[i] * a1 + A.S12[i] * y;
            b2 = B.S21[i] * x + B.S22[i] * a2;
        };
        // Driving one port with a unit wave and the other with none makes the outgoing waves equal
        // to one column of S: first S11 and S21, then S12 and S22.
        solve(1.0, 0.0, r.S11[i], r.S21[i]);
        solve(0.0, 1.0, r.S12[i], r.S22[i]);
    }
    return r;
}

TEST(TParametersTest, MatchTheWaveDefinition)
{
    // b1 = T11 a2 + T12 b2 and a1 = T21 a2 + T22 b2 for waves that satisfy
    // b1 = S11 a1 + S12 a2 and b2 = S21 a1 + S22 a2.
    const SParameters s = RandomNetwork(16, 1);
    const TParameters t = ToT(s);
    for (int i = 0; i < s.Size(); ++i) {
        // b2 is held while a2 takes two values. The pairs (a2, b2) are linearly independent, so
        // agreement for both fixes all four elements of T.
        for (const cplx& a2 : {cplx(1, 0), cplx(0.3, -0.7)}) {
            const cplx b2(-0.4, 0.2);
            // a2 and b2 are chosen freely and a1 follows from b2 = S21 a1 + S22 a2. This divides
            // by S21, which the random networks keep away from 0.
            const cplx a1 = (b2 - s.S22[i] * a2) / s.S21[i];
            const cplx b1 = s.S11[i] * a1 + s.S12[i] * a2;
            EXPECT_LT(std::abs(t.T11[i] * a2 + t.T12[i] * b2 - b1), 1e-12);
            EXPECT_LT(std::abs(t.T21[i] * a2 + t.T22[i] * b2 - a1), 1e-12);
        }
    }

    // The single-point form uses row order (11, 12, 21, 22).
    cplx sp[4] = {s.S11[3], s.S12[3], s.S21[3], s.S22[3]};
    cplx tp[4];
    Conv_stot(sp, tp);
    // The single-point conversion must give the same bits as the vector form, hence no tolerance
    // here; the way back is allowed rounding.
    EXPECT_EQ(tp[0], t.T11[3]);
    EXPECT_EQ(tp[1], t.T12[3]);
    EXPECT_EQ(tp[2], t.T21[3]);
    EXPECT_EQ(tp[3], t.T22[3]);
    cplx back[4];
    Conv_ttos(tp, back);
    for (int k = 0; k < 4; ++k)
        EXPECT_LT(std::abs(back[k] - sp[k]), 1e-12);
}

TEST(TParametersTest, Identities)
{
    const int n = 21;
    const SParameters A = RandomNetwork(n, 2);
    const SParameters B = RandomNetwork(n, 3);
    SParameters thru;
    thru.Resize(n);
    // Resize leaves zeros, so setting the two transmissions to 1 gives a matched thru: b1 = a2 and
    // b2 = a1. By the wave definition its T matrix is the identity.
    thru.S21.fill(1.0);
    thru.S12.fill(1.0);

    // Each case returns its largest deviation from the expected result, so one loop can hold them
    // all to the same limit.
    struct Case {
        const char* what;
        std::function<double()> error;
    };
    const Case cases[] = {
        {"S to T to S", [&] { SParameters s; ToT(A).ToSParams(s); return MaxDiff(s, A); }},
        {"thru is the identity", [&] { return MaxDiff(ToT(thru), Identity(n)); }},
        {"T x identity", [&] { return MaxDiff(TParamMult(ToT(A), Identity(n)), ToT(A)); }},
        {"identity x T", [&] { return MaxDiff(TParamMult(Identity(n), ToT(A)), ToT(A)); }},
        {"inverse x T", [&] {
             // Invert works in place, so it is applied to a fresh conversion, and the product is
             // checked from both sides.
             TParameters inv = ToT(A);
             inv.Invert();
             return std::max(MaxDiff(TParamMult(inv, ToT(A)), Identity(n)),
                             MaxDiff(TParamMult(ToT(A), inv), Identity(n)));
         }},
        {"A then B is A x B", [&] {
             SParameters s;
             // T gives the waves at port 1 from those at port 2. A's port 2 waves are B's port 1
             // waves, so the network nearest the input stands on the left.
             TParamMult(ToT(A), ToT(B)).ToSParams(s);
             return MaxDiff(s, CascadeByWaves(A, B));
         }},
        {"through a thru nothing changes", [&] {
             SParameters s;
             TParamMult(ToT(A), ToT(thru)).ToSParams(s);
             return MaxDiff(s, A);
         }},
        {"removing a fixture", [&] {
             // The de-embedding use: inverse(A) x (A then B) gives B back.
             TParameters inv = ToT(A);
             inv.Invert();
             SParameters s;
             TParamMult(inv, ToT(CascadeByWaves(A, B))).ToSParams(s);
             return MaxDiff(s, B);
         }},
    };
    for (const Case& c : cases)
        EXPECT_LT(c.error(), 1e-12) << c.what;
}

TEST(TParametersTest, MatrixProductInRowOrder)
{
    // The matrices do not commute, so swapped operands are caught: c[0] is (1+i)*5 + 2*(-1) =
    // 3+5i, while b times a would give 5+11i. Small whole numbers keep the products exact.
    const cplx a[4] = {{1, 1}, 2, 3, {0, -1}};
    const cplx b[4] = {5, {0, 2}, -1, 4};
    cplx c[4];
    Mat2x2_mult(a, b, c);
    EXPECT_EQ(c[0], a[0] * b[0] + a[1] * b[2]);
    EXPECT_EQ(c[1], a[0] * b[1] + a[1] * b[3]);
    EXPECT_EQ(c[2], a[2] * b[0] + a[3] * b[2]);
    EXPECT_EQ(c[3], a[2] * b[1] + a[3] * b[3]);
}

TEST(TParametersTest, SingularPointsStayLocal)
{
    SParameters s = RandomNetwork(3, 4);
    // The conversion divides by S21, so T22 = 1/S21 is not finite at this point. No error is
    // raised, and the neighbouring points must remain usable.
    s.S21[1] = 0.0;
    const TParameters t = ToT(s);
    EXPECT_FALSE(std::isfinite(std::abs(t.T22[1])));
    EXPECT_TRUE(std::isfinite(std::abs(t.T22[0])));
    EXPECT_TRUE(std::isfinite(std::abs(t.T22[2])));
}

TEST(TParametersTest, ResizeKeepsAndMultiplyReadsNoFurtherThanB)
{
    TParameters t = ToT(RandomNetwork(3, 5));
    const TParameters old = t;
    // Growing a T set keeps the old points and fills the new ones with zeros, not with the
    // identity. An S set behaves differently: a new size discards its values.
    t.Resize(5);
    ASSERT_EQ(t.Size(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.T21[i], old.T21[i]);
    EXPECT_EQ(t.T11[4], cplx());
    EXPECT_EQ(t.T22[3], cplx());

    // A shorter second operand counts as the identity beyond its end.
    const TParameters a = ToT(RandomNetwork(6, 6));
    const TParameters b = ToT(RandomNetwork(4, 7));
    const TParameters c = TParamMult(a, b);
    ASSERT_EQ(c.Size(), 6);
    for (int i = 0; i < 6; ++i) {
        // Points 0 to 3 are true products; at 4 and 5 the first operand passes through unchanged.
        const cplx expected = i < 4 ? a.T11[i] * b.T11[i] + a.T12[i] * b.T21[i] : a.T11[i];
        EXPECT_EQ(c.T11[i], expected) << i;
    }
    EXPECT_EQ(c.T22[5], a.T22[5]);
    // The result has the length of the first operand, so with the shorter set in front the extra
    // points of the second are ignored.
    EXPECT_EQ(TParamMult(b, a).Size(), 4);
}

TEST(SParametersTest, ResizeKeepsOnlyAtTheSameSize)
{
    SParameters s = RandomNetwork(4, 8);
    const SParameters old = s;
    s.Resize(4);
    EXPECT_EQ(MaxDiff(s, old), 0.0);

    // Growing, shrinking and emptying all discard the old values; even the points that would still
    // fit become zero.
    for (int n : {5, 2, 0}) {
        s = old;
        s.Resize(n);
        ASSERT_TRUE(s.ValidSize());
        ASSERT_EQ(s.Size(), n);
        for (const CplxVector* v : {&s.S11, &s.S21, &s.S12, &s.S22})
            for (const cplx& x : *v)
                EXPECT_EQ(x, cplx()) << n;
    }

    // A set whose vectors disagree (as a damaged file can leave it) is
    // rebuilt even when S11 already has the size.
    s = old;
    // S11 still has four points, so comparing its size alone would miss the damage. ValidSize
    // looks at the other vectors too.
    s.S21.resize(2);
    EXPECT_FALSE(s.ValidSize());
    s.Resize(4);
    EXPECT_TRUE(s.ValidSize());
    EXPECT_EQ(s.S11[0], cplx());
}

TEST(SParametersTest, GetSParamByMeasurement)
{
    SParameters s = RandomNetwork(2, 9);
    // Addresses are compared because the caller must get the member itself, not a copy. Values
    // outside the enumeration, such as 7 and -1, fall back to S11.
    EXPECT_EQ(&s.GetSParam(VNATraceMeasS11), &s.S11);
    EXPECT_EQ(&s.GetSParam(VNATraceMeasS21), &s.S21);
    EXPECT_EQ(&s.GetSParam(VNATraceMeasS12), &s.S12);
    EXPECT_EQ(&s.GetSParam(VNATraceMeasS22), &s.S22);
    EXPECT_EQ(&s.GetSParam(static_cast<VNATraceMeas>(7)), &s.S11);
    EXPECT_EQ(&s.GetSParam(static_cast<VNATraceMeas>(-1)), &s.S11);
}

TEST(SParametersTest, MalformedSetsAreReadWithinBounds)
{
    // Vectors of unequal length never make a conversion read past an end.
    SParameters s = RandomNetwork(5, 10);
    s.S12.resize(3);
    TParameters t;
    t.FromSParams(s);
    ASSERT_EQ(t.Size(), 5);
    // S12 ends after three points, so point 4 cannot be converted and stays zero, while the result
    // keeps the five points of the set.
    EXPECT_EQ(t.T11[4], cplx());
    t.T22.resize(2);
    SParameters back;
    t.ToSParams(back);
    EXPECT_EQ(back.Size(), 5);
    // No result is checked here; the call just has to cope with a T22 of two elements beside
    // vectors of five.
    t.Invert();
}

TEST(SParametersTest, SaveAndLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    const SParameters s = RandomNetwork(7, 11);
    {
        // The inner scope closes the first settings object before the file is opened again for
        // reading.
        ApplicationSettings st(path);
        s.Save(st, "Data");
        st.Save("Data/S22", QByteArray());  // an empty blob keeps the vector
    }
    ApplicationSettings st(path);
    EXPECT_EQ(st.settings.childGroups(), QStringList{"Data"});
    SParameters r;
    // S22 is filled beforehand because its stored blob is empty: Load must leave these two values
    // alone while the other three vectors get seven points.
    r.S22 = {1.0, 2.0};
    r.Load(st, "Data");
    ASSERT_EQ(r.Size(), 7);
    // The values are stored in single precision. For parts below 1 the rounding error is at most
    // about 3e-8 each, so 1e-7 is enough; the next check confirms the exact rounded value.
    EXPECT_LT(MaxDiff(r.S21, s.S21), 1e-7);
    EXPECT_EQ(r.S12[2], cplx(ToSingle(s.S12[2].real()), ToSingle(s.S12[2].imag())));
    EXPECT_EQ(r.S22, (CplxVector{1.0, 2.0}));
    // Load must leave the group it opened, or later keys would be looked up in the wrong place.
    EXPECT_EQ(st.settings.group(), QString());
}

// Element i of vector k is (base + k) + i*j, so a value names its origin. With base 1, the 11+2j
// expected below is vector 10, b1Fwd, at index 2. The order of the list sets k, and expected
// numbers in later tests depend on it.
SParametersRaw RawOf(int n, double base)
{
    SParametersRaw r;
    r.Resize(n);
    CplxVector* all[] = {&r.S11,   &r.S21,   &r.S12,  &r.S22,  &r.S11HDR, &r.S21HDR,
                         &r.S12HDR, &r.S22HDR, &r.a1Fwd, &r.a2Fwd, &r.b1Fwd,  &r.b2Fwd,
                         &r.a1Rev, &r.a2Rev, &r.b1Rev, &r.b2Rev};
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < n; ++i)
            (*all[k])[i] = cplx(base + k, i);
    return r;
}

TEST(SParametersRawTest, CopiesAndMovesKeepPositions)
{
    SParametersRaw r = RawOf(4, 0);
    r.fwdPos = 2;
    r.revPos = 3;
    // The copies are made first and then serve as the sources of the moves; r stays intact as the
    // reference, and a moved-from set is not read again.
    SParametersRaw copy(r);
    EXPECT_EQ(copy.fwdPos, 2);
    EXPECT_EQ(copy.revPos, 3);
    EXPECT_EQ(copy.b2Rev, r.b2Rev);
    SParametersRaw assigned;
    assigned = r;
    EXPECT_EQ(assigned.fwdPos, 2);
    EXPECT_EQ(assigned.revPos, 3);
    EXPECT_EQ(assigned.S22HDR, r.S22HDR);
    SParametersRaw moved(std::move(copy));
    EXPECT_EQ(moved.fwdPos, 2);
    EXPECT_EQ(moved.revPos, 3);
    EXPECT_EQ(moved.a2Fwd, r.a2Fwd);
    SParametersRaw moveAssigned;
    moveAssigned = std::move(assigned);
    EXPECT_EQ(moveAssigned.revPos, 3);
    EXPECT_EQ(moveAssigned.S11, r.S11);

    // Clearing the positions restarts the count but keeps the data and its size, whereas Clear
    // also empties the vectors.
    r.ClearPositionOnly();
    EXPECT_EQ(r.fwdPos, 0);
    EXPECT_EQ(r.revPos, 0);
    EXPECT_EQ(r.Size(), 4);
    r.fwdPos = 1;
    r.Clear();
    EXPECT_EQ(r.fwdPos, 0);
    EXPECT_EQ(r.Size(), 0);
    EXPECT_TRUE(r.b1Rev.isEmpty());
}

TEST(SParametersRawTest, ResizeZeroesEverythingOnAChange)
{
    SParametersRaw r = RawOf(3, 1);
    r.revPos = 3;
    r.Resize(3);
    EXPECT_EQ(r.b1Fwd[2], cplx(11, 2));
    // One short vector is enough to make the next Resize rebuild the whole set, even though the
    // requested size equals the current one.
    r.a2Rev.resize(1);  // a damaged load: the device would overrun it
    r.Resize(3);
    EXPECT_EQ(r.a2Rev.size(), 3);
    EXPECT_EQ(r.S11[2], cplx());
    r = RawOf(3, 1);
    r.revPos = 3;
    r.Resize(5);
    for (const CplxVector* v : {&r.S11, &r.S22HDR, &r.a1Fwd, &r.b2Rev}) {
        ASSERT_EQ(v->size(), 5);
        for (const cplx& x : *v)
            EXPECT_EQ(x, cplx());
    }
    // Resize zeroes data but does not touch the positions; a caller that starts a new sweep has to
    // reset them separately.
    EXPECT_EQ(r.revPos, 3);
}

TEST(SParametersRawTest, ReceiversByName)
{
    const SParametersRaw r = RawOf(1, 0);
    // Names match whatever their case but must otherwise be exact: a leading space is refused. An
    // unknown name still yields a usable reference, to a1Fwd, so callers must look at ok to notice
    // the failure.
    struct Case {
        const char* name;
        const CplxVector* expected;
        bool ok;
    };
    const Case cases[] = {
        {"a1fwd", &r.a1Fwd, true}, {"A2FWD", &r.a2Fwd, true}, {"b1Fwd", &r.b1Fwd, true},
        {"b2fwd", &r.b2Fwd, true}, {"a1rev", &r.a1Rev, true}, {"a2Rev", &r.a2Rev, true},
        {"b1rev", &r.b1Rev, true}, {"B2REV", &r.b2Rev, true}, {"c1fwd", &r.a1Fwd, false},
        {"", &r.a1Fwd, false},     {" a1fwd", &r.a1Fwd, false},
    };
    for (const Case& c : cases) {
        // Presetting ok to the opposite of what is expected proves that the call writes it on
        // success and on failure.
        bool ok = !c.ok;
        EXPECT_EQ(&r.GetReceiver(c.name, ok), c.expected) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
    EXPECT_EQ(&r.GetSParam(VNATraceMeasS12), &r.S12);
    EXPECT_EQ(&r.GetSParam(static_cast<VNATraceMeas>(7)), &r.S11);
    const SParameters s = r.ToSParam();
    EXPECT_EQ(s.S21, r.S21);
    EXPECT_EQ(s.S22, r.S22);
}

TEST(SParametersRawTest, AddAndScaleAverageSweeps)
{
    SParametersRaw sum = RawOf(3, 0);
    sum.revPos = 2;
    SParametersRaw other = RawOf(3, 100);
    other.S12HDR.resize(2);  // a size mismatch skips that vector only
    // S-parameters and their HDR versions are summed, but the receiver waves are replaced by those
    // of the added set. For S11[1] this gives (0+1j) + (100+1j) = 100+2j.
    sum.Add(other);
    EXPECT_EQ(sum.S11[1], cplx(0 + 100, 2));
    EXPECT_EQ(sum.S22HDR[2], cplx(7 + 107, 4));
    EXPECT_EQ(sum.S12HDR[0], cplx(6, 0));
    EXPECT_EQ(sum.a1Fwd, other.a1Fwd);
    EXPECT_EQ(sum.b2Rev, other.b2Rev);
    EXPECT_EQ(sum.revPos, 2);

    // Scaling by one over the number of added sweeps, here 1/2, turns the sum into the mean.
    // S12HDR was skipped by Add but is scaled all the same, from 6 to 3.
    sum.Scale(0.5);
    EXPECT_EQ(sum.S11[1], cplx(50, 1));
    EXPECT_EQ(sum.S12HDR[0], cplx(3, 0));
    EXPECT_EQ(sum.a1Fwd, other.a1Fwd);  // receivers are not scaled

    // Adding an empty set leaves the S-parameters and empties the receivers.
    SParametersRaw r = RawOf(3, 0);
    r.Add(SParametersRaw());
    EXPECT_EQ(r.S21, RawOf(3, 0).S21);
    EXPECT_TRUE(r.a1Fwd.isEmpty());
    EXPECT_TRUE(r.b2Rev.isEmpty());

    // Scale is full complex multiplication by k + 0i.
    SParametersRaw inf;
    const double infinity = std::numeric_limits<double>::infinity();
    inf.S11 = {cplx(infinity, 0)};
    // The imaginary part contains infinity times 0, which is NaN. Scaling the two parts separately
    // would give 0 there and change the result.
    inf.Scale(2.0);
    EXPECT_EQ(inf.S11[0].real(), infinity);
    EXPECT_TRUE(std::isnan(inf.S11[0].imag()));
}

TEST(SParametersRawTest, PartialCopyPublishesTheFinishedPoints)
{
    const SParametersRaw src = [] {
        SParametersRaw r = RawOf(5, 100);
        r.fwdPos = 4;
        r.revPos = 2;
        return r;
    }();
    SParametersRaw dst = RawOf(5, 0);
    // revPos alone limits the copy: points 0 and 1 of all vectors are taken, forward receivers
    // included, although fwdPos is already 4. Both positions are passed on.
    dst.PartialCopy(src);
    EXPECT_EQ(dst.fwdPos, 4);
    EXPECT_EQ(dst.revPos, 2);
    EXPECT_EQ(dst.S11[1], src.S11[1]);
    EXPECT_EQ(dst.b2Rev[1], src.b2Rev[1]);
    EXPECT_EQ(dst.S11[2], RawOf(5, 0).S11[2]);
    EXPECT_EQ(dst.b2Rev[4], RawOf(5, 0).b2Rev[4]);

    SParametersRaw none = RawOf(5, 0);
    SParametersRaw zeroPos = RawOf(5, 100);
    zeroPos.fwdPos = 3;
    // With revPos at 0 no point is copied, yet the forward progress is still published.
    none.PartialCopy(zeroPos);
    EXPECT_EQ(none.fwdPos, 3);
    EXPECT_EQ(none.revPos, 0);
    EXPECT_EQ(none.S11, RawOf(5, 0).S11);

    SParametersRaw otherSize = RawOf(4, 0);
    // Sets of different size are left alone: neither data nor revPos changes.
    otherSize.PartialCopy(src);
    EXPECT_EQ(otherSize.revPos, 0);
    EXPECT_EQ(otherSize.S11, RawOf(4, 0).S11);

    // revPos beyond some vector of either set: copies up to the shortest.
    SParametersRaw big = RawOf(5, 100);
    big.revPos = 9;
    // The shortest vector of either set has three points, so 0 to 2 are copied and index 3 keeps
    // its old value. The position is passed on as 9, without being cut to the data.
    big.b1Rev.resize(3);
    SParametersRaw into = RawOf(5, 0);
    into.a2Fwd.resize(4);
    into.PartialCopy(big);
    EXPECT_EQ(into.revPos, 9);
    EXPECT_EQ(into.S11[2], big.S11[2]);
    EXPECT_EQ(into.S11[3], RawOf(5, 0).S11[3]);
    EXPECT_EQ(into.a2Fwd.size(), 4);
    EXPECT_EQ(into.b1Rev[2], big.b1Rev[2]);
}

TEST(SParametersRawTest, SaveAndLoadTheSixteenVectors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("raw.ini");
    SParametersRaw r = RawOf(3, 0.25);
    r.fwdPos = 3;
    r.revPos = 3;
    {
        ApplicationSettings st(path);
        st.BeginGroup("Channel");
        r.Save(st, "Raw");
        st.EndGroup();
    }
    ApplicationSettings st(path);
    st.BeginGroup("Channel/Raw");
    // The key list is complete, which shows that fwdPos and revPos are not stored.
    EXPECT_EQ(st.settings.childKeys(),
              (QStringList{"S11", "S11HDR", "S12", "S12HDR", "S21", "S21HDR", "S22", "S22HDR", "a1Fwd",
                           "a1Rev", "a2Fwd", "a2Rev", "b1Fwd", "b1Rev", "b2Fwd", "b2Rev"}));
    st.Remove("b2Rev");
    st.EndGroup();

    SParametersRaw back;
    // The key of b2Rev was removed, so this value must survive the load, as must the position set
    // next. The base 0.25 makes the stored numbers exact even in single precision, so the checks
    // need no tolerance.
    back.b2Rev = {7.0};
    back.revPos = 1;
    st.BeginGroup("Channel");
    back.Load(st, "Raw");
    st.EndGroup();
    EXPECT_EQ(back.revPos, 1);
    EXPECT_EQ(back.fwdPos, 0);
    const SParametersRaw expected = RawOf(3, 0.25);
    EXPECT_EQ(back.S11, expected.S11);
    EXPECT_EQ(back.S22HDR, expected.S22HDR);
    EXPECT_EQ(back.a1Fwd, expected.a1Fwd);
    EXPECT_EQ(back.b1Rev, expected.b1Rev);
    EXPECT_EQ(back.b2Rev, (CplxVector{7.0}));
}

TEST(InterpolateSParamsTest, EdgeCases)
{
    SParameters s;
    s.S11 = {cplx(1, 0), cplx(0, 1), cplx(2, 0)};
    s.S21 = {2.0, 4.0, 6.0};
    s.S12 = {1.0, 1.0, 1.0};
    s.S22 = {0.5, 0.5, 0.5};
    const QVector<double> f{1e9, 2e9, 3e9};

    // Polar midpoint, held end values, and every parameter resampled.
    const SParameters r = InterpolateSParams(s, f, {0.5e9, 1.5e9, 2.25e9, 3e9, 4e9});
    ASSERT_TRUE(r.ValidSize());
    ASSERT_EQ(r.Size(), 5);
    EXPECT_EQ(r.S11[0], s.S11[0]);
    EXPECT_NEAR(std::abs(r.S11[1]), 1.0, 1e-12);
    EXPECT_NEAR(std::arg(r.S11[1]), M_PI / 4, 1e-12);
    EXPECT_NEAR(std::abs(r.S21[2] - 4.5), 0.0, 1e-12);
    EXPECT_EQ(r.S21[3], 6.0);
    EXPECT_EQ(r.S22[4], 0.5);

    // A list that does not match the set: the set comes back unchanged.
    const SParameters same = InterpolateSParams(s, {1e9, 2e9}, {1e9, 1.5e9, 2e9, 2.5e9});
    EXPECT_EQ(MaxDiff(same, s), 0.0);

    // Nothing to interpolate from: zeros as long as the target list.
    const SParameters zeros = InterpolateSParams(SParameters(), {}, {1e9, 2e9});
    ASSERT_EQ(zeros.Size(), 2);
    EXPECT_TRUE(zeros.ValidSize());
    EXPECT_EQ(zeros.S12[1], cplx());

    EXPECT_EQ(InterpolateSParams(s, f, {}).Size(), 0);
}

} // namespace
