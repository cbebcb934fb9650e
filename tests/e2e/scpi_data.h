#pragma once
// Data over remote control: measurements 1 to 4 of channel 1 on the four
// S-parameters, and the numbers of a reply (comma-separated values, complex
// data as real and imaginary pairs).
#include <QString>
#include <QStringList>
#include <QVector>

#include <complex>

#include "scpi_program.h"

namespace e2edata {

// Measurement n of channel 1 reads kParameters[n - 1].
inline const char* const kParameters[] = {"s11", "s21", "s12", "s22"};

inline void DefineFourParameters(scpitest::Program& p)
{
    p.Send(QStringLiteral(":CALC1:MEAS:DEL:ALL"));
    for (int m = 0; m < 4; ++m)
        p.Send(QStringLiteral(":CALC1:MEAS%1:DEF;:CALC1:MEAS%1:PAR %2").arg(m + 1).arg(kParameters[m]));
}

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

} // namespace e2edata
