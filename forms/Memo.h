// TMemo: a multi-line text box that owns its lines and draws them, wrapped
// at its width, with a vertical scroll bar. The user selects and copies
// text with the mouse and the keyboard; no key changes the text.
//
// Adding a line costs the same however many lines it already holds: the log
// gains one every few seconds for months, so nothing here may grow with its
// length but memory. For the same reason only the lines in view are ever
// wrapped; the scroll bar counts the other lines' rows from their lengths,
// and the estimate turns exact for each line as it is wrapped.
//
// The control is the window and its messages; its parts do the work: the
// lines (rtl/LineStore.h), their rows (MemoRows.h), the view
// (MemoScroll.h), the selection and keys (MemoSelection.h) and the
// painting (MemoPaint.h).
#pragma once

#include "forms/Controls.h"
#include "forms/MemoRows.h"
#include "forms/MemoScroll.h"
#include "forms/MemoSelection.h"
#include "forms/MouseWheel.h"
#include "rtl/LineStore.h"

#include <string>
#include <string_view>

class TMemo;

// The memo's lines, as a string list offers them.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : memo_(memo) {}
    void Add(const std::wstring& line);
    int Count() const;
    std::wstring operator[](int index) const;
    void Clear();
    std::wstring Text() const;  // the lines, each followed by CR LF

private:
    TMemo& memo_;
};

class TMemo : public TControl {
public:
    // Starts with the given lines, shown from the top.
    TMemo(TWinControl* parent, std::wstring name, const TRect96& place, std::wstring_view lines, bool readOnly);

    TMemoLines& Lines() { return lines_; }
    const TMemoLines& Lines() const { return lines_; }
    bool ReadOnly() const { return readOnly_; }

    // The selected text, its lines joined by CR LF.
    std::wstring SelText() const;
    void SelectAll();
    void CopyToClipboard() const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TMemoLines;

    void Append(std::wstring_view line);
    void RemoveAll();
    void Changed();

    // Takes the window's width and height and the font for the rows.
    void Layout(HDC dc);
    void FontChanged() override;

    // The view, and what shows it: the scroll bar, the picture and the caret.
    void ScrollTo(HDC dc, TMemoRowPos top);
    void ScrollRows(HDC dc, long long rows);
    void UpdateScrollBar(HDC dc);
    void OnVScroll(WPARAM request);
    void OnMouseWheel(int delta);

    // The caret and the selection.
    TMemoTextPos Hit(HDC dc, int x, int y);
    void MoveCaret(HDC dc, const TMemoTextPos& to, bool extend);
    void ScrollCaretIntoView(HDC dc);
    void PlaceCaret(HDC dc);
    void OnKeyDown(WPARAM key);
    void OnMouse(UINT message, WPARAM flags, int x, int y);
    void OnDoubleClick(int x, int y);
    void StopSelecting();
    void OnSetFocus();
    void OnKillFocus();
    LRESULT OnGetText(UINT message, WPARAM wParam, LPARAM lParam) const;

    void Paint();
    void PaintTo(HDC dc);

    TMemoLines lines_{*this};
    bool readOnly_;

    TLineStore text_;
    TMemoRows rows_{text_};
    TMemoScroll scroll_{text_, rows_};
    TMemoSelection selection_{text_, rows_};
    TWheelRows wheel_;
    bool changePending_ = false;
    bool selecting_ = false;
    bool hasCaret_ = false;
};
