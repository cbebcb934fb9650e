// The bring-up bench program: raw receiver sweeps of the first instrument
// into "raws.csv" in the working folder.
#include "bringup.h"

int main()
{
    SweepRaw();
    return 0;
}
