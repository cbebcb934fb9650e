#pragma once
// Helpers shared by the calibration tests: a scratch folder per test, file
// text in and out, and complex data as it comes back from a file.

#include <gtest/gtest.h>

#include <complex>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include "test_env.h"

namespace caltest {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;

// The value a complex point has after a trip through a file (single precision).
// The detour through a volatile float is needed: GCC 12 at -O2 folds away a
// double-float-double round trip of the parts of a std::complex<double>.
inline double NarrowPart(double d)
{
    volatile float f = static_cast<float>(d);
    return f;
}

inline cplx Narrow(cplx c)
{
    return cplx(NarrowPart(c.real()), NarrowPart(c.imag()));
}

inline CVector Narrow(const CVector& v)
{
    CVector out;
    out.reserve(v.size());
    for (const cplx& c : v)
        out.append(Narrow(c));
    return out;
}

// n distinct points whose values depend on seed, so that vectors differ.
inline CVector Ramp(int n, double seed)
{
    CVector v;
    v.reserve(n);
    for (int i = 0; i < n; ++i)
        v.append(cplx(seed + 0.001 * i + 1.0 / 3.0, -seed - 0.01 * i));
    return v;
}

class ScratchDir : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    QByteArray FileText(const QString& name) const
    {
        QFile f(Path(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    void WriteText(const QString& name, const QByteArray& text) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(text), text.size());
    }

    // Copies a fixture of tests/data/calibration into the scratch folder.
    QString Fixture(const QString& name) const
    {
        const QString dst = Path(name);
        QFile::remove(dst);
        EXPECT_TRUE(QFile::copy(testenv::DataDir() + "/calibration/" + name, dst)) << name.toStdString();
        QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner);
        return dst;
    }

    QTemporaryDir dir;
};

} // namespace caltest
