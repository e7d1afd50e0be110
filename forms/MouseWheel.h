// The mouse wheel in rows, as the system's setting asks: the rows per notch
// of SPI_GETWHEELSCROLLLINES, at most a page. Fine-grained wheels and touch
// pads send small deltas: they add up to rows, and a turn the other way
// starts afresh.
#pragma once

class TWheelRows {
public:
    // The rows a WM_MOUSEWHEEL delta moves a view of `pageRows` rows down
    // (up when negative); 0 until the deltas add up to a row.
    int Rows(int delta, int pageRows);

private:
    int units_ = 0;  // movement not yet turned into rows, times lines per notch
};
