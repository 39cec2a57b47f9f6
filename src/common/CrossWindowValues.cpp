/*
 * Holds the program's single set of cross-window values, created on first use.
 */
#include "common/CrossWindowValues.h"

CrossWindowValues& g()
{
    static CrossWindowValues values;
    return values;
}

void ResetCrossWindowValues()
{
    g() = CrossWindowValues();
}
