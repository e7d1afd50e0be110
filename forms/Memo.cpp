#include "forms/Memo.h"

#include "forms/Form.h"
#include "forms/WindowClass.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kChunkCharacters = 16 * 1024;
constexpr int kMargin = 2;
constexpr size_t kWrapCacheLines = 128;  // more than the rows of any view
constexpr UINT_PTR kDragScrollTimer = 1;
constexpr UINT kDragScrollMilliseconds = 50;

const wchar_t* MemoClass()
{
    return RegisterWindowClass(L"WardkeepMemo", BoundWindowProc<TControl>, CS_HREDRAW | CS_VREDRAW,
                               GetSysColorBrush(COLOR_WINDOW));
}

// The device context of a window with the memo's font selected.
class MemoDC {
public:
    MemoDC(HWND window, HFONT font) : window_(window), dc_(GetDC(window)), old_(SelectObject(dc_, font)) {}
    ~MemoDC()
    {
        SelectObject(dc_, old_);
        ReleaseDC(window_, dc_);
    }
    MemoDC(const MemoDC&) = delete;
    MemoDC& operator=(const MemoDC&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ old_;
};

// The clipboard, open for as long as the object lives.
class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner)
    {
        // Another program may hold it for a moment.
        for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
            open_ = OpenClipboard(owner) != FALSE;
            if (!open_)
                Sleep(10);
        }
    }
    ~OpenedClipboard()
    {
        if (open_)
            CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_ = false;
};

bool Precedes(size_t lineA, size_t columnA, size_t lineB, size_t columnB)
{
    return lineA < lineB || (lineA == lineB && columnA < columnB);
}

}  // namespace

// --- TMemoLines -------------------------------------------------------------

void TMemoLines::Add(const std::wstring& line)
{
    memo_.CheckWindowThread();
    memo_.Append(line);
}

int TMemoLines::Count() const
{
    memo_.CheckWindowThread();
    return static_cast<int>(memo_.refs_.size());
}

std::wstring TMemoLines::operator[](int index) const
{
    memo_.CheckWindowThread();
    return std::wstring(memo_.Line(static_cast<size_t>(index)));
}

void TMemoLines::Clear()
{
    memo_.CheckWindowThread();
    memo_.RemoveAll();
}

std::wstring TMemoLines::Text() const
{
    memo_.CheckWindowThread();
    std::wstring text;
    for (size_t i = 0; i < memo_.refs_.size(); ++i) {
        text += memo_.Line(i);
        text += L"\r\n";
    }
    return text;
}

// --- The text ---------------------------------------------------------------

TMemo::TMemo(TWinControl* parent, std::wstring name, const TRect96& place, std::wstring_view lines, bool readOnly)
    : TControl(parent, std::move(name)), readOnly_(readOnly), wrapCache_(kWrapCacheLines)
{
    Append(lines);
    CreateOwnWindow(MemoClass(), L"", WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, place);
    // The first text is shown from the top; the view follows new lines
    // only if all of it fits.
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    followEnd_ = false;
    SetTop(dc.get(), RowPos{});
}

void TMemo::Append(std::wstring_view line)
{
    // Text with line breaks in it becomes several lines, as in an edit box.
    for (;;) {
        const size_t lineBreak = line.find_first_of(L"\r\n");
        const std::wstring_view piece = line.substr(0, lineBreak);
        if (chunks_.empty() || chunks_.back().size() + piece.size() > chunks_.back().capacity()) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(kChunkCharacters, piece.size()));
        }
        std::wstring& chunk = chunks_.back();
        const auto length = static_cast<uint32_t>(piece.size());
        refs_.push_back(LineRef{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(chunk.size()),
                                length, 0, 0});
        chunk.append(piece);
        ++lengthCounts_[length];
        estimatedRows_ += EstimatedRows(length);
        if (lineBreak == std::wstring_view::npos)
            break;
        size_t next = lineBreak + 1;
        if (line[lineBreak] == L'\r' && next < line.size() && line[next] == L'\n')
            ++next;
        line.remove_prefix(next);
    }
    Changed();
}

void TMemo::RemoveAll()
{
    chunks_.clear();
    refs_.clear();
    lengthCounts_.clear();
    NewLayout();
    top_ = RowPos{};
    anchor_ = caret_ = TextPos{};
    caretX_ = -1;
    followEnd_ = true;
    Changed();
}

std::wstring_view TMemo::Line(size_t index) const
{
    if (index >= refs_.size())
        throw std::out_of_range("TMemo::Line");
    const LineRef& ref = refs_[index];
    return std::wstring_view(chunks_[ref.chunk]).substr(ref.offset, ref.length);
}

void TMemo::Changed()
{
    // One invalidation until the next paint, however many lines arrive;
    // a hidden memo is painted when it is shown.
    if (!changePending_ && window_) {
        changePending_ = true;
        InvalidateRect(window_, nullptr, FALSE);
    }
}

// --- Layout -----------------------------------------------------------------

int TMemo::TextWidth() const
{
    RECT client{};
    GetClientRect(window_, &client);
    return std::max<int>(1, client.right - 2 * kMargin);
}

int TMemo::PageRows() const { return std::max(1, (clientHeight_ - 2 * kMargin) / rowHeight_); }

void TMemo::Layout(HDC dc)
{
    RECT client{};
    GetClientRect(window_, &client);
    clientHeight_ = client.bottom;
    const int width = TextWidth();
    const HFONT font = FontHandle();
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

void TMemo::NewLayout()
{
    // Every line's rows are unknown again: the count falls back on the
    // estimate, which needs only how many lines have each length.
    if (++layout_ == 0) {
        layout_ = 1;
        for (size_t i = 0; i < refs_.size(); ++i)
            refs_[i].wrapped = 0;
    }
    knownRows_ = 0;
    estimatedRows_ = 0;
    for (const auto& [length, lines] : lengthCounts_)
        estimatedRows_ += lines * EstimatedRows(length);
}

void TMemo::FontChanged()
{
    layoutFont_ = nullptr;
    if (window_)
        InvalidateRect(window_, nullptr, FALSE);
}

uint64_t TMemo::EstimatedRows(size_t length) const
{
    const size_t perRow = static_cast<size_t>(std::max(1, layoutWidth_ / averageCharWidth_));
    return length == 0 ? 1 : (length + perRow - 1) / perRow;
}

// --- Rows -------------------------------------------------------------------

std::vector<size_t> TMemo::Wrap(HDC dc, std::wstring_view line) const
{
    const int width = TextWidth();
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
        // Break after the last blank that fits (a blank just past the edge
        // may hang there), or in the middle of a word too long for a row.
        size_t end = start + std::max(fit, 1);
        if (line[end] == L' ') {
            ++end;
        } else {
            for (size_t i = end; i > start + 1; --i) {
                if (line[i - 1] == L' ') {
                    end = i;
                    break;
                }
            }
        }
        starts.push_back(end);
        start = end;
    }
    return starts;
}

const std::vector<size_t>& TMemo::RowStarts(HDC dc, size_t line)
{
    WrapCacheEntry& entry = wrapCache_[line % kWrapCacheLines];
    if (entry.layout == layout_ && entry.line == line)
        return entry.starts;
    entry.starts = Wrap(dc, Line(line));
    entry.layout = layout_;
    entry.line = line;
    // The line's rows are known from now on: the count turns exact for it.
    LineRef& ref = refs_[line];
    if (ref.wrapped != layout_) {
        estimatedRows_ -= EstimatedRows(ref.length);
        knownRows_ += entry.starts.size();
        ref.rows = static_cast<uint32_t>(entry.starts.size());
        ref.wrapped = layout_;
    }
    return entry.starts;
}

size_t TMemo::RowEnd(HDC dc, const RowPos& row)
{
    const std::vector<size_t>& starts = RowStarts(dc, row.line);
    const auto next = std::upper_bound(starts.begin(), starts.end(), row.start);
    return next == starts.end() ? refs_[row.line].length : *next;
}

TMemo::RowPos TMemo::RowOf(HDC dc, const TextPos& pos)
{
    const std::vector<size_t>& starts = RowStarts(dc, pos.line);
    auto row = std::upper_bound(starts.begin(), starts.end(), pos.column) - 1;
    if (pos.rowEnd && *row == pos.column && row != starts.begin())
        --row;
    return RowPos{pos.line, *row};
}

bool TMemo::NextRow(HDC dc, RowPos& row)
{
    const std::vector<size_t>& starts = RowStarts(dc, row.line);
    const auto next = std::upper_bound(starts.begin(), starts.end(), row.start);
    if (next != starts.end()) {
        row.start = *next;
        return true;
    }
    if (row.line + 1 >= refs_.size())
        return false;
    row = RowPos{row.line + 1, 0};
    return true;
}

bool TMemo::PreviousRow(HDC dc, RowPos& row)
{
    if (row.start > 0) {
        row = RowOf(dc, TextPos{row.line, row.start, true});
        return true;
    }
    if (row.line == 0)
        return false;
    row = RowPos{row.line - 1, RowStarts(dc, row.line - 1).back()};
    return true;
}

TMemo::RowPos TMemo::MoveRows(HDC dc, RowPos row, long long rows)
{
    for (; rows > 0 && NextRow(dc, row); --rows) {
    }
    for (; rows < 0 && PreviousRow(dc, row); ++rows) {
    }
    return row;
}

TMemo::RowPos TMemo::EndTop(HDC dc)
{
    if (refs_.empty())
        return RowPos{};
    const size_t last = refs_.size() - 1;
    return MoveRows(dc, RowPos{last, RowStarts(dc, last).back()}, 1 - PageRows());
}

bool TMemo::Before(const RowPos& a, const RowPos& b) const { return Precedes(a.line, a.start, b.line, b.start); }

// --- The view ---------------------------------------------------------------

void TMemo::SetTop(HDC dc, RowPos top)
{
    top_ = refs_.empty() ? RowPos{} : RowOf(dc, TextPos{top.line, top.start});
    ClampTop(dc);
    UpdateScrollBar(dc);
    InvalidateRect(window_, nullptr, FALSE);
    PlaceCaret(dc);
}

void TMemo::ClampTop(HDC dc)
{
    // A view that would show less than a page while text lies above it
    // shows the last page instead; a view that shows the last row follows
    // the lines that are added.
    if (refs_.empty()) {
        top_ = RowPos{};
        followEnd_ = true;
        return;
    }
    const int page = PageRows();
    RowPos row = top_;
    int rows = 1;
    while (rows < page && NextRow(dc, row))
        ++rows;
    if (rows < page) {
        top_ = EndTop(dc);
        followEnd_ = true;
    } else {
        followEnd_ = !NextRow(dc, row);
    }
}

void TMemo::ScrollRows(HDC dc, long long rows)
{
    if (!refs_.empty())
        SetTop(dc, MoveRows(dc, top_, rows));
}

long long TMemo::ScrollPosition(HDC dc)
{
    const long long total = static_cast<long long>(TotalRows());
    const long long last = std::max<long long>(0, total - PageRows());
    if (followEnd_ || refs_.empty())
        return last;
    // The rows above the top line are counted in proportion to the lines;
    // those of the top line itself are known.
    const std::vector<size_t>& starts = RowStarts(dc, top_.line);
    const long long inLine = std::lower_bound(starts.begin(), starts.end(), top_.start) - starts.begin();
    const auto above = static_cast<long long>(top_.line * TotalRows() / refs_.size());
    return std::min(last, above + inLine);
}

void TMemo::ScrollToPosition(HDC dc, long long position)
{
    const long long total = static_cast<long long>(TotalRows());
    if (refs_.empty())
        return;
    if (position >= total - PageRows()) {
        SetTop(dc, EndTop(dc));
        return;
    }
    const auto rows = static_cast<uint64_t>(std::max<long long>(0, position));
    const size_t line = std::min<size_t>(refs_.size() - 1, rows * refs_.size() / TotalRows());
    SetTop(dc, RowPos{line, 0});
}

void TMemo::UpdateScrollBar(HDC dc)
{
    const long long total = static_cast<long long>(TotalRows());
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = static_cast<int>(std::min<long long>(std::max<long long>(total - 1, 0), INT_MAX));
    info.nPage = static_cast<UINT>(PageRows());
    info.nPos = static_cast<int>(std::min<long long>(ScrollPosition(dc), INT_MAX));
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

void TMemo::OnVScroll(WPARAM request)
{
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    const long long page = PageRows();
    switch (LOWORD(request)) {
    case SB_LINEUP: ScrollRows(dc.get(), -1); break;
    case SB_LINEDOWN: ScrollRows(dc.get(), 1); break;
    case SB_PAGEUP: ScrollRows(dc.get(), -page); break;
    case SB_PAGEDOWN: ScrollRows(dc.get(), page); break;
    case SB_TOP: SetTop(dc.get(), RowPos{}); break;
    case SB_BOTTOM: SetTop(dc.get(), EndTop(dc.get())); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollToPosition(dc.get(), ScrollRequestPosition(window_, SB_VERT, request, 1)); break;
    default: break;
    }
}

void TMemo::OnMouseWheel(int delta)
{
    UINT linesPerNotch = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &linesPerNotch, 0))
        linesPerNotch = 3;
    if (linesPerNotch == 0)
        return;
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    const int page = PageRows();
    const int rowsPerNotch =
        linesPerNotch == WHEEL_PAGESCROLL ? page : static_cast<int>(std::min<UINT>(linesPerNotch, page));
    // Fine-grained wheels and touch pads send small deltas: they add up to
    // rows, and a turn the other way starts afresh.
    if ((wheelUnits_ > 0 && delta < 0) || (wheelUnits_ < 0 && delta > 0))
        wheelUnits_ = 0;
    wheelUnits_ += delta * rowsPerNotch;
    const int rows = wheelUnits_ / WHEEL_DELTA;
    wheelUnits_ -= rows * WHEEL_DELTA;
    if (rows != 0)
        ScrollRows(dc.get(), -rows);
}

// --- Selection and caret ----------------------------------------------------

bool TMemo::HasSelection() const { return anchor_.line != caret_.line || anchor_.column != caret_.column; }

std::wstring TMemo::SelText() const
{
    CheckWindowThread();
    if (refs_.empty() || !HasSelection())
        return {};
    const bool forward = Precedes(anchor_.line, anchor_.column, caret_.line, caret_.column);
    const TextPos& begin = forward ? anchor_ : caret_;
    const TextPos& end = forward ? caret_ : anchor_;
    std::wstring text;
    for (size_t line = begin.line; line <= end.line; ++line) {
        std::wstring_view piece = Line(line);
        if (line == end.line)
            piece = piece.substr(0, end.column);
        if (line == begin.line)
            piece.remove_prefix(std::min(begin.column, piece.size()));
        text += piece;
        if (line != end.line)
            text += L"\r\n";
    }
    return text;
}

void TMemo::SelectAll()
{
    CheckWindowThread();
    if (refs_.empty())
        return;
    anchor_ = TextPos{};
    caret_ = TextPos{refs_.size() - 1, refs_.back().length};
    caretX_ = -1;
    InvalidateRect(window_, nullptr, FALSE);
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    PlaceCaret(dc.get());
}

void TMemo::CopyToClipboard() const
{
    CheckWindowThread();
    const std::wstring text = SelText();
    if (text.empty())
        return;
    OpenedClipboard clipboard(window_);
    if (!clipboard)
        return;  // held by another program: the copy does nothing, as in an edit box
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory)
        return;
    void* locked = GlobalLock(memory.get());
    if (locked == nullptr)
        return;
    std::memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory.get());
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, memory.get()))
        memory.release();  // the clipboard owns it now
}

int TMemo::XOf(HDC dc, const RowPos& row, size_t column) const
{
    SIZE extent{};
    const std::wstring_view text = Line(row.line);
    if (column > row.start)
        GetTextExtentPoint32W(dc, text.data() + row.start, static_cast<int>(column - row.start), &extent);
    return kMargin + extent.cx;
}

TMemo::TextPos TMemo::ColumnAt(HDC dc, const RowPos& row, int x)
{
    const std::wstring_view text = Line(row.line);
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
            if (x - kMargin < (left + extents[static_cast<size_t>(i)]) / 2)
                return TextPos{row.line, row.start + static_cast<size_t>(i)};
            left = extents[static_cast<size_t>(i)];
        }
    }
    return TextPos{row.line, end, wrapped};
}

TMemo::TextPos TMemo::Hit(HDC dc, int x, int y)
{
    const long long rowInView = std::max(0, y - kMargin) / rowHeight_;
    return ColumnAt(dc, MoveRows(dc, top_, rowInView), x);
}

void TMemo::PlaceCaret(HDC dc)
{
    if (!hasCaret_ || refs_.empty())
        return;
    // The caret's row on screen, or out of sight when it is scrolled away.
    const RowPos caretRow = RowOf(dc, caret_);
    RowPos row = top_;
    const int page = PageRows();
    for (int i = 0; i <= page; ++i) {
        if (row.line == caretRow.line && row.start == caretRow.start) {
            SetCaretPos(XOf(dc, caretRow, caret_.column), kMargin + i * rowHeight_);
            return;
        }
        if (!NextRow(dc, row))
            break;
    }
    SetCaretPos(-rowHeight_ * 4, -rowHeight_ * 4);
}

void TMemo::ScrollCaretIntoView(HDC dc)
{
    const RowPos caretRow = RowOf(dc, caret_);
    if (Before(caretRow, top_)) {
        SetTop(dc, caretRow);
        return;
    }
    const int page = PageRows();
    RowPos row = top_;
    for (int i = 0; i < page; ++i) {
        if (row.line == caretRow.line && row.start == caretRow.start)
            return;
        if (!NextRow(dc, row))
            return;
    }
    SetTop(dc, MoveRows(dc, caretRow, 1 - page));
}

void TMemo::MoveCaret(HDC dc, const TextPos& to, bool extend)
{
    caret_ = to;
    if (!extend)
        anchor_ = to;
    ScrollCaretIntoView(dc);
    InvalidateRect(window_, nullptr, FALSE);
    PlaceCaret(dc);
}

void TMemo::OnKeyDown(WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (control && key == 'A') {
        SelectAll();
        return;
    }
    if (control && (key == 'C' || key == VK_INSERT)) {
        CopyToClipboard();
        return;
    }
    if (refs_.empty())
        return;
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    const HDC hdc = dc.get();
    const bool forward = Precedes(anchor_.line, anchor_.column, caret_.line, caret_.column);
    const TextPos& selBegin = forward ? anchor_ : caret_;
    const TextPos& selEnd = forward ? caret_ : anchor_;
    const RowPos caretRow = RowOf(hdc, caret_);
    const int x = caretX_ >= 0 ? caretX_ : XOf(hdc, caretRow, caret_.column);
    const long long page = PageRows();
    TextPos to = caret_;
    bool keepX = false;
    switch (key) {
    case VK_LEFT:
        if (!shift && HasSelection())
            to = selBegin;
        else if (caret_.column > 0)
            to = TextPos{caret_.line, caret_.column - 1};
        else if (caret_.line > 0)
            to = TextPos{caret_.line - 1, refs_[caret_.line - 1].length};
        to.rowEnd = false;
        break;
    case VK_RIGHT:
        if (!shift && HasSelection())
            to = selEnd;
        else if (caret_.column < refs_[caret_.line].length)
            to = TextPos{caret_.line, caret_.column + 1};
        else if (caret_.line + 1 < refs_.size())
            to = TextPos{caret_.line + 1, 0};
        to.rowEnd = false;
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        const long long rows = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -page : page;
        if (key == VK_PRIOR || key == VK_NEXT)
            ScrollRows(hdc, rows);
        to = ColumnAt(hdc, MoveRows(hdc, caretRow, rows), x);
        keepX = true;
        break;
    }
    case VK_HOME:
        to = control ? TextPos{} : TextPos{caret_.line, caretRow.start};
        break;
    case VK_END:
        if (control) {
            to = TextPos{refs_.size() - 1, refs_.back().length};
        } else {
            const size_t end = RowEnd(hdc, caretRow);
            to = TextPos{caret_.line, end, end < refs_[caret_.line].length};
        }
        break;
    default:
        return;
    }
    MoveCaret(hdc, to, shift);
    caretX_ = keepX ? x : -1;
}

void TMemo::OnMouse(UINT message, WPARAM flags, int x, int y)
{
    if (refs_.empty() || (message != WM_LBUTTONDOWN && !selecting_))
        return;
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    switch (message) {
    case WM_LBUTTONDOWN:
        SetFocus(window_);
        SetCapture(window_);
        selecting_ = true;
        caretX_ = -1;
        MoveCaret(dc.get(), Hit(dc.get(), x, y), (flags & MK_SHIFT) != 0);
        break;
    case WM_MOUSEMOVE:
    case WM_TIMER: {
        // Dragged above or below the text, the view moves on by itself.
        const bool outside = y < 0 || y >= clientHeight_;
        if (outside && message == WM_MOUSEMOVE)
            SetTimer(window_, kDragScrollTimer, kDragScrollMilliseconds, nullptr);
        else if (!outside)
            KillTimer(window_, kDragScrollTimer);
        if (message == WM_TIMER && outside)
            ScrollRows(dc.get(), y < 0 ? -1 : 1);
        const int inside = std::clamp(y, 0, std::max(0, clientHeight_ - 1));
        MoveCaret(dc.get(), Hit(dc.get(), x, inside), true);
        break;
    }
    default:
        break;
    }
}

void TMemo::StopSelecting()
{
    selecting_ = false;
    KillTimer(window_, kDragScrollTimer);
}

// --- Painting ---------------------------------------------------------------

void TMemo::PaintRow(HDC dc, const RowPos& row, size_t end, int y, const TextPos& selBegin, const TextPos& selEnd,
                     bool focused)
{
    const std::wstring_view text = Line(row.line);
    size_t shown = end;
    while (shown > row.start && text[shown - 1] == L' ')
        --shown;
    // The selected part of this row, [from, to); a selection that goes on
    // past the end of the line marks the line break too.
    size_t from = shown, to = shown;
    bool lineBreakSelected = false;
    if (HasSelection() && selBegin.line <= row.line && row.line <= selEnd.line) {
        from = selBegin.line == row.line ? std::clamp(selBegin.column, row.start, shown) : row.start;
        to = selEnd.line == row.line ? std::clamp(selEnd.column, from, shown) : shown;
        lineBreakSelected = selEnd.line > row.line && end == text.size();
    }
    const COLORREF normalText = font_.color == clDefault ? GetSysColor(COLOR_WINDOWTEXT) : font_.color;
    const COLORREF selectedText = GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
    const COLORREF selectedBack = GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    int x = kMargin;
    auto piece = [&](size_t begin, size_t finish, bool selected) {
        if (finish <= begin)
            return;
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.data() + begin, static_cast<int>(finish - begin), &extent);
        SetTextColor(dc, selected ? selectedText : normalText);
        SetBkColor(dc, selectedBack);
        SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
        TextOutW(dc, x, y, text.data() + begin, static_cast<int>(finish - begin));
        x += extent.cx;
    };
    piece(row.start, from, false);
    piece(from, to, true);
    piece(to, shown, false);
    if (lineBreakSelected) {
        const RECT mark{x, y, x + std::max(2, averageCharWidth_ / 2), y + rowHeight_};
        SetBkColor(dc, selectedBack);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &mark, nullptr, 0, nullptr);
    }
}

void TMemo::Paint()
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window_, &paint);
    PaintTo(dc);
    EndPaint(window_, &paint);
}

void TMemo::PaintTo(HDC dc)
{
    changePending_ = false;
    const HGDIOBJ oldFont = SelectObject(dc, FontHandle());
    Layout(dc);
    // Only the rows in view are wrapped, and those needed to find them.
    if (followEnd_)
        top_ = EndTop(dc);
    else if (!refs_.empty()) {
        top_ = RowOf(dc, TextPos{top_.line, top_.start});
        ClampTop(dc);
    }
    UpdateScrollBar(dc);

    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const bool forward = Precedes(anchor_.line, anchor_.column, caret_.line, caret_.column);
    const TextPos& selBegin = forward ? anchor_ : caret_;
    const TextPos& selEnd = forward ? caret_ : anchor_;
    const bool focused = GetFocus() == window_;
    if (!refs_.empty()) {
        RowPos row = top_;
        for (int y = kMargin; y < client.bottom; y += rowHeight_) {
            PaintRow(dc, row, RowEnd(dc, row), y, selBegin, selEnd, focused);
            if (!NextRow(dc, row))
                break;
        }
    }
    PlaceCaret(dc);
    SelectObject(dc, oldFont);
}

LRESULT TMemo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_PRINTCLIENT:  // a picture of the memo, for a screenshot or an animation
        PaintTo(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the paint fills the whole window
    case WM_SIZE:
        InvalidateRect(window_, nullptr, FALSE);  // rows are made again for a new width at the paint
        return 0;
    case WM_VSCROLL:
        OnVScroll(wParam);
        return 0;
    case WM_MOUSEWHEEL:
        OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
        OnMouse(message, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == kDragScrollTimer) {
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(window_, &cursor);
            OnMouse(WM_TIMER, 0, cursor.x, cursor.y);
        }
        return 0;
    case WM_LBUTTONUP:
        if (selecting_)
            ReleaseCapture();
        StopSelecting();
        return 0;
    case WM_CAPTURECHANGED:
        StopSelecting();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
            return TRUE;
        }
        return TControl::WindowProc(message, wParam, lParam);
    case WM_SETFOCUS: {
        MemoDC dc(window_, FontHandle());
        Layout(dc.get());
        hasCaret_ = CreateCaret(window_, nullptr, 1, rowHeight_) != FALSE;
        PlaceCaret(dc.get());
        if (hasCaret_)
            ShowCaret(window_);
        InvalidateRect(window_, nullptr, FALSE);  // the selection takes the active colours
        return 0;
    }
    case WM_KILLFOCUS:
        if (hasCaret_)
            DestroyCaret();
        hasCaret_ = false;
        StopSelecting();
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;  // Tab and Enter stay with the window
    case WM_KEYDOWN:
        OnKeyDown(wParam);
        return 0;
    case WM_COPY:
        CopyToClipboard();
        return 0;
    // No key and no message changes the text.
    case WM_CHAR:
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
        return 0;
    case WM_SETTEXT:
        return FALSE;
    case WM_GETTEXTLENGTH:
    case WM_GETTEXT: {
        // Other programs (screen readers, tests) read the text as from an
        // edit box: the lines joined by CR LF.
        std::wstring text = lines_.Text();
        if (text.size() >= 2)
            text.resize(text.size() - 2);
        if (message == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(text.size());
        const size_t room = static_cast<size_t>(wParam);
        if (room == 0)
            return 0;
        const size_t copied = text.copy(reinterpret_cast<wchar_t*>(lParam), room - 1);
        reinterpret_cast<wchar_t*>(lParam)[copied] = L'\0';
        return static_cast<LRESULT>(copied);
    }
    default:
        return TControl::WindowProc(message, wParam, lParam);
    }
}
