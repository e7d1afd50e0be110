// The memo as a user meets it: selecting with keys and mouse, copying to the
// real clipboard, the wheel, and rows that stay right when the window is
// resized. Messages go to a real memo on a shown form.
#include "forms/Form.h"
#include "forms/Grids.h"
#include "forms/Memo.h"
#include "support/FormFixture.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMargin = 2;  // the memo's blank border inside its frame

class MemoTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm>(L"Form", L"memo test", 500, 300);
        form->Show();
    }
    void TearDown() override { form.reset(); }

    TMemo* MakeMemo(std::wstring_view text, int width = 400, int height = 120)
    {
        memo = form->Make<TMemo>(form.get(), L"Memo", TRect96{0, 0, width, height}, text, true);
        UpdateWindow(memo->Handle());
        return memo;
    }

    // A key pressed with the given keys held down.
    void Key(UINT key, const std::vector<UINT>& held = {})
    {
        BYTE saved[256], state[256];
        GetKeyboardState(saved);
        std::memcpy(state, saved, sizeof(state));
        for (UINT down : held)
            state[down] |= 0x80;
        SetKeyboardState(state);
        SendMessageW(memo->Handle(), WM_KEYDOWN, key, 1);
        SetKeyboardState(saved);
    }

    void Mouse(UINT message, int x, int y, WPARAM flags = 0)
    {
        SendMessageW(memo->Handle(), message, flags, MAKELPARAM(x, y));
    }

    void Click(int x, int y, WPARAM flags = 0)
    {
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON | flags);
        Mouse(WM_LBUTTONUP, x, y, flags);
    }

    int RowHeight() const
    {
        const HDC dc = GetDC(memo->Handle());
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(memo->Handle(), WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(memo->Handle(), dc);
        return metrics.tmHeight;
    }

    int TextExtent(const std::wstring& text) const
    {
        const HDC dc = GetDC(memo->Handle());
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(memo->Handle(), WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(memo->Handle(), dc);
        return size.cx;
    }

    int RowY(int row) const { return kMargin + row * RowHeight() + RowHeight() / 2; }

    int TextWidth() const
    {
        RECT client{};
        GetClientRect(memo->Handle(), &client);
        return client.right - 2 * kMargin;
    }

    int FullRowsInView() const
    {
        RECT client{};
        GetClientRect(memo->Handle(), &client);
        return (client.bottom - 2 * kMargin) / RowHeight();
    }

    // The text of a row on screen, as a user reads it: click at its start,
    // then select to its end.
    std::wstring RowText(int row)
    {
        Click(kMargin, RowY(row));
        Key(VK_HOME);
        Key(VK_END, {VK_SHIFT});
        return memo->SelText();
    }

    SCROLLINFO ScrollBar() const
    {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
        GetScrollInfo(memo->Handle(), SB_VERT, &info);
        return info;
    }

    std::unique_ptr<TForm> form;
    TMemo* memo = nullptr;
};

std::wstring ClipboardText()
{
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return L"(clipboard not open)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* locked = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = locked;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory))
        GlobalFree(memory);
    CloseClipboard();
}

constexpr const wchar_t* kThreeLines = L"one two\r\nthree\r\none two three";

}  // namespace

TEST_F(MemoTest, KeysMoveTheCaretAndShiftSelects)
{
    MakeMemo(kThreeLines);
    SetFocus(memo->Handle());
    struct Step {
        UINT key;
        std::vector<UINT> held = {};
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const wchar_t* selected;
    };
    const std::vector<Case> cases = {
        {"shift+end selects to the end of the row", {{VK_END, {VK_SHIFT}}}, L"one two"},
        {"shift+down takes the line break along", {{VK_DOWN, {VK_SHIFT}}}, L"one two\r\n"},
        {"right moves, shift+right selects", {{VK_RIGHT}, {VK_RIGHT}, {VK_RIGHT}, {VK_RIGHT, {VK_SHIFT}},
                                              {VK_RIGHT, {VK_SHIFT}}}, L" t"},
        {"shift+left crosses a line start", {{VK_DOWN}, {VK_LEFT, {VK_SHIFT}}}, L"\r\n"},
        {"down keeps the column", {{VK_END}, {VK_DOWN}, {VK_DOWN}, {VK_HOME, {VK_SHIFT}}}, L"one two"},
        {"left ends a selection at its start", {{VK_END, {VK_SHIFT}}, {VK_LEFT}, {VK_RIGHT, {VK_SHIFT}}}, L"o"},
        {"ctrl+shift+end selects to the end of the text", {{VK_END, {VK_CONTROL, VK_SHIFT}}},
         L"one two\r\nthree\r\none two three"},
        {"ctrl+end then ctrl+shift+home selects it all backwards", {{VK_END, {VK_CONTROL}},
                                                                    {VK_HOME, {VK_CONTROL, VK_SHIFT}}},
         L"one two\r\nthree\r\none two three"},
        {"page down goes to the last row", {{VK_NEXT, {VK_SHIFT}}}, L"one two\r\nthree\r\n"},
        {"up at the first row stays", {{VK_RIGHT}, {VK_UP, {VK_SHIFT}}}, L""},
        {"a move without shift drops the selection", {{VK_END, {VK_SHIFT}}, {VK_DOWN}}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Key(VK_HOME, {VK_CONTROL});
        for (const Step& step : c.steps)
            Key(step.key, step.held);
        EXPECT_EQ(memo->SelText(), c.selected);
    }
}

TEST_F(MemoTest, LeftAndRightStepOverAPairOfSurrogatesWhole)
{
    // One character in two UTF-16 units, between two plain ones and at a
    // line's start and end.
    const std::wstring pair = L"\U0001F600";
    ASSERT_EQ(pair.size(), 2u);
    MakeMemo(L"a" + pair + L"b\r\n" + pair + L"\r\n" + pair + pair);
    SetFocus(memo->Handle());
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, bool>> keys;  // the key, and whether shift is held
        std::wstring selected;
    } cases[] = {
        {"shift+right over the pair", {{VK_RIGHT, false}, {VK_RIGHT, true}}, pair},
        {"shift+left back over it", {{VK_RIGHT, false}, {VK_RIGHT, false}, {VK_LEFT, true}}, pair},
        {"right, then the next character", {{VK_RIGHT, false}, {VK_RIGHT, false}, {VK_RIGHT, true}}, L"b"},
        {"left from the line's end", {{VK_DOWN, false}, {VK_END, false}, {VK_LEFT, true}}, pair},
        {"right from the line's start", {{VK_DOWN, false}, {VK_RIGHT, true}}, pair},
        {"two pairs, one at a time", {{VK_DOWN, false}, {VK_DOWN, false}, {VK_RIGHT, false}, {VK_RIGHT, true}}, pair},
        {"over a pair into the line break", {{VK_DOWN, false}, {VK_RIGHT, true}, {VK_RIGHT, true}}, pair + L"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Key(VK_HOME, {VK_CONTROL});
        for (const auto& [key, shift] : c.keys)
            Key(key, shift ? std::vector<UINT>{VK_SHIFT} : std::vector<UINT>{});
        EXPECT_EQ(memo->SelText(), c.selected);
    }
}

TEST_F(MemoTest, TheSelectionIsDrawnInTheSystemsSelectionColours)
{
    MakeMemo(kThreeLines);
    SetFocus(memo->Handle());
    Key(VK_HOME, {VK_CONTROL});
    Key(VK_END, {VK_SHIFT});  // "one two" on the first row

    // Counts the pixels of a colour in a band of rows of the memo's picture.
    RECT client{};
    GetClientRect(memo->Handle(), &client);
    auto count = [&](COLORREF colour, int firstRow, int rows) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = client.right;
        info.bmiHeader.biHeight = -client.bottom;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageW(memo->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        const DWORD wanted = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        int found = 0;
        const int top = kMargin + firstRow * RowHeight();
        for (int y = top; y < std::min<int>(client.bottom, top + rows * RowHeight()); ++y)
            for (int x = 0; x < client.right; ++x)
                found += (pixels[y * client.right + x] & 0xFFFFFF) == wanted;
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return found;
    };
    const int rowArea = TextExtent(L"one two") * RowHeight();
    EXPECT_GT(count(GetSysColor(COLOR_HIGHLIGHT), 0, 1), rowArea / 3) << "the selected row";
    EXPECT_EQ(count(GetSysColor(COLOR_HIGHLIGHT), 1, 2), 0) << "the rows below";

    // Without the focus the selection stays, in the colours of an inactive one.
    SetFocus(form->Handle());
    EXPECT_EQ(count(GetSysColor(COLOR_HIGHLIGHT), 0, 3), 0);
    EXPECT_GT(count(GetSysColor(COLOR_BTNFACE), 0, 1), rowArea / 3);
    EXPECT_EQ(memo->SelText(), L"one two");
}

TEST_F(MemoTest, MousePressDragAndShiftClickSelect)
{
    MakeMemo(kThreeLines);
    const int farRight = 390;
    // Press at the start of the first row, drag to the end of the second.
    Mouse(WM_LBUTTONDOWN, kMargin, RowY(0), MK_LBUTTON);
    EXPECT_EQ(GetFocus(), memo->Handle()) << "a press gives the memo the focus";
    EXPECT_EQ(GetCapture(), memo->Handle());
    Mouse(WM_MOUSEMOVE, farRight, RowY(1), MK_LBUTTON);
    Mouse(WM_LBUTTONUP, farRight, RowY(1));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(memo->SelText(), L"one two\r\nthree");

    // Moving without the button held changes nothing; shift+click extends.
    Mouse(WM_MOUSEMOVE, kMargin, RowY(2));
    EXPECT_EQ(memo->SelText(), L"one two\r\nthree");
    Click(kMargin + TextExtent(L"one t"), RowY(2), MK_SHIFT);
    EXPECT_EQ(memo->SelText(), L"one two\r\nthree\r\none t");

    // A press within a word lands between the characters nearest to it;
    // a plain click drops the selection.
    Click(kMargin + TextExtent(L"th"), RowY(1));
    EXPECT_EQ(memo->SelText(), L"");
    Key(VK_END, {VK_SHIFT});
    EXPECT_EQ(memo->SelText(), L"ree");

    // Dragged upwards, the selection runs backwards from the press.
    Mouse(WM_LBUTTONDOWN, farRight, RowY(2), MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, kMargin + TextExtent(L"one "), RowY(0), MK_LBUTTON);
    Mouse(WM_LBUTTONUP, kMargin, RowY(0));
    EXPECT_EQ(memo->SelText(), L"two\r\nthree\r\none two three");
}

TEST_F(MemoTest, CtrlAAndCtrlCPutTheTextOnTheClipboardWithCrLf)
{
    MakeMemo(kThreeLines);
    SetFocus(memo->Handle());
    SetClipboardText(L"sentinel");
    Key('C', {VK_CONTROL});
    EXPECT_EQ(ClipboardText(), L"sentinel") << "nothing selected: the clipboard keeps what it held";

    Key('A', {VK_CONTROL});
    EXPECT_EQ(memo->SelText(), L"one two\r\nthree\r\none two three");
    Key('C', {VK_CONTROL});
    EXPECT_EQ(ClipboardText(), L"one two\r\nthree\r\none two three");

    // WM_COPY and Ctrl+Insert copy too; a selection of one line break copies CR LF.
    Key(VK_HOME, {VK_CONTROL});
    Key(VK_END);
    Key(VK_RIGHT, {VK_SHIFT});
    SendMessageW(memo->Handle(), WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText(), L"\r\n");
    Key(VK_END, {VK_SHIFT});
    Key(VK_INSERT, {VK_CONTROL});
    EXPECT_EQ(ClipboardText(), L"\r\nthree");

    // A path of the log, copied out of a line among many.
    for (int i = 0; i < 500; ++i)
        memo->Lines().Add(L"12:00:00 filler line " + std::to_wstring(i));
    memo->Lines().Add(L"C:\\Users\\me\\Documents\\decoy 01.docx");
    UpdateWindow(memo->Handle());
    Click(kMargin, RowY(FullRowsInView() - 1));
    Key(VK_END, {VK_SHIFT});
    Key('C', {VK_CONTROL});
    EXPECT_EQ(ClipboardText(), L"C:\\Users\\me\\Documents\\decoy 01.docx");
}

TEST_F(MemoTest, TypingAndEditingMessagesChangeNothing)
{
    MakeMemo(kThreeLines);
    SetFocus(memo->Handle());
    SetClipboardText(L"pasted");
    Key('A', {VK_CONTROL});
    const HWND window = memo->Handle();
    for (wchar_t typed : {L'x', L' ', L'\r', L'\b', L'\t', L'\x16' /* ctrl+V */})
        SendMessageW(window, WM_CHAR, typed, 1);
    for (UINT key : {VK_DELETE, VK_BACK, VK_RETURN})
        Key(key);
    Key('V', {VK_CONTROL});
    Key('X', {VK_CONTROL});
    Key(VK_INSERT, {VK_SHIFT});
    for (UINT message : {WM_PASTE, WM_CUT, WM_CLEAR, WM_UNDO})
        SendMessageW(window, message, 0, 0);
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"replaced"));
    EXPECT_EQ(memo->Lines().Text(), L"one two\r\nthree\r\none two three\r\n");
    EXPECT_EQ(ClipboardText(), L"pasted") << "a cut does not empty the clipboard either";

    // Arrows belong to the memo in a dialog's keyboard handling, Tab does not.
    const LRESULT code = SendMessageW(window, WM_GETDLGCODE, 0, 0);
    EXPECT_TRUE(code & DLGC_WANTARROWS);
    EXPECT_FALSE(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS));
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(MemoTest, SmallWheelDeltasAddUpToRowsInTheMemoAndTheGrid)
{
    UINT saved = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &saved, 0);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0));
    std::wstring text = L"line 0";
    for (int i = 1; i < 100; ++i)
        text += L"\r\nline " + std::to_wstring(i);
    MakeMemo(text);
    TStringGrid* grid = form->Make<TStringGrid>(form.get(), L"Grid", TRect96{0, 130, 300, 150}, 1, std::vector<int>{100});
    grid->SetRowCount(101);

    struct Control {
        const char* name;
        HWND window;
    };
    for (const Control& control : {Control{"memo", memo->Handle()}, Control{"grid", grid->Handle()}}) {
        SCOPED_TRACE(control.name);
        auto wheel = [&](int delta) {
            SendMessageW(control.window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
            UpdateWindow(control.window);
        };
        auto position = [&] {
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_POS;
            GetScrollInfo(control.window, SB_VERT, &info);
            return info.nPos;
        };
        UpdateWindow(control.window);
        ASSERT_EQ(position(), 0);
        wheel(-20);
        EXPECT_EQ(position(), 0) << "a sixth of a notch is half a row";
        wheel(-20);
        EXPECT_EQ(position(), 1);
        for (int i = 0; i < 4; ++i)
            wheel(-20);
        EXPECT_EQ(position(), 3) << "six small deltas make one notch of three rows";
        if (control.window == memo->Handle()) {
            EXPECT_EQ(RowText(0), L"line 3");
        }

        // Half a row down, then a turn up starts afresh: a whole notch is three rows up.
        wheel(-20);
        wheel(WHEEL_DELTA);
        EXPECT_EQ(position(), 0);
    }
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, saved, nullptr, 0);
}

TEST_F(MemoTest, ARowBreaksOnlyBetweenWholeCharacters)
{
    // Rows narrower than any character: each character takes a row of its
    // own, a pair of surrogates too, and no row is left over after the last.
    const std::wstring pair = L"\U00020000";  // one character, two UTF-16 units
    ASSERT_EQ(pair.size(), 2u);
    MakeMemo(L"ab\r\n c\r\na" + pair + L"b", 24, 200);
    const std::vector<std::wstring> rows = {L"a", L"b", L" ", L"c", L"a", pair, L"b"};
    ASSERT_GE(FullRowsInView(), static_cast<int>(rows.size()));
    UpdateWindow(memo->Handle());
    EXPECT_EQ(ScrollBar().nMax + 1, static_cast<int>(rows.size())) << "rows in all";
    for (size_t row = 0; row < rows.size(); ++row)
        EXPECT_EQ(RowText(static_cast<int>(row)), rows[row]) << "row " << row;

    // At widths that hold a few characters, no row starts or ends inside a
    // pair, and the rows together give the line.
    std::wstring line;
    for (int i = 0; i < 12; ++i)
        line += i % 4 == 3 ? std::wstring(L"x") : pair;
    memo->Lines().Clear();
    memo->Lines().Add(line);
    for (int width = 44; width < 80; width += 3) {
        SCOPED_TRACE(testing::Message() << "memo width " << width);
        SetWindowPos(memo->Handle(), nullptr, 0, 0, width, 280, SWP_NOMOVE | SWP_NOZORDER);
        UpdateWindow(memo->Handle());
        const int count = ScrollBar().nMax + 1;
        ASSERT_LE(count, FullRowsInView());
        std::wstring joined;
        for (int row = 0; row < count; ++row) {
            const std::wstring shown = RowText(row);
            ASSERT_FALSE(shown.empty()) << "row " << row;
            EXPECT_FALSE(IS_LOW_SURROGATE(shown.front())) << "row " << row;
            EXPECT_FALSE(IS_HIGH_SURROGATE(shown.back())) << "row " << row;
            joined += shown;
        }
        EXPECT_EQ(joined, line);
    }
}

TEST_F(MemoTest, ReadingTheTextCopiesOnlyWhatIsAsked)
{
    // A long log: its whole text is some 20 MB.
    MakeMemo(L"first line");
    const std::wstring filler(100, L'x');
    for (int i = 0; i < 100000; ++i)
        memo->Lines().Add(filler);
    const size_t length = 10 + 100000 * (2 + filler.size());
    PROCESS_MEMORY_COUNTERS before{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before)));

    EXPECT_EQ(static_cast<size_t>(GetWindowTextLengthW(memo->Handle())), length);
    wchar_t start[16] = {};
    EXPECT_EQ(GetWindowTextW(memo->Handle(), start, 14), 13);
    EXPECT_STREQ(start, L"first line\r\nx");
    for (int i = 0; i < 20; ++i)
        SendMessageW(memo->Handle(), WM_GETTEXTLENGTH, 0, 0);

    PROCESS_MEMORY_COUNTERS after{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after)));
    EXPECT_LT(after.PeakWorkingSetSize - before.PeakWorkingSetSize, 4u << 20)
        << "the peak grew from " << before.PeakWorkingSetSize << " to " << after.PeakWorkingSetSize << " bytes";
}

TEST_F(MemoTest, DoubleClickSelectsAWordAndTheBlanksAfterIt)
{
    MakeMemo(L"12:00:00 C:\\decoys\\report 01.docx  gone\r\n\r\nlast");
    EXPECT_TRUE(GetClassLongPtrW(memo->Handle(), GCL_STYLE) & CS_DBLCLKS) << "the window gets double clicks";
    struct Case {
        const char* name;
        int row;
        const wchar_t* before;  // the text left of the point clicked
        const wchar_t* selected;
    } cases[] = {
        {"the first word", 0, L"1", L"12:00:00 "},
        {"a path is one word up to its blank", 0, L"12:00:00 C:\\dec", L"C:\\decoys\\report "},
        {"on a blank: the word before it", 0, L"12:00:00 C:\\decoys\\report 01.docx ", L"01.docx  "},
        {"the last word of a line", 0, L"12:00:00 C:\\decoys\\report 01.docx  go", L"gone"},
        {"an empty line", 1, L"", L""},
        {"past the end of a line", 2, L"last and further", L"last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int x = kMargin + TextExtent(c.before);  // the left edge of the character after it
        Click(x, RowY(c.row));
        Mouse(WM_LBUTTONDBLCLK, x, RowY(c.row), MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, RowY(c.row));
        EXPECT_EQ(memo->SelText(), c.selected);
        EXPECT_EQ(GetCapture(), nullptr);
    }
    // The caret is at the word's end: shift+right takes one character more.
    Click(kMargin + 1, RowY(0));
    Mouse(WM_LBUTTONDBLCLK, kMargin + 1, RowY(0), MK_LBUTTON);
    Key(VK_RIGHT, {VK_SHIFT});
    EXPECT_EQ(memo->SelText(), L"12:00:00 C");
}

TEST_F(MemoTest, AResizeWrapsTheRowsInViewAgainAndKeepsThePlace)
{
    // Lines of words, each long enough to wrap in a narrow memo; no word
    // but a line's head starts with "L".
    const std::wstring words = L" alpha beta gamma delta epsilon zeta eta theta iota";
    std::wstring text;
    for (int i = 0; i < 3000; ++i) {
        wchar_t head[16];
        swprintf(head, 16, L"L%04d", i);
        text += std::wstring(i ? L"\r\n" : L"") + head + words;
    }
    MakeMemo(text, 400, 200);
    const int rows = FullRowsInView();
    ASSERT_GE(rows, 4);

    auto rowsInView = [&] {
        std::vector<std::wstring> shown;
        for (int row = 0; row < rows; ++row)
            shown.push_back(RowText(row));
        return shown;
    };
    // The rows in view are the greedy word wrap of the lines at the memo's
    // width: each fits, the next word would not, and the rows of a line
    // put together give the line.
    auto checkWrap = [&](const std::vector<std::wstring>& shown) {
        const int width = TextWidth();
        std::wstring line;
        for (size_t row = 0; row < shown.size(); ++row) {
            SCOPED_TRACE(testing::Message() << "row " << row << " of width " << width << ": "
                                            << testing::PrintToString(shown[row]));
            std::wstring trimmed = shown[row];
            while (!trimmed.empty() && trimmed.back() == L' ')
                trimmed.pop_back();
            EXPECT_LE(TextExtent(trimmed), width);
            const bool endsLine = trimmed.size() >= 4 && trimmed.compare(trimmed.size() - 4, 4, L"iota") == 0;
            if (!endsLine && row + 1 < shown.size()) {
                const std::wstring next = shown[row + 1].substr(0, shown[row + 1].find(L' '));
                EXPECT_GT(TextExtent(shown[row] + next), width) << "the next word was " << testing::PrintToString(next);
            }
            line = shown[row][0] == L'L' ? shown[row] : line + shown[row];
            if (endsLine && line[0] == L'L') {
                EXPECT_EQ(line.substr(5), words);
            }
        }
    };

    // At the end: the last row in view is the end of the last line, and
    // it stays so when the memo gets narrower.
    Key(VK_END, {VK_CONTROL});
    const SCROLLINFO before = ScrollBar();
    EXPECT_EQ(before.nPos + static_cast<int>(before.nPage), before.nMax + 1);
    for (int width : {300, 220}) {
        SCOPED_TRACE(testing::Message() << "memo width " << width);
        SetWindowPos(memo->Handle(), nullptr, 0, 0, width, 200, SWP_NOMOVE | SWP_NOZORDER);
        UpdateWindow(memo->Handle());
        const SCROLLINFO after = ScrollBar();
        EXPECT_EQ(after.nPos + static_cast<int>(after.nPage), after.nMax + 1) << "the end stays in view";
        EXPECT_GT(after.nMax, before.nMax) << "narrower rows are more rows";
        const std::vector<std::wstring> shown = rowsInView();
        EXPECT_EQ(shown.back().substr(shown.back().size() - 4), L"iota");
        checkWrap(shown);
    }

    // In the middle: the top line stays at the top through a resize.
    Key(VK_HOME, {VK_CONTROL});
    for (int i = 0; i < 300 || RowText(0)[0] != L'L'; ++i)
        SendMessageW(memo->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    const std::wstring head = RowText(0).substr(0, 5);
    EXPECT_GT(head, L"L0050");
    SetWindowPos(memo->Handle(), nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER);
    UpdateWindow(memo->Handle());
    const std::vector<std::wstring> shown = rowsInView();
    EXPECT_EQ(shown[0].substr(0, 5), head);
    checkWrap(shown);
}

TEST_F(MemoTest, NewLinesFollowOnlyAViewAtTheEnd)
{
    std::wstring text = L"line 0";
    for (int i = 1; i < 200; ++i)
        text += L"\r\nline " + std::to_wstring(i);
    MakeMemo(text);
    EXPECT_EQ(RowText(0), L"line 0") << "the first text is shown from the top";
    memo->Lines().Add(L"added while at the top");
    UpdateWindow(memo->Handle());
    EXPECT_EQ(RowText(0), L"line 0");

    Key(VK_END, {VK_CONTROL});
    const int last = FullRowsInView() - 1;
    EXPECT_EQ(RowText(last), L"added while at the top");
    memo->Lines().Add(L"added at the end");
    UpdateWindow(memo->Handle());
    EXPECT_EQ(RowText(last), L"added at the end") << "the view follows from the end";

    SendMessageW(memo->Handle(), WM_VSCROLL, SB_LINEUP, 0);
    const std::wstring top = RowText(0);
    memo->Lines().Add(L"added while reading");
    UpdateWindow(memo->Handle());
    EXPECT_EQ(RowText(0), top) << "a reader scrolled up keeps the place";

    memo->Lines().Clear();
    memo->Lines().Add(L"after clear");
    UpdateWindow(memo->Handle());
    EXPECT_EQ(RowText(0), L"after clear");
}
