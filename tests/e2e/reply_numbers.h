#pragma once
// The numbers of a remote reply: comma-separated values, complex data as
// real and imaginary pairs.
#include <QString>
#include <QStringList>
#include <QVector>

#include <complex>

namespace e2ereply {

using Cplx = std::complex<double>;

inline QVector<Cplx> Pairs(const QString& reply)
{
    QVector<Cplx> out;
    const QStringList items = reply.split(QLatin1Char(','));
    for (int i = 0; i + 1 < items.size(); i += 2)
        out.append(Cplx(items[i].toDouble(), items[i + 1].toDouble()));
    return out;
}

inline QVector<double> Values(const QString& reply)
{
    QVector<double> out;
    for (const QString& item : reply.split(QLatin1Char(',')))
        out.append(item.toDouble());
    return out;
}

} // namespace e2ereply
