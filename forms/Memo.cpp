#include "forms/Memo.h"

#include "forms/Form.h"
#include "forms/WindowClass.h"

#include <windowsx.h>

#include <algorithm>

namespace {

constexpr size_t kChunkCharacters = 16 * 1024;
constexpr int kMargin = 2;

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

// --- TMemo ------------------------------------------------------------------

TMemo::TMemo(TWinControl* parent, std::wstring name, const TRect96& place, std::wstring_view lines, bool readOnly)
    : TControl(parent, std::move(name)), readOnly_(readOnly)
{
    Append(lines);
    followEnd_ = false;
    CreateOwnWindow(MemoClass(), L"", WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, place);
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
        refs_.push_back(LineRef{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(chunk.size()),
                                static_cast<uint32_t>(piece.size())});
        chunk.append(piece);
        if (lineBreak == std::wstring_view::npos)
            break;
        size_t next = lineBreak + 1;
        if (line[lineBreak] == L'\r' && next < line.size() && line[next] == L'\n')
            ++next;
        line.remove_prefix(next);
    }
    followEnd_ = true;
    Changed();
}

void TMemo::RemoveAll()
{
    chunks_.clear();
    refs_.clear();
    rowEnds_.clear();
    topRow_ = 0;
    Changed();
}

std::wstring_view TMemo::Line(size_t index) const
{
    const LineRef& ref = refs_.at(index);
    return std::wstring_view(chunks_[ref.chunk]).substr(ref.offset, ref.length);
}

void TMemo::Changed()
{
    // One invalidation until the next paint, however many lines arrive;
    // a hidden memo is painted when it is shown.
    if (!changePending_ && window_) {
        changePending_ = true;
        InvalidateRect(window_, nullptr, TRUE);
    }
}

int TMemo::TextWidth() const
{
    RECT client{};
    GetClientRect(window_, &client);
    return std::max<int>(1, client.right - 2 * kMargin);
}

int TMemo::RowHeight(HDC dc) const
{
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return std::max<int>(1, metrics.tmHeight);
}

size_t TMemo::RowsOf(HDC dc, std::wstring_view line, std::vector<size_t>* breaks) const
{
    const int width = TextWidth();
    size_t rows = 0;
    size_t start = 0;
    while (true) {
        ++rows;
        const size_t left = line.size() - start;
        int fit = 0;
        SIZE extent{};
        if (left == 0 || !GetTextExtentExPointW(dc, line.data() + start, static_cast<int>(left), width, &fit,
                                                nullptr, &extent) ||
            static_cast<size_t>(fit) >= left)
            break;
        // Break after the last blank that fits, or in the middle of a word
        // too long for a row.
        size_t end = start + std::max(fit, 1);
        for (size_t i = end; i > start + 1; --i) {
            if (line[i - 1] == L' ') {
                end = i;
                break;
            }
        }
        if (breaks)
            breaks->push_back(end);
        start = end;
    }
    return rows;
}

void TMemo::WrapPending(HDC dc)
{
    rowEnds_.reserve(refs_.size());
    for (size_t i = rowEnds_.size(); i < refs_.size(); ++i)
        rowEnds_.push_back((i ? rowEnds_[i - 1] : 0) + RowsOf(dc, Line(i), nullptr));
}

void TMemo::UpdateScrollBar(HDC dc)
{
    RECT client{};
    GetClientRect(window_, &client);
    const long long total = rowEnds_.empty() ? 0 : static_cast<long long>(rowEnds_.back());
    const long long page = std::max<long long>(1, (client.bottom - 2 * kMargin) / RowHeight(dc));
    const long long last = std::max<long long>(0, total - page);
    if (followEnd_)
        topRow_ = last;
    topRow_ = std::clamp<long long>(topRow_, 0, last);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = static_cast<int>(std::min<long long>(std::max<long long>(total - 1, 0), INT_MAX));
    info.nPage = static_cast<UINT>(std::min<long long>(page, INT_MAX));
    info.nPos = static_cast<int>(std::min<long long>(topRow_, INT_MAX));
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

void TMemo::ScrollTo(long long row)
{
    MemoDC dc(window_, FontHandle());
    WrapPending(dc.get());
    followEnd_ = false;
    topRow_ = row;
    UpdateScrollBar(dc.get());
    InvalidateRect(window_, nullptr, TRUE);
}

void TMemo::Paint()
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window_, &paint);
    changePending_ = false;
    const HGDIOBJ oldFont = SelectObject(dc, FontHandle());
    WrapPending(dc);
    UpdateScrollBar(dc);

    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, font_.color == clDefault ? GetSysColor(COLOR_WINDOWTEXT) : font_.color);
    const int rowHeight = RowHeight(dc);

    // The first line on screen, and how many of its rows lie above the top.
    size_t line = static_cast<size_t>(
        std::upper_bound(rowEnds_.begin(), rowEnds_.end(), static_cast<uint64_t>(topRow_)) - rowEnds_.begin());
    long long skip = topRow_ - (line ? static_cast<long long>(rowEnds_[line - 1]) : 0);
    int y = kMargin;
    std::vector<size_t> breaks;
    for (; line < refs_.size() && y < client.bottom; ++line) {
        const std::wstring_view text = Line(line);
        breaks.clear();
        RowsOf(dc, text, &breaks);
        breaks.push_back(text.size());
        size_t start = 0;
        for (size_t end : breaks) {
            if (skip > 0) {
                --skip;
            } else {
                size_t shown = end - start;
                while (shown > 0 && text[start + shown - 1] == L' ')
                    --shown;
                TextOutW(dc, kMargin, y, text.data() + start, static_cast<int>(shown));
                y += rowHeight;
            }
            start = end;
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(window_, &paint);
}

LRESULT TMemo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SIZE:
        rowEnds_.clear();  // rows depend on the width
        InvalidateRect(window_, nullptr, TRUE);
        return 0;
    case WM_VSCROLL:
        ScrollTo(ScrollRequestPosition(window_, SB_VERT, wParam, 1));
        return 0;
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
    case WM_MOUSEWHEEL:
        ScrollTo(topRow_ - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
        return 0;
    default:
        return TControl::WindowProc(message, wParam, lParam);
    }
}
