#include "cal_one_port.h"

OnePortTerms SolveOnePort(const std::complex<double> actual[3], const std::complex<double> measured[3])
{
    // m = e00 + a m e11 - a (e00 e11 - e10e01): linear in e00, e11 and
    // delta = e00 e11 - e10e01, one row [1, a m, -a] per standard.
    std::complex<double> A[9];
    for (int k = 0; k < 3; ++k) {
        A[3 * k] = 1.0;
        A[3 * k + 1] = actual[k] * measured[k];
        A[3 * k + 2] = -actual[k];
    }
    std::complex<double> out[9] = {};
    InvertMatrix_3x3(A, out);
    std::complex<double> x[3];
    for (int r = 0; r < 3; ++r)
        x[r] = out[3 * r] * measured[0] + out[3 * r + 1] * measured[1] + out[3 * r + 2] * measured[2];
    return {x[0], x[1], x[0] * x[1] - x[2]};
}
