#include "forms/MemoScroll.h"

#include <algorithm>
#include <climits>

int TMemoScroll::PageRows() const { return std::max(1, (viewHeight_ - 2 * kMemoMargin) / rows_.RowHeight()); }

void TMemoScroll::FollowEnd()
{
    top_ = TMemoRowPos{};
    followEnd_ = true;
}

TMemoRowPos TMemoScroll::EndTop(HDC dc)
{
    if (lines_.Empty())
        return TMemoRowPos{};
    return rows_.MoveRows(dc, rows_.LastRow(dc), 1 - PageRows());
}

void TMemoScroll::SetTop(HDC dc, TMemoRowPos top)
{
    top_ = lines_.Empty() ? TMemoRowPos{} : rows_.RowOf(dc, TMemoTextPos{top.line, top.start});
    ClampTop(dc);
}

void TMemoScroll::Refresh(HDC dc)
{
    // Only the rows in view are wrapped, and those needed to find them.
    if (followEnd_)
        top_ = EndTop(dc);
    else if (!lines_.Empty()) {
        top_ = rows_.RowOf(dc, TMemoTextPos{top_.line, top_.start});
        ClampTop(dc);
    }
}

void TMemoScroll::ClampTop(HDC dc)
{
    // A view that would show less than a page while text lies above it
    // shows the last page instead; a view that shows the last row follows
    // the lines that are added.
    if (lines_.Empty()) {
        top_ = TMemoRowPos{};
        followEnd_ = true;
        return;
    }
    const int page = PageRows();
    TMemoRowPos row = top_;
    int rows = 1;
    while (rows < page && rows_.NextRow(dc, row))
        ++rows;
    if (rows < page) {
        top_ = EndTop(dc);
        followEnd_ = true;
    } else {
        followEnd_ = !rows_.NextRow(dc, row);
    }
}

long long TMemoScroll::ScrollPosition(HDC dc)
{
    const long long total = static_cast<long long>(rows_.TotalRows());
    const long long last = std::max<long long>(0, total - PageRows());
    if (followEnd_ || lines_.Empty())
        return last;
    // The rows of the top line itself are known.
    const std::vector<size_t>& starts = rows_.RowStarts(dc, top_.line);
    const long long inLine = std::lower_bound(starts.begin(), starts.end(), top_.start) - starts.begin();
    const auto above = static_cast<long long>(top_.line * rows_.TotalRows() / lines_.Count());
    return std::min(last, above + inLine);
}

TMemoRowPos TMemoScroll::TopAtPosition(HDC dc, long long position)
{
    const long long total = static_cast<long long>(rows_.TotalRows());
    if (position >= total - PageRows())
        return EndTop(dc);
    const auto rows = static_cast<uint64_t>(std::max<long long>(0, position));
    const size_t line = std::min<size_t>(lines_.Count() - 1, rows * lines_.Count() / rows_.TotalRows());
    return TMemoRowPos{line, 0};
}

SCROLLINFO TMemoScroll::ScrollBar(HDC dc)
{
    const long long total = static_cast<long long>(rows_.TotalRows());
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = static_cast<int>(std::min<long long>(std::max<long long>(total - 1, 0), INT_MAX));
    info.nPage = static_cast<UINT>(PageRows());
    info.nPos = static_cast<int>(std::min<long long>(ScrollPosition(dc), INT_MAX));
    return info;
}
