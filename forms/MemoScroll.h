// The memo's view of its rows: which row is at the top, how many rows a
// page holds, and where the scroll bar stands. A view that shows the last
// row follows the lines that are added; one scrolled up keeps its place.
#pragma once

#include "forms/MemoRows.h"

class TMemoScroll {
public:
    TMemoScroll(const TLineStore& lines, TMemoRows& rows) : lines_(lines), rows_(rows) {}

    void SetViewHeight(int pixels) { viewHeight_ = pixels; }
    int ViewHeight() const { return viewHeight_; }
    int PageRows() const;

    const TMemoRowPos& Top() const { return top_; }
    // The view follows the end again, as when the memo was emptied.
    void FollowEnd();
    // The row at the top when the last row is at the bottom.
    TMemoRowPos EndTop(HDC dc);
    // Puts a row at the top, or the last page where less would show.
    void SetTop(HDC dc, TMemoRowPos top);
    // Before a paint: the top follows the end, or the rows of its line
    // changed with the layout.
    void Refresh(HDC dc);

    // The scroll bar: range, page and position in rows. The rows above the
    // top line are counted in proportion to the lines.
    SCROLLINFO ScrollBar(HDC dc);
    // The top for a position of the scroll bar's thumb.
    TMemoRowPos TopAtPosition(HDC dc, long long position);

private:
    void ClampTop(HDC dc);
    long long ScrollPosition(HDC dc);

    const TLineStore& lines_;
    TMemoRows& rows_;
    int viewHeight_ = 0;
    TMemoRowPos top_;
    bool followEnd_ = true;
};
