#include "forms/MemoRows.h"

#include <algorithm>

namespace {

constexpr size_t kWrapCacheLines = 128;  // more than the rows of any view

// Where the row that starts at `start` ends, when `fit` characters from
// there fit in it and the rest of the line does not.
size_t RowBreak(std::wstring_view line, size_t start, size_t fit)
{
    // After the last blank that fits (a blank just past the edge may hang
    // there), or in the middle of a word too long for a row. A character
    // wider than the row takes a row of its own, and so does a pair of
    // surrogates: a row never ends between the two.
    size_t end = start + std::max<size_t>(fit, 1);
    if (end >= line.size())
        return line.size();
    if (line[end] == L' ')
        return end + 1;
    for (size_t i = end; i > start + 1; --i) {
        if (line[i - 1] == L' ')
            return i;
    }
    if (IS_LOW_SURROGATE(line[end]) && IS_HIGH_SURROGATE(line[end - 1]))
        return end - 1 > start ? end - 1 : end + 1;
    return end;
}

}  // namespace

TMemoRows::TMemoRows(const TLineStore& lines) : lines_(lines), wrapCache_(kWrapCacheLines) {}

void TMemoRows::Layout(HDC dc, HFONT font, int width)
{
    if (width == layoutWidth_ && font == layoutFont_)
        return;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    rowHeight_ = std::max<int>(1, metrics.tmHeight);
    averageCharWidth_ = std::max<int>(1, metrics.tmAveCharWidth);
    layoutWidth_ = width;
    layoutFont_ = font;
    NewLayout();
}

void TMemoRows::NewLayout()
{
    // Every line's rows are unknown again: the count falls back on the
    // estimate, which needs only how many lines have each length.
    if (++layout_ == 0) {
        layout_ = 1;
        for (size_t i = 0; i < wrapped_.size(); ++i)
            wrapped_[i] = 0;
    }
    knownRows_ = 0;
    estimatedRows_ = 0;
    for (const auto& [length, lines] : lines_.LengthCounts())
        estimatedRows_ += lines * EstimatedRows(length);
}

void TMemoRows::LinesAdded(size_t first)
{
    for (size_t line = first; line < lines_.Count(); ++line) {
        wrapped_.push_back(0);
        estimatedRows_ += EstimatedRows(lines_.Length(line));
    }
}

void TMemoRows::LinesRemoved()
{
    wrapped_.clear();
    NewLayout();
}

uint64_t TMemoRows::EstimatedRows(size_t length) const
{
    const size_t perRow = static_cast<size_t>(std::max(1, layoutWidth_ / averageCharWidth_));
    return length == 0 ? 1 : (length + perRow - 1) / perRow;
}

std::vector<size_t> TMemoRows::Wrap(HDC dc, std::wstring_view line) const
{
    const int width = layoutWidth_;
    std::vector<size_t> starts{0};
    size_t start = 0;
    while (start < line.size()) {
        // No row holds more characters than it has pixels.
        const size_t left = std::min(line.size() - start, static_cast<size_t>(width) + 1);
        int fit = 0;
        SIZE extent{};
        if (!GetTextExtentExPointW(dc, line.data() + start, static_cast<int>(left), width, &fit, nullptr, &extent) ||
            start + static_cast<size_t>(fit) >= line.size())
            break;
        start = RowBreak(line, start, static_cast<size_t>(fit));
        if (start >= line.size())
            break;  // what is left hangs past the edge
        starts.push_back(start);
    }
    return starts;
}

const std::vector<size_t>& TMemoRows::RowStarts(HDC dc, size_t line)
{
    WrapCacheEntry& entry = wrapCache_[line % kWrapCacheLines];
    if (entry.layout == layout_ && entry.line == line)
        return entry.starts;
    entry.starts = Wrap(dc, lines_.Line(line));
    entry.layout = layout_;
    entry.line = line;
    // The line's rows are known from now on: the count turns exact for it.
    if (wrapped_[line] != layout_) {
        estimatedRows_ -= EstimatedRows(lines_.Length(line));
        knownRows_ += entry.starts.size();
        wrapped_[line] = layout_;
    }
    return entry.starts;
}

size_t TMemoRows::RowEnd(HDC dc, const TMemoRowPos& row)
{
    const std::vector<size_t>& starts = RowStarts(dc, row.line);
    const auto next = std::upper_bound(starts.begin(), starts.end(), row.start);
    return next == starts.end() ? lines_.Length(row.line) : *next;
}

TMemoRowPos TMemoRows::RowOf(HDC dc, const TMemoTextPos& pos)
{
    const std::vector<size_t>& starts = RowStarts(dc, pos.line);
    auto row = std::upper_bound(starts.begin(), starts.end(), pos.column) - 1;
    if (pos.rowEnd && *row == pos.column && row != starts.begin())
        --row;
    return TMemoRowPos{pos.line, *row};
}

bool TMemoRows::NextRow(HDC dc, TMemoRowPos& row)
{
    const std::vector<size_t>& starts = RowStarts(dc, row.line);
    const auto next = std::upper_bound(starts.begin(), starts.end(), row.start);
    if (next != starts.end()) {
        row.start = *next;
        return true;
    }
    if (row.line + 1 >= lines_.Count())
        return false;
    row = TMemoRowPos{row.line + 1, 0};
    return true;
}

bool TMemoRows::PreviousRow(HDC dc, TMemoRowPos& row)
{
    if (row.start > 0) {
        row = RowOf(dc, TMemoTextPos{row.line, row.start, true});
        return true;
    }
    if (row.line == 0)
        return false;
    row = TMemoRowPos{row.line - 1, RowStarts(dc, row.line - 1).back()};
    return true;
}

TMemoRowPos TMemoRows::MoveRows(HDC dc, TMemoRowPos row, long long rows)
{
    for (; rows > 0 && NextRow(dc, row); --rows) {
    }
    for (; rows < 0 && PreviousRow(dc, row); ++rows) {
    }
    return row;
}

TMemoRowPos TMemoRows::LastRow(HDC dc)
{
    if (lines_.Empty())
        return TMemoRowPos{};
    const size_t last = lines_.Count() - 1;
    return TMemoRowPos{last, RowStarts(dc, last).back()};
}

int TMemoRows::XOf(HDC dc, const TMemoRowPos& row, size_t column) const
{
    SIZE extent{};
    const std::wstring_view text = lines_.Line(row.line);
    if (column > row.start)
        GetTextExtentPoint32W(dc, text.data() + row.start, static_cast<int>(column - row.start), &extent);
    return kMemoMargin + extent.cx;
}

TMemoTextPos TMemoRows::ColumnAt(HDC dc, const TMemoRowPos& row, int x)
{
    const std::wstring_view text = lines_.Line(row.line);
    const size_t end = RowEnd(dc, row);
    const bool wrapped = end < text.size();
    const int count = static_cast<int>(end - row.start);
    std::vector<int> extents(static_cast<size_t>(count) + 1);
    SIZE size{};
    if (count > 0 &&
        GetTextExtentExPointW(dc, text.data() + row.start, count, 0, nullptr, extents.data(), &size)) {
        // Before the character whose middle lies right of the point.
        int left = 0;
        for (int i = 0; i < count; ++i) {
            if (x - kMemoMargin < (left + extents[static_cast<size_t>(i)]) / 2)
                return TMemoTextPos{row.line, row.start + static_cast<size_t>(i)};
            left = extents[static_cast<size_t>(i)];
        }
    }
    return TMemoTextPos{row.line, end, wrapped};
}
