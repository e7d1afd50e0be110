/*
 * Keeps a table of text and draws it with GDI. Setters change the stored rows and call Changed,
 * which asks for one repaint; the paint then brings the scroll offsets back into range, sets the
 * scroll bars and draws the cells in view. Keys, wheel, mouse and scroll bars alter only the
 * selection or the offsets and invalidate the window. Rows are drawn from the fixed ones on, then
 * from topRow_, which counts rows below the fixed ones, while leftPixel_ shifts the columns in
 * pixels.
 */
#include "forms/Grids.h"

#include "forms/WindowClass.h"

#include <windowsx.h>

#include <algorithm>
#include <numeric>

namespace {

constexpr wchar_t kCellEnd = L'\0';

const wchar_t* GridClass()
{
    // The two redraw styles repaint the whole grid on a resize, and that paint also refits the
    // scroll bars to the new size.
    return RegisterWindowClass(L"WardkeepStringGrid", BoundWindowProc<TControl>, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                               GetSysColorBrush(COLOR_WINDOW));
}

// Finds cell col of a row string: cells are separated by nulls, and
// missing trailing cells are blank.
std::wstring_view CellOf(const std::wstring& row, int col)
{
    // Each pass steps over one separator: for cell 2 of a, b, c stored as five characters, start
    // goes 0, 2, 4. The result is a view into the row, so it must not be used after the row
    // changes.
    size_t start = 0;
    for (int i = 0; i < col; ++i) {
        const size_t end = row.find(kCellEnd, start);
        if (end == std::wstring::npos)
            return {};
        start = end + 1;
    }
    const size_t end = row.find(kCellEnd, start);
    // After a trailing separator start equals the row's length, which substr accepts and answers
    // with an empty view.
    return std::wstring_view(row).substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace

TStringGrid::TStringGrid(TWinControl* parent, std::wstring name, const TRect96& place, int colCount,
                         std::vector<int> colWidths96)
    : TControl(parent, std::move(name)), colCount_(colCount), colWidths96_(std::move(colWidths96)), rows_(5)
{
    // Missing widths become 64 and surplus ones are dropped: widths 100, 80 for four columns give
    // 100, 80, 64, 64.
    colWidths96_.resize(static_cast<size_t>(colCount_), 64);
    CreateOwnWindow(GridClass(), L"", WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, place);
}

// Growing adds blank rows at the end; shrinking drops the last rows with their text.
void TStringGrid::SetRowCount(int rowCount)
{
    CheckWindowThread();
    rowCount = std::max(rowCount, 1);
    // Keeps at least one row that scrolls: with three fixed rows, a count of 2 leaves one fixed.
    if (rowCount <= fixedRows_)
        fixedRows_ = rowCount - 1;
    rows_.resize(static_cast<size_t>(rowCount));
    Changed();
}

void TStringGrid::SetFixedRows(int fixedRows)
{
    CheckWindowThread();
    // The upper bound cannot be negative, as the grid has at least one row.
    fixedRows_ = std::clamp(fixedRows, 0, RowCount() - 1);
    Changed();
}

// Unlike Cells, this throws std::out_of_range for a column that does not exist.
int TStringGrid::ColWidths(int col) const { return Scale(colWidths96_.at(static_cast<size_t>(col))); }

std::wstring TStringGrid::Cells(int col, int row) const
{
    CheckWindowThread();
    // A cell outside the table reads as empty text, and SetCells ignores a write to one.
    if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount())
        return std::wstring();
    return std::wstring(CellOf(rows_[static_cast<size_t>(row)], col));
}

// Rebuilds the whole row from its cells, since one string holds them all and a cell of another
// length moves those after it.
void TStringGrid::SetCells(int col, int row, const std::wstring& text)
{
    CheckWindowThread();
    if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount())
        return;
    std::wstring& current = rows_[static_cast<size_t>(row)];
    // These views point into the current row and into text, so the new row is joined in a separate
    // string and replaces the old one only at the end.
    std::vector<std::wstring_view> cells(static_cast<size_t>(colCount_));
    for (int i = 0; i < colCount_; ++i)
        cells[static_cast<size_t>(i)] = i == col ? std::wstring_view(text) : CellOf(current, i);
    // Drop blank cells at the end: a blank row costs no text at all.
    size_t used = cells.size();
    while (used > 0 && cells[used - 1].empty())
        --used;
    // One separator between neighbours, then the text: cells a, blank, b need 2 + 2 = 4
    // characters. If b is then blanked, only a is left, with no separator.
    size_t length = used ? used - 1 : 0;
    for (size_t i = 0; i < used; ++i)
        length += cells[i].size();
    std::wstring joined;
    joined.reserve(length);
    for (size_t i = 0; i < used; ++i) {
        if (i)
            joined.push_back(kCellEnd);
        joined.append(cells[i]);
    }
    current = std::move(joined);
    Changed();
}

// Many changes in a row cost one invalidation; Paint clears the flag.
void TStringGrid::Changed()
{
    if (!changePending_ && window_) {
        changePending_ = true;
        InvalidateRect(window_, nullptr, TRUE);
    }
}

int TStringGrid::PageRows() const
{
    RECT client{};
    GetClientRect(window_, &client);
    const int rowHeight = Scale(rowHeight96_);
    // At least 1, so that Page Up and Page Down still move in a very low window and the clamp in
    // MoveSelection gets its bounds in order.
    return std::max<int>(1, (client.bottom - fixedRows_ * rowHeight) / rowHeight);
}

void TStringGrid::UpdateScrollBars()
{
    RECT client{};
    GetClientRect(window_, &client);
    const int scrolledRows = RowCount() - fixedRows_;
    const int page = PageRows();
    // Other methods may leave topRow_ too large, and removed rows can too. With 99 scrolled rows
    // and a page of 9, the limit is 90.
    topRow_ = std::clamp(topRow_, 0, std::max(0, scrolledRows - page));
    SCROLLINFO vertical{};
    vertical.cbSize = sizeof(vertical);
    vertical.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The system stops the thumb at nMax - nPage + 1, here 98 - 9 + 1 = 90, the same limit as the
    // clamp above.
    vertical.nMax = std::max(0, scrolledRows - 1);
    vertical.nPage = static_cast<UINT>(page);
    vertical.nPos = topRow_;
    SetScrollInfo(window_, SB_VERT, &vertical, TRUE);

    int totalWidth = 0;
    // Each column takes one more pixel for the line at its right, as in Paint. Three columns of 64
    // make 195; in a client 100 wide, leftPixel_ may reach 95.
    for (int col = 0; col < colCount_; ++col)
        totalWidth += ColWidths(col) + 1;
    leftPixel_ = std::clamp(leftPixel_, 0, std::max<int>(0, totalWidth - client.right));
    SCROLLINFO horizontal{};
    horizontal.cbSize = sizeof(horizontal);
    horizontal.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    horizontal.nMax = std::max(0, totalWidth - 1);
    horizontal.nPage = static_cast<UINT>(std::max<LONG>(1, client.right));
    horizontal.nPos = leftPixel_;
    SetScrollInfo(window_, SB_HORZ, &horizontal, TRUE);
}

void TStringGrid::Paint()
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window_, &paint);
    // Cleared before the cells are read, so a later change asks for a new paint.
    changePending_ = false;
    UpdateScrollBars();
    RECT client{};
    // Read after UpdateScrollBars, because a bar that appears or goes changes the client area.
    GetClientRect(window_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const HGDIOBJ oldFont = SelectObject(dc, FontHandle());
    // The stock pen takes its colour from the device context, so there is no pen to create or
    // delete.
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(DC_PEN));
    SetDCPenColor(dc, GetSysColor(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    const int rowHeight = Scale(rowHeight96_);

    int y = 0;
    for (int row = 0; row < RowCount() && y < client.bottom; ++row) {
        // With one fixed row and topRow_ 20, row 1 jumps to 20 and the loop's increment makes it
        // 21. y does not move, so row 21 is drawn right below the fixed row.
        if (row >= fixedRows_ && row < fixedRows_ + topRow_) {
            row = fixedRows_ + topRow_ - 1;  // skip the rows scrolled away
            continue;
        }
        int x = -leftPixel_;
        for (int col = 0; col < colCount_ && x < client.right; ++col) {
            const int width = ColWidths(col);
            RECT cell{x, y, x + width, y + rowHeight};
            const bool fixed = row < fixedRows_ || col < fixedCols_;
            const bool selected = !fixed && row == selectedRow_ && col == selectedCol_;
            if (fixed || selected)
                FillRect(dc, &cell, GetSysColorBrush(fixed ? COLOR_BTNFACE : COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            const std::wstring_view text = CellOf(rows_[static_cast<size_t>(row)], col);
            RECT textRect{cell.left + 2, cell.top, cell.right - 2, cell.bottom};
            // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
            DrawTextW(dc, text.data(), static_cast<int>(text.size()), &textRect,
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            MoveToEx(dc, cell.right, cell.top, nullptr);
            LineTo(dc, cell.right, cell.bottom);
            MoveToEx(dc, cell.left, cell.bottom, nullptr);
            // LineTo leaves out its end point, so the extra pixel closes the corner.
            LineTo(dc, cell.right + 1, cell.bottom);
            x += width + 1;
        }
        y += rowHeight + 1;
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    EndPaint(window_, &paint);
}

// A line step is one row down or 16 pixels across. Only the lower bound is kept here; the next
// paint applies the upper one.
void TStringGrid::Scroll(int bar, WPARAM request)
{
    const int position = ScrollRequestPosition(window_, bar, request, bar == SB_VERT ? 1 : 16);
    (bar == SB_VERT ? topRow_ : leftPixel_) = std::max(0, position);
    InvalidateRect(window_, nullptr, TRUE);
}

// Returns true for a key the grid uses, even if nothing moves, and false for one that the base
// class should get.
bool TStringGrid::MoveSelection(WPARAM key)
{
    int row = selectedRow_;
    int col = selectedCol_;
    switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_LEFT: --col; break;
    case VK_RIGHT: ++col; break;
    case VK_PRIOR: row -= PageRows(); break;
    case VK_NEXT: row += PageRows(); break;
    case VK_HOME: col = fixedCols_; break;
    case VK_END: col = colCount_ - 1; break;
    default: return false;
    }
    // Without this, the clamps below would get an upper bound under the lower one.
    if (RowCount() <= fixedRows_ || colCount_ <= fixedCols_)
        return true;  // nothing to select
    // Also brings back a selection that a smaller row count left past the end.
    selectedRow_ = std::clamp(row, fixedRows_, RowCount() - 1);
    selectedCol_ = std::clamp(col, fixedCols_, colCount_ - 1);
    // The selected row comes into view.
    const int scrolled = selectedRow_ - fixedRows_;
    // With a page of 9 and topRow_ 0, going to scrolled row 12 sets topRow_ to 12 - 9 + 1 = 4. A
    // row above topRow_ becomes the top one.
    topRow_ = std::clamp(topRow_, scrolled - PageRows() + 1, scrolled);
    InvalidateRect(window_, nullptr, TRUE);
    return true;
}

LRESULT TStringGrid::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;  // the arrows move the selected cell, Tab leaves the grid
    case WM_KEYDOWN:
        if (MoveSelection(wParam))
            return 0;
        return TControl::WindowProc(message, wParam, lParam);
    case WM_PAINT:
        Paint();
        return 0;
    case WM_VSCROLL:
        Scroll(SB_VERT, wParam);
        return 0;
    case WM_HSCROLL:
        Scroll(SB_HORZ, wParam);
        return 0;
    case WM_MOUSEWHEEL:
        if (const int rows = wheel_.Rows(GET_WHEEL_DELTA_WPARAM(wParam), PageRows())) {
            topRow_ = std::max(0, topRow_ + rows);
            InvalidateRect(window_, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONDOWN: {
        // Select the cell under the mouse; cells cannot be edited.
        SetFocus(window_);
        // The same step as in Paint, line included. At a step of 25, y 60 is row 2; with one fixed
        // row and topRow_ 10 it becomes row 12.
        const int rowHeight = Scale(rowHeight96_) + 1;
        int row = GET_Y_LPARAM(lParam) / rowHeight;
        if (row >= fixedRows_)
            row += topRow_;
        int x = GET_X_LPARAM(lParam) + leftPixel_;
        int col = 0;
        // Takes off whole columns until x falls inside one: with widths of 64, x 130 ends in
        // column 2. The last column also takes clicks to its right.
        while (col < colCount_ - 1 && x >= ColWidths(col) + 1)
            x -= ColWidths(col++) + 1;
        // A click on a fixed cell or below the last row takes the focus but leaves the selection
        // alone.
        if (row >= fixedRows_ && row < RowCount() && col >= fixedCols_) {
            selectedRow_ = row;
            selectedCol_ = col;
            InvalidateRect(window_, nullptr, TRUE);
        }
        return 0;
    }
    default:
        return TControl::WindowProc(message, wParam, lParam);
    }
}
