// The memo's rows: its lines wrapped at its width. Only the lines asked for
// are wrapped, and the breaks of those met lately are kept; the count of
// all rows is exact for the lines wrapped at this layout and estimated from
// their lengths for the others, so it costs nothing per line to keep.
#pragma once

#include "rtl/BlockArray.h"
#include "rtl/LineStore.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The blank border inside the memo's frame, around its text.
constexpr int kMemoMargin = 2;

// A place in the text: before the character `column` of line `line`.
// At the border of two rows of a wrapped line, `rowEnd` puts it at the
// end of the upper row rather than the start of the lower one.
struct TMemoTextPos {
    size_t line = 0;
    size_t column = 0;
    bool rowEnd = false;
};

// A row on screen: the row of line `line` that starts at `start`.
struct TMemoRowPos {
    size_t line = 0;
    size_t start = 0;
};

inline bool Precedes(size_t lineA, size_t columnA, size_t lineB, size_t columnB)
{
    return lineA < lineB || (lineA == lineB && columnA < columnB);
}

class TMemoRows {
public:
    explicit TMemoRows(const TLineStore& lines);

    // Rows are made for a width in pixels and the font selected into the
    // device context; a change of either makes them all again.
    void Layout(HDC dc, HFONT font, int width);
    // The font changed behind the same handle: the next layout is new.
    void FontChanged() { layoutFont_ = nullptr; }
    // Counts the rows of the lines added from `first` on.
    void LinesAdded(size_t first);
    // After the lines were removed: no line is wrapped any more.
    void LinesRemoved();

    int RowHeight() const { return rowHeight_; }
    int AverageCharWidth() const { return averageCharWidth_; }
    uint64_t TotalRows() const { return knownRows_ + estimatedRows_; }

    // First column of each row of a line; the first is 0.
    const std::vector<size_t>& RowStarts(HDC dc, size_t line);
    // The column where a row ends: the start of the next, or the line's end.
    size_t RowEnd(HDC dc, const TMemoRowPos& row);
    TMemoRowPos RowOf(HDC dc, const TMemoTextPos& pos);
    bool NextRow(HDC dc, TMemoRowPos& row);
    bool PreviousRow(HDC dc, TMemoRowPos& row);
    // So many rows further (down for positive counts), stopping at either end.
    TMemoRowPos MoveRows(HDC dc, TMemoRowPos row, long long rows);
    TMemoRowPos LastRow(HDC dc);
    bool Before(const TMemoRowPos& a, const TMemoRowPos& b) const
    {
        return Precedes(a.line, a.start, b.line, b.start);
    }

    // Where a column of a row lies, from the client area's left edge.
    int XOf(HDC dc, const TMemoRowPos& row, size_t column) const;
    // The place in a row nearest to a point at x.
    TMemoTextPos ColumnAt(HDC dc, const TMemoRowPos& row, int x);

private:
    // The breaks of one wrapped line.
    struct WrapCacheEntry {
        uint32_t layout = 0;
        size_t line = 0;
        std::vector<size_t> starts;
    };

    void NewLayout();
    uint64_t EstimatedRows(size_t length) const;
    std::vector<size_t> Wrap(HDC dc, std::wstring_view line) const;

    const TLineStore& lines_;
    uint32_t layout_ = 1;  // changes whenever rows must be made again
    int layoutWidth_ = -1;
    HFONT layoutFont_ = nullptr;
    int rowHeight_ = 1;
    int averageCharWidth_ = 1;
    TBlockArray<uint32_t> wrapped_;  // per line: the layout it was wrapped at, 0 for none
    uint64_t knownRows_ = 0;         // rows of the lines wrapped at this layout
    uint64_t estimatedRows_ = 0;     // estimated rows of all the others
    std::vector<WrapCacheEntry> wrapCache_;
};
