// The thinned curve against the plain polyline through every point: drawn
// aliased with a one-pixel pen, every lit pixel of either picture lies within
// one pixel of a lit pixel of the other.
#include "vna_plot_curve.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

const QSize kSize(640, 400);
const QRectF kGraticule(40, 30, 560, 340);

QImage Draw(bool literal, const PlotMapping& map, const std::vector<double>& x, const std::vector<double>& y,
            CurveKind kind)
{
    QImage img(kSize, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setClipRect(kGraticule);
    QPen pen(Qt::white, 1.0);
    pen.setCosmetic(true);
    p.setPen(pen);
    if (literal)
        DrawCurveLiteral(p, map, x.data(), y.data(), int(x.size()));
    else
        DrawCurve(p, map, x.data(), y.data(), int(x.size()), kind);
    return img;
}

// Lit pixels of a that have no lit pixel of b within one pixel.
int Unmatched(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == qRgb(0, 0, 0))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < b.width() && v < b.height() && b.pixel(u, v) != qRgb(0, 0, 0);
                }
            n += !near;
        }
    return n;
}

int Lit(const QImage& a)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != qRgb(0, 0, 0);
    return n;
}

TEST(PlotCurve, ThinnedCurveLightsThePixelsOfThePlainOne)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    struct Case {
        const char* name;
        CurveKind kind;
        double xmin, xmax, bottom, top;
        std::vector<double> x, y;
    };
    std::vector<Case> cases;
    {
        // A band-pass response whose stop band lies in a few dB of noise.
        Case c{"noisy rectangular", CurveKind::Rectangular, 40e6, 40e9, -100, 0, {}, {}};
        const int n = 20001;
        for (int i = 0; i < n; ++i) {
            const double f = 40e6 + (40e9 - 40e6) * i / (n - 1);
            const double d = (f - 20e9) / 2e9;
            c.x.push_back(f);
            c.y.push_back(-3.0 - 60.0 * d * d / (1 + d * d) + 3.0 * noise(rng));
        }
        cases.push_back(c);
    }
    {
        // A reflection circling the chart three times, spiralling inward.
        Case c{"Smith", CurveKind::Path, -1.6, 1.6, -1, 1, {}, {}};
        const int n = 20001;
        for (int i = 0; i < n; ++i) {
            const double a = 6 * M_PI * i / (n - 1);
            const double m = 0.9 - 0.7 * i / (n - 1);
            c.x.push_back(m * std::cos(a) + 3e-4 * noise(rng));
            c.y.push_back(m * std::sin(a) + 3e-4 * noise(rng));
        }
        cases.push_back(c);
    }
    {
        // x goes back once (a second sweep drawn over the first).
        Case c{"x goes back", CurveKind::Rectangular, 0, 1000, -10, 10, {}, {}};
        for (int i = 0; i < 4000; ++i) {
            const double x = i < 2000 ? i * 0.5 : (i - 2000) * 0.5;
            c.x.push_back(x);
            c.y.push_back((i < 2000 ? 5.0 : -5.0) * std::sin(x / 40.0) + 0.5 * noise(rng));
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotMapping map;
        ASSERT_TRUE(map.Set(kGraticule, c.xmin, c.xmax, c.bottom, c.top));
        const QImage plain = Draw(true, map, c.x, c.y, c.kind);
        const QImage thin = Draw(false, map, c.x, c.y, c.kind);
        ASSERT_GT(Lit(plain), 500);
        EXPECT_EQ(Unmatched(plain, thin), 0);
        EXPECT_EQ(Unmatched(thin, plain), 0);
    }
}

// Pixels of a at least `strong` that have no pixel of b at least `weak`
// within one pixel.
int UnmatchedAntialiased(const QImage& a, const QImage& b, int strong, int weak)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (qRed(a.pixel(x, y)) < strong)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < b.width() && v < b.height() && qRed(b.pixel(u, v)) >= weak;
                }
            n += !near;
        }
    return n;
}

long long Ink(const QImage& img)
{
    long long sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += qRed(img.pixel(x, y));
    return sum;
}

// Passing over crowded points changes the antialiased picture only in how
// the ink spreads: against the curve thinned with every point examined,
// every half-lit pixel of either has a pixel lit at least a sixteenth within
// one pixel in the other (a line moved by a pixel leaves none), and the ink
// totals agree within a few percent.
TEST(PlotCurve, PassingOverCrowdedPointsChangesOnlyAntialiasing)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    // A 64001-point reflection circling the chart three times: about twenty
    // points per pixel of its length, with jitter of a twentieth of a pixel.
    const int n = 64001;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 6 * M_PI * i / (n - 1);
        const double m = 0.9 - 0.7 * i / (n - 1);
        x[size_t(i)] = m * std::cos(a) + 3e-4 * noise(rng);
        y[size_t(i)] = m * std::sin(a) + 3e-4 * noise(rng);
    }
    PlotMapping map;
    ASSERT_TRUE(map.Set(kGraticule, -1.6, 1.6, -1, 1));
    for (double width : {1.0, 3.0}) {
        SCOPED_TRACE(width);
        auto draw = [&](double merge) {
            QImage img(kSize, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setClipRect(kGraticule);
            QPen pen(Qt::white, width);
            pen.setCosmetic(true);
            p.setPen(pen);
            DrawCurve(p, map, x.data(), y.data(), n, CurveKind::Path, merge);
            return img;
        };
        const QImage every = draw(0.0);
        const QImage passed = draw(kCurveMergePixels);
        ASSERT_GT(Ink(every), 0);
        EXPECT_EQ(UnmatchedAntialiased(every, passed, 128, 16), 0);
        EXPECT_EQ(UnmatchedAntialiased(passed, every, 128, 16), 0);
        EXPECT_NEAR(double(Ink(passed)) / double(Ink(every)), 1.0, 0.08);
    }
}

TEST(PlotCurve, MappingNeedsExtentAndFiniteFigures)
{
    PlotMapping map;
    EXPECT_TRUE(map.Set(kGraticule, 0, 10, -1, 1));
    EXPECT_EQ(map.Map(0, 1), kGraticule.topLeft());
    EXPECT_EQ(map.Map(10, -1), kGraticule.bottomRight());
    EXPECT_EQ(map.Transform().map(QPointF(5, 0)), map.Map(5, 0));
    const double inf = INFINITY;
    struct Row {
        QRectF g;
        double xmin, xmax, bottom, top;
    } rows[] = {{kGraticule, 1, 1, -1, 1},   {kGraticule, 0, 10, 2, 2},   {QRectF(0, 0, 0, 5), 0, 10, -1, 1},
                {kGraticule, 0, inf, -1, 1}, {kGraticule, 0, 10, NAN, 1}, {kGraticule, -1e308, 1e308, -1, 1}};
    for (const Row& r : rows)
        EXPECT_FALSE(map.Set(r.g, r.xmin, r.xmax, r.bottom, r.top));
}

} // namespace
