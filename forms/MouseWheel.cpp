#include "forms/MouseWheel.h"

#include <windows.h>

#include <algorithm>

int TWheelRows::Rows(int delta, int pageRows)
{
    UINT linesPerNotch = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &linesPerNotch, 0))
        linesPerNotch = 3;
    if (linesPerNotch == 0)
        return 0;
    const int rowsPerNotch =
        linesPerNotch == WHEEL_PAGESCROLL ? pageRows : static_cast<int>(std::min<UINT>(linesPerNotch, pageRows));
    if ((units_ > 0 && delta < 0) || (units_ < 0 && delta > 0))
        units_ = 0;
    units_ += delta * rowsPerNotch;
    const int rows = units_ / WHEEL_DELTA;
    units_ -= rows * WHEEL_DELTA;
    return -rows;  // a turn away from the user scrolls up
}
