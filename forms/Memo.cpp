/*
 * Shows lines of text that the user can select and copy but not edit. The lines are in text_,
 * their rows on screen in rows_, the view's position in scroll_ and the selection with its caret
 * in selection_. New or removed lines reach these through Append and RemoveAll, which only ask for
 * a repaint; PaintTo then lays out the rows, refreshes the view and draws. Handlers for keys,
 * mouse and scrolling first take a MemoDC and call Layout, since row positions depend on the font
 * and the window's width, and only then move the view or the caret.
 */
#include "forms/Memo.h"

#include "forms/Form.h"
#include "forms/MemoPaint.h"
#include "forms/WindowClass.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>

namespace {

// Tells the drag timer apart in WM_TIMER; starting it again under the same number replaces it
// instead of adding a second one.
constexpr UINT_PTR kDragScrollTimer = 1;
constexpr UINT kDragScrollMilliseconds = 50;

const wchar_t* MemoClass()
{
    // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive, which selects a word.
    return RegisterWindowClass(L"WardkeepMemo", BoundWindowProc<TControl>, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                               GetSysColorBrush(COLOR_WINDOW));
}

// The device context of a window with the memo's font selected.
class MemoDC {
public:
    MemoDC(HWND window, HFONT font) : window_(window), dc_(GetDC(window)), old_(SelectObject(dc_, font)) {}
    ~MemoDC()
    {
        // The old font goes back before the release, so the memo's font is not left selected in a
        // context that is given up.
        SelectObject(dc_, old_);
        ReleaseDC(window_, dc_);
    }
    // A copy would release the same context twice.
    MemoDC(const MemoDC&) = delete;
    MemoDC& operator=(const MemoDC&) = delete;
    HDC get() const { return dc_; }

private:
    // The order of these members matters: they are initialised as declared, and old_ needs dc_.
    HWND window_;
    HDC dc_;
    HGDIOBJ old_;
};

// The clipboard, open for as long as the object lives.
class OpenedClipboard {
public:
    // Tries up to ten times, 10 ms apart, so the window's thread waits about a tenth of a second
    // at worst. Callers must test the object, as it may still not be open.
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
        // Closes only a clipboard that this object opened.
        if (open_)
            CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_ = false;
};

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
    return static_cast<int>(memo_.text_.Count());
}

std::wstring TMemoLines::operator[](int index) const
{
    memo_.CheckWindowThread();
    // A copy, so the caller's string stays valid when lines are added or cleared later.
    return std::wstring(memo_.text_.Line(static_cast<size_t>(index)));
}

void TMemoLines::Clear()
{
    memo_.CheckWindowThread();
    memo_.RemoveAll();
}

std::wstring TMemoLines::Text() const
{
    memo_.CheckWindowThread();
    // Every line gets its CR LF, the last one too: lines a and b give six characters.
    std::wstring text;
    for (size_t i = 0; i < memo_.text_.Count(); ++i) {
        text += memo_.text_.Line(i);
        text += L"\r\n";
    }
    return text;
}

// --- The text ---------------------------------------------------------------

TMemo::TMemo(TWinControl* parent, std::wstring name, const TRect96& place, std::wstring_view lines, bool readOnly)
    : TControl(parent, std::move(name)), readOnly_(readOnly)
{
    // The window does not exist yet, so Changed has nothing to invalidate. Layout has to wait for
    // the window, whose client area gives the row width.
    Append(lines);
    CreateOwnWindow(MemoClass(), L"", WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, place);
    // The first text is shown from the top; the view follows new lines
    // only if all of it fits.
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    ScrollTo(dc.get(), TMemoRowPos{});
}

void TMemo::Append(std::wstring_view line)
{
    // Taken before the add, the count is the index of the first new line, from which rows_ has to
    // take notice.
    const size_t first = text_.Count();
    text_.Add(line);
    rows_.LinesAdded(first);
    Changed();
}

// The rows, the view and the selection hold positions in the text, so all three are reset with it;
// otherwise the next paint would use lines that are gone.
void TMemo::RemoveAll()
{
    text_.Clear();
    rows_.LinesRemoved();
    scroll_.FollowEnd();
    selection_.Reset();
    Changed();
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

void TMemo::Layout(HDC dc)
{
    // Has to run before rows are measured or walked, as lines, font or width may have changed
    // since the last paint. The context must already have the memo's font selected.
    RECT client{};
    GetClientRect(window_, &client);
    scroll_.SetViewHeight(client.bottom);
    // One margin comes off on each side, and at least one pixel is left so that a very narrow
    // window still gives a positive width.
    rows_.Layout(dc, FontHandle(), std::max<int>(1, client.right - 2 * kMemoMargin));
}

// Nothing is measured here; the next Layout does that with the new font.
void TMemo::FontChanged()
{
    rows_.FontChanged();
    if (window_)
        InvalidateRect(window_, nullptr, FALSE);
}

// --- The view ---------------------------------------------------------------

void TMemo::ScrollTo(HDC dc, TMemoRowPos top)
{
    // The top is set first, because the scroll bar and the caret's place are both worked out from
    // it.
    scroll_.SetTop(dc, top);
    UpdateScrollBar(dc);
    InvalidateRect(window_, nullptr, FALSE);
    PlaceCaret(dc);
}

// Negative rows move the view up, positive ones down. An empty text has no row to start from.
void TMemo::ScrollRows(HDC dc, long long rows)
{
    if (!text_.Empty())
        ScrollTo(dc, rows_.MoveRows(dc, scroll_.Top(), rows));
}

void TMemo::UpdateScrollBar(HDC dc)
{
    SCROLLINFO info = scroll_.ScrollBar(dc);
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

void TMemo::OnVScroll(WPARAM request)
{
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    const long long page = scroll_.PageRows();
    switch (LOWORD(request)) {
    case SB_LINEUP: ScrollRows(dc.get(), -1); break;
    case SB_LINEDOWN: ScrollRows(dc.get(), 1); break;
    case SB_PAGEUP: ScrollRows(dc.get(), -page); break;
    case SB_PAGEDOWN: ScrollRows(dc.get(), page); break;
    case SB_TOP: ScrollTo(dc.get(), TMemoRowPos{}); break;
    // EndTop gives the top row for a view at the end of the text, so the last page is shown and
    // not just the last line.
    case SB_BOTTOM: ScrollTo(dc.get(), scroll_.EndTop(dc.get())); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        if (!text_.Empty())
            ScrollTo(dc.get(), scroll_.TopAtPosition(dc.get(), ScrollRequestPosition(window_, SB_VERT, request, 1)));
        break;
    default: break;
    }
}

void TMemo::OnMouseWheel(int delta)
{
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    const int rows = wheel_.Rows(delta, scroll_.PageRows());
    // Zero rows would only cost a needless repaint.
    if (rows != 0)
        ScrollRows(dc.get(), rows);
}

// --- Selection and caret ----------------------------------------------------

std::wstring TMemo::SelText() const
{
    CheckWindowThread();
    return selection_.Text();
}

// The view stays where it is, unlike in MoveCaret; the caret is only placed again.
void TMemo::SelectAll()
{
    CheckWindowThread();
    if (text_.Empty())
        return;
    selection_.SelectAll();
    InvalidateRect(window_, nullptr, FALSE);
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    PlaceCaret(dc.get());
}

void TMemo::CopyToClipboard() const
{
    CheckWindowThread();
    // Taken before the clipboard is opened, so that other programs are kept out of it no longer
    // than needed.
    const std::wstring text = SelText();
    if (text.empty())
        return;
    OpenedClipboard clipboard(window_);
    if (!clipboard)
        return;  // held by another program: the copy does nothing, as in an edit box
    // CF_UNICODETEXT ends in a null, so abc takes (3 + 1) * 2 = 8 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // SetClipboardData needs movable memory, and it must be unlocked again before it is handed
    // over.
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory)
        return;
    void* locked = GlobalLock(memory.get());
    if (locked == nullptr)
        return;
    std::memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory.get());
    // Emptied only once the new text is ready, so a failed allocation leaves the old contents in
    // place.
    EmptyClipboard();
    // If this fails, memory is still the owner and frees the block.
    if (SetClipboardData(CF_UNICODETEXT, memory.get()))
        memory.release();  // the clipboard owns it now
}

TMemoTextPos TMemo::Hit(HDC dc, int x, int y)
{
    // A point above the first row counts as that row. With rows 16 high, a point 40 pixels below
    // the margin is 40 / 16 = 2 rows under the top.
    const long long rowInView = std::max(0, y - kMemoMargin) / rows_.RowHeight();
    return rows_.ColumnAt(dc, rows_.MoveRows(dc, scroll_.Top(), rowInView), x);
}

// Walks down from the top row until it meets the caret's row, so the cost depends on the view and
// not on the length of the text.
void TMemo::PlaceCaret(HDC dc)
{
    if (!hasCaret_ || text_.Empty())
        return;
    // The caret's row on screen, or out of sight when it is scrolled away.
    const TMemoTextPos& caret = selection_.Caret();
    const TMemoRowPos caretRow = rows_.RowOf(dc, caret);
    TMemoRowPos row = scroll_.Top();
    const int page = scroll_.PageRows();
    // One row more than a full page, to reach a last row that is only partly in view.
    for (int i = 0; i <= page; ++i) {
        if (row.line == caretRow.line && row.start == caretRow.start) {
            SetCaretPos(rows_.XOf(dc, caretRow, caret.column), kMemoMargin + i * rows_.RowHeight());
            return;
        }
        if (!rows_.NextRow(dc, row))
            break;
    }
    // The caret still exists while the memo has the focus, so it is parked outside the client
    // area: at -64, -64 for rows 16 high.
    SetCaretPos(-rows_.RowHeight() * 4, -rows_.RowHeight() * 4);
}

void TMemo::ScrollCaretIntoView(HDC dc)
{
    const TMemoRowPos caretRow = rows_.RowOf(dc, selection_.Caret());
    // A caret above the view makes its own row the top one.
    if (rows_.Before(caretRow, scroll_.Top())) {
        ScrollTo(dc, caretRow);
        return;
    }
    const int page = scroll_.PageRows();
    TMemoRowPos row = scroll_.Top();
    // Only whole rows count as in view here, so a caret in a cut-off last row still scrolls.
    for (int i = 0; i < page; ++i) {
        if (row.line == caretRow.line && row.start == caretRow.start)
            return;
        if (!rows_.NextRow(dc, row))
            return;
    }
    // With a page of 10 the new top is 9 rows above the caret's row, which so becomes the last
    // whole row in view.
    ScrollTo(dc, rows_.MoveRows(dc, caretRow, 1 - page));
}

void TMemo::MoveCaret(HDC dc, const TMemoTextPos& to, bool extend)
{
    selection_.MoveCaret(to, extend);
    ScrollCaretIntoView(dc);
    InvalidateRect(window_, nullptr, FALSE);
    // Needed even after ScrollCaretIntoView, which places the caret only when it scrolls.
    PlaceCaret(dc);
}

void TMemo::OnKeyDown(WPARAM key)
{
    // The high bit means the key is down, which makes the value negative.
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
    if (text_.Empty())
        return;
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    const auto move = selection_.KeyMove(dc.get(), static_cast<UINT>(key), shift, control, scroll_.PageRows());
    if (!move)
        return;
    // The view moves first, so MoveCaret then scrolls only if the caret is still out of sight.
    if (move->scrollRows != 0)
        ScrollRows(dc.get(), move->scrollRows);
    MoveCaret(dc.get(), move->to, shift);
    // Stores the x that KeyMove returned for later keys; a mouse press stores -1 instead.
    selection_.SetCaretX(move->keepX);
}

void TMemo::OnMouse(UINT message, WPARAM flags, int x, int y)
{
    // Moves and timer ticks count only during a drag, which a button press starts.
    if (text_.Empty() || (message != WM_LBUTTONDOWN && !selecting_))
        return;
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    switch (message) {
    case WM_LBUTTONDOWN:
        // WM_SETFOCUS is handled inside this call, so the caret exists by the time MoveCaret
        // places it.
        SetFocus(window_);
        // With the capture, moves outside the window still arrive, which the scrolling while
        // dragging relies on.
        SetCapture(window_);
        selecting_ = true;
        selection_.SetCaretX(-1);
        MoveCaret(dc.get(), Hit(dc.get(), x, y), (flags & MK_SHIFT) != 0);
        break;
    case WM_MOUSEMOVE:
    case WM_TIMER: {
        // Dragged above or below the text, the view moves on by itself.
        const int height = scroll_.ViewHeight();
        // A mouse at rest sends no moves, so outside the view the timer takes over: one row each
        // 50 ms, about 20 rows a second. Back inside, the timer stops.
        const bool outside = y < 0 || y >= height;
        if (outside && message == WM_MOUSEMOVE)
            SetTimer(window_, kDragScrollTimer, kDragScrollMilliseconds, nullptr);
        else if (!outside)
            KillTimer(window_, kDragScrollTimer);
        if (message == WM_TIMER && outside)
            ScrollRows(dc.get(), y < 0 ? -1 : 1);
        // Brings the point back into the view: at a height of 200, y 230 becomes 199, so the
        // selection grows to the row at the edge.
        const int inside = std::clamp(y, 0, std::max(0, height - 1));
        MoveCaret(dc.get(), Hit(dc.get(), x, inside), true);
        break;
    }
    default:
        break;
    }
}

// The second press of a double click comes here and not to OnMouse, so selecting_ stays false and
// moving on does not extend the word.
void TMemo::OnDoubleClick(int x, int y)
{
    if (text_.Empty())
        return;
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    SetFocus(window_);
    selection_.SelectWord(Hit(dc.get(), x, y));
    ScrollCaretIntoView(dc.get());
    InvalidateRect(window_, nullptr, FALSE);
    PlaceCaret(dc.get());
}

// May run twice for one drag, as ReleaseCapture itself sends WM_CAPTURECHANGED; a second run
// changes nothing.
void TMemo::StopSelecting()
{
    selecting_ = false;
    KillTimer(window_, kDragScrollTimer);
}

void TMemo::OnSetFocus()
{
    MemoDC dc(window_, FontHandle());
    Layout(dc.get());
    // Comes after Layout, since the caret is as high as a row. A thread's windows share one caret,
    // so it is made on focus and destroyed when the focus goes.
    hasCaret_ = CreateCaret(window_, nullptr, 1, rows_.RowHeight()) != FALSE;
    PlaceCaret(dc.get());
    // A new caret is hidden; it is placed before it is shown so that it does not appear in the
    // wrong spot first.
    if (hasCaret_)
        ShowCaret(window_);
    InvalidateRect(window_, nullptr, FALSE);  // the selection takes the active colours
}

void TMemo::OnKillFocus()
{
    if (hasCaret_)
        DestroyCaret();
    hasCaret_ = false;
    StopSelecting();
    InvalidateRect(window_, nullptr, FALSE);
}

// --- Painting and messages --------------------------------------------------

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
    // The font must be selected before Layout, which measures with this context.
    const HGDIOBJ oldFont = SelectObject(dc, FontHandle());
    Layout(dc);
    // Runs between Layout and the drawing, so the scroll bar and the rows below use the same top.
    scroll_.Refresh(dc);
    UpdateScrollBar(dc);
    RECT client{};
    GetClientRect(window_, &client);
    // Without the focus the selection stays visible, in the colours of a button.
    const bool focused = GetFocus() == window_;
    const TMemoColours colours{font_.color == clDefault ? GetSysColor(COLOR_WINDOWTEXT) : font_.color,
                               GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT),
                               GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE)};
    PaintMemoRows(dc, client, text_, rows_, scroll_.Top(), selection_, colours);
    PlaceCaret(dc);
    SelectObject(dc, oldFont);
}

LRESULT TMemo::OnGetText(UINT message, WPARAM wParam, LPARAM lParam) const
{
    // Other programs (screen readers, tests) read the text as from an
    // edit box: the lines joined by CR LF. They may ask often, and the log
    // is long: only what they ask for is copied.
    if (message == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(text_.TextLength());
    // The room includes the closing null: with room for 10, at most 9 characters are copied, and
    // the result does not count the null.
    const size_t room = static_cast<size_t>(wParam);
    if (room == 0)
        return 0;
    auto* out = reinterpret_cast<wchar_t*>(lParam);
    const size_t copied = text_.CopyText(out, room - 1);
    out[copied] = L'\0';
    return static_cast<LRESULT>(copied);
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
        // These macros keep the sign; during a drag, coordinates left of or above the window are
        // negative.
        OnMouse(message, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        OnDoubleClick(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == kDragScrollTimer) {
            // WM_TIMER carries no mouse position, so the cursor's place is read and turned into
            // client coordinates.
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(window_, &cursor);
            OnMouse(WM_TIMER, 0, cursor.x, cursor.y);
        }
        return 0;
    case WM_LBUTTONUP:
        // Releases the capture only if a drag took it.
        if (selecting_)
            ReleaseCapture();
        StopSelecting();
        return 0;
    case WM_CAPTURECHANGED:
        StopSelecting();
        return 0;
    case WM_SETCURSOR:
        // Only the text area gets the I-beam; the scroll bar and border keep the base class's
        // cursor.
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
            return TRUE;
        }
        return TControl::WindowProc(message, wParam, lParam);
    case WM_SETFOCUS:
        OnSetFocus();
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus();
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
        // FALSE tells the sender that the text was not set.
        return FALSE;
    case WM_GETTEXTLENGTH:
    case WM_GETTEXT:
        return OnGetText(message, wParam, lParam);
    default:
        return TControl::WindowProc(message, wParam, lParam);
    }
}
