#include "forms/MemoSelection.h"

#include <algorithm>

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\u3000'; }

// Whether a word starts at a column: after a blank, and not on one.
bool WordStartsAt(std::wstring_view line, size_t column)
{
    return column < line.size() && IsBlank(line[column - 1]) && !IsBlank(line[column]);
}

// The column one character before or after: a pair of surrogates is one
// character, so the caret never stops between the two.
size_t PreviousCharacter(std::wstring_view line, size_t column)
{
    return column >= 2 && IS_LOW_SURROGATE(line[column - 1]) && IS_HIGH_SURROGATE(line[column - 2]) ? column - 2
                                                                                                      : column - 1;
}

size_t NextCharacter(std::wstring_view line, size_t column)
{
    return column + 1 < line.size() && IS_HIGH_SURROGATE(line[column]) && IS_LOW_SURROGATE(line[column + 1])
               ? column + 2
               : column + 1;
}

}  // namespace

std::wstring TMemoSelection::Text() const
{
    if (lines_.Empty() || !HasSelection())
        return {};
    return lines_.Text(Begin().line, Begin().column, End().line, End().column);
}

void TMemoSelection::MoveCaret(const TMemoTextPos& to, bool extend)
{
    caret_ = to;
    if (!extend)
        anchor_ = to;
}

void TMemoSelection::SelectAll()
{
    anchor_ = TMemoTextPos{};
    caret_ = TMemoTextPos{lines_.Count() - 1, lines_.Length(lines_.Count() - 1)};
    caretX_ = -1;
}

void TMemoSelection::SelectWord(const TMemoTextPos& at)
{
    const std::wstring_view line = lines_.Line(at.line);
    size_t begin = std::min(at.column, line.size());
    while (begin > 0 && !WordStartsAt(line, begin))
        --begin;
    size_t end = std::min(at.column + 1, line.size());
    while (end < line.size() && !WordStartsAt(line, end))
        ++end;
    anchor_ = TMemoTextPos{at.line, begin};
    // A word that ends where a row breaks keeps the caret on its own row.
    caret_ = TMemoTextPos{at.line, end, true};
    caretX_ = -1;
}

void TMemoSelection::Reset()
{
    anchor_ = caret_ = TMemoTextPos{};
    caretX_ = -1;
}

std::optional<TMemoKeyMove> TMemoSelection::KeyMove(HDC dc, UINT key, bool shift, bool control, long long pageRows)
{
    const TMemoRowPos caretRow = rows_.RowOf(dc, caret_);
    const int x = caretX_ >= 0 ? caretX_ : rows_.XOf(dc, caretRow, caret_.column);
    TMemoKeyMove move{caret_};
    switch (key) {
    case VK_LEFT:
        if (!shift && HasSelection())
            move.to = Begin();
        else if (caret_.column > 0)
            move.to = TMemoTextPos{caret_.line, PreviousCharacter(lines_.Line(caret_.line), caret_.column)};
        else if (caret_.line > 0)
            move.to = TMemoTextPos{caret_.line - 1, lines_.Length(caret_.line - 1)};
        move.to.rowEnd = false;
        break;
    case VK_RIGHT:
        if (!shift && HasSelection())
            move.to = End();
        else if (caret_.column < lines_.Length(caret_.line))
            move.to = TMemoTextPos{caret_.line, NextCharacter(lines_.Line(caret_.line), caret_.column)};
        else if (caret_.line + 1 < lines_.Count())
            move.to = TMemoTextPos{caret_.line + 1, 0};
        move.to.rowEnd = false;
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        const long long rows = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -pageRows : pageRows;
        if (key == VK_PRIOR || key == VK_NEXT)
            move.scrollRows = rows;
        move.to = rows_.ColumnAt(dc, rows_.MoveRows(dc, caretRow, rows), x);
        move.keepX = x;
        break;
    }
    case VK_HOME:
        move.to = control ? TMemoTextPos{} : TMemoTextPos{caret_.line, caretRow.start};
        break;
    case VK_END:
        if (control) {
            move.to = TMemoTextPos{lines_.Count() - 1, lines_.Length(lines_.Count() - 1)};
        } else {
            const size_t end = rows_.RowEnd(dc, caretRow);
            move.to = TMemoTextPos{caret_.line, end, end < lines_.Length(caret_.line)};
        }
        break;
    default:
        return std::nullopt;
    }
    return move;
}
