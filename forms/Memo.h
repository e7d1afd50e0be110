// TMemo: a multi-line text box that owns its lines and draws them, wrapped
// at its width, with a vertical scroll bar. The user selects and copies
// text with the mouse and the keyboard; no key changes the text.
//
// Adding a line costs the same however many lines it already holds: the log
// gains one every few seconds for months, so nothing here may grow with its
// length but memory. For the same reason only the lines in view are ever
// wrapped; the scroll bar counts the other lines' rows from their lengths,
// and the estimate turns exact for each line as it is wrapped.
#pragma once

#include "forms/Controls.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// An array that grows by whole blocks of a fixed size: an element never
// moves once added, and growing copies no more than the list of blocks.
template <class T, size_t BlockSize = 1024>
class TBlockArray {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t index) { return blocks_[index / BlockSize][index % BlockSize]; }
    const T& operator[](size_t index) const { return blocks_[index / BlockSize][index % BlockSize]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(const T& value)
    {
        if (size_ == blocks_.size() * BlockSize)
            blocks_.push_back(std::make_unique<T[]>(BlockSize));
        blocks_[size_ / BlockSize][size_ % BlockSize] = value;
        ++size_;
    }
    void clear()
    {
        blocks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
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

    struct LineRef {
        uint32_t chunk;
        uint32_t offset;
        uint32_t length;
        uint32_t rows;        // rows at the width of layout `wrapped`
        uint32_t wrapped;     // 0: not wrapped at the current layout
    };

    // A place in the text: before the character `column` of line `line`.
    // At the border of two rows of a wrapped line, `rowEnd` puts it at the
    // end of the upper row rather than the start of the lower one.
    struct TextPos {
        size_t line = 0;
        size_t column = 0;
        bool rowEnd = false;
    };

    // A row on screen: the row of line `line` that starts at `start`.
    struct RowPos {
        size_t line = 0;
        size_t start = 0;
    };

    // The breaks of one wrapped line, kept for the lines met lately.
    struct WrapCacheEntry {
        uint32_t layout = 0;
        size_t line = 0;
        std::vector<size_t> starts;  // first column of each row; starts[0] is 0
    };

    void Append(std::wstring_view line);
    void RemoveAll();
    std::wstring_view Line(size_t index) const;
    void Changed();

    // Layout: the width, font and row height that rows are made for.
    void Layout(HDC dc);
    void NewLayout();
    void FontChanged() override;
    int TextWidth() const;
    int PageRows() const;
    uint64_t EstimatedRows(size_t length) const;
    uint64_t TotalRows() const { return knownRows_ + estimatedRows_; }

    // Rows of lines, wrapped on demand.
    const std::vector<size_t>& RowStarts(HDC dc, size_t line);
    std::vector<size_t> Wrap(HDC dc, std::wstring_view line) const;
    size_t RowEnd(HDC dc, const RowPos& row);
    RowPos RowOf(HDC dc, const TextPos& pos);
    bool NextRow(HDC dc, RowPos& row);
    bool PreviousRow(HDC dc, RowPos& row);
    RowPos MoveRows(HDC dc, RowPos row, long long rows);
    RowPos EndTop(HDC dc);
    bool Before(const RowPos& a, const RowPos& b) const;

    // The view.
    void ScrollRows(HDC dc, long long rows);
    void ScrollToPosition(HDC dc, long long position);
    void SetTop(HDC dc, RowPos top);
    void ClampTop(HDC dc);
    void UpdateScrollBar(HDC dc);
    long long ScrollPosition(HDC dc);
    void OnVScroll(WPARAM request);
    void OnMouseWheel(int delta);

    // Selection and caret.
    int XOf(HDC dc, const RowPos& row, size_t column) const;
    TextPos Hit(HDC dc, int x, int y);
    TextPos ColumnAt(HDC dc, const RowPos& row, int x);
    void MoveCaret(HDC dc, const TextPos& to, bool extend);
    void ScrollCaretIntoView(HDC dc);
    void PlaceCaret(HDC dc);
    void OnKeyDown(WPARAM key);
    void OnMouse(UINT message, WPARAM flags, int x, int y);
    void StopSelecting();
    bool HasSelection() const;

    void Paint();
    void PaintTo(HDC dc);
    void PaintRow(HDC dc, const RowPos& row, size_t end, int y, const TextPos& selBegin, const TextPos& selEnd,
                  bool focused);

    TMemoLines lines_{*this};
    bool readOnly_;

    // The text: lines packed into chunks of characters, and where each is.
    std::vector<std::wstring> chunks_;
    TBlockArray<LineRef> refs_;
    std::map<uint32_t, uint64_t> lengthCounts_;  // how many lines have each length

    // Layout, and the scroll bar's count of rows under it.
    uint32_t layout_ = 1;  // changes whenever rows must be made again
    int layoutWidth_ = -1;
    HFONT layoutFont_ = nullptr;
    int rowHeight_ = 1;
    int averageCharWidth_ = 1;
    int clientHeight_ = 0;
    uint64_t knownRows_ = 0;      // rows of the lines wrapped at this layout
    uint64_t estimatedRows_ = 0;  // estimated rows of all the others
    std::vector<WrapCacheEntry> wrapCache_;

    // The view: the row at the top, and whether new lines bring the end in.
    RowPos top_;
    bool followEnd_ = true;
    bool changePending_ = false;
    int wheelUnits_ = 0;  // wheel movement not yet turned into rows, times lines per notch

    // The selection runs from anchor_ to caret_ (either may come first).
    TextPos anchor_;
    TextPos caret_;
    int caretX_ = -1;  // the column in pixels that up and down keep; -1: the caret's own
    bool selecting_ = false;
    bool hasCaret_ = false;
};
