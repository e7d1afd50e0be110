#include "forms/MemoPaint.h"

#include <algorithm>

namespace {

void PaintRow(HDC dc, std::wstring_view text, const TMemoRowPos& row, size_t end, int y, int rowHeight,
              int markWidth, const TMemoSelection& selection, const TMemoColours& colours)
{
    size_t shown = end;
    while (shown > row.start && text[shown - 1] == L' ')
        --shown;
    // The selected part of this row, [from, to); a selection that goes on
    // past the end of the line marks the line break too.
    const TMemoTextPos& selBegin = selection.Begin();
    const TMemoTextPos& selEnd = selection.End();
    size_t from = shown, to = shown;
    bool lineBreakSelected = false;
    if (selection.HasSelection() && selBegin.line <= row.line && row.line <= selEnd.line) {
        from = selBegin.line == row.line ? std::clamp(selBegin.column, row.start, shown) : row.start;
        to = selEnd.line == row.line ? std::clamp(selEnd.column, from, shown) : shown;
        lineBreakSelected = selEnd.line > row.line && end == text.size();
    }
    int x = kMemoMargin;
    auto piece = [&](size_t begin, size_t finish, bool selected) {
        if (finish <= begin)
            return;
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.data() + begin, static_cast<int>(finish - begin), &extent);
        SetTextColor(dc, selected ? colours.selectedText : colours.text);
        SetBkColor(dc, colours.selectedBack);
        SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
        TextOutW(dc, x, y, text.data() + begin, static_cast<int>(finish - begin));
        x += extent.cx;
    };
    piece(row.start, from, false);
    piece(from, to, true);
    piece(to, shown, false);
    if (lineBreakSelected) {
        const RECT mark{x, y, x + markWidth, y + rowHeight};
        SetBkColor(dc, colours.selectedBack);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &mark, nullptr, 0, nullptr);
    }
}

}  // namespace

void PaintMemoRows(HDC dc, const RECT& client, const TLineStore& lines, TMemoRows& rows, TMemoRowPos top,
                   const TMemoSelection& selection, const TMemoColours& colours)
{
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    if (lines.Empty())
        return;
    const int markWidth = std::max(2, rows.AverageCharWidth() / 2);
    TMemoRowPos row = top;
    for (int y = kMemoMargin; y < client.bottom; y += rows.RowHeight()) {
        PaintRow(dc, lines.Line(row.line), row, rows.RowEnd(dc, row), y, rows.RowHeight(), markWidth, selection,
                 colours);
        if (!rows.NextRow(dc, row))
            break;
    }
}
