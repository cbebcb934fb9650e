/* The public header is valid C: built, never run. */
#include "sweepcore.h"

VNAStatusCode header_check(int handle, VNAComplex* out)
{
    VNAReference reference = 0;
    VNAStatusCode s = vnaGetReference(handle, &reference);
    if (s == vnaNoError)
        s = vnaBeginSweep(handle, out, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return s;
}
