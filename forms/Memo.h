// TMemo: a multi-line text box that owns its lines and draws them, wrapped
// at its width, with a vertical scroll bar. Adding a line costs the same
// however many lines it already holds: the log gains one every few seconds
// for months, so nothing here may grow with its length but memory.
#pragma once

#include "forms/Controls.h"

#include <cstdint>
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

class TMemo : public TControl {
public:
    // Starts with the given lines, shown from the top.
    TMemo(TWinControl* parent, std::wstring name, const TRect96& place, std::wstring_view lines, bool readOnly);

    TMemoLines& Lines() { return lines_; }
    const TMemoLines& Lines() const { return lines_; }
    bool ReadOnly() const { return readOnly_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TMemoLines;

    struct LineRef {
        uint32_t chunk;
        uint32_t offset;
        uint32_t length;
    };

    void Append(std::wstring_view line);
    void RemoveAll();
    std::wstring_view Line(size_t index) const;
    void Changed();

    // Wrapping, done lazily when the memo is painted or scrolled.
    void WrapPending(HDC dc);
    size_t RowsOf(HDC dc, std::wstring_view line, std::vector<size_t>* breaks) const;
    int RowHeight(HDC dc) const;
    int TextWidth() const;
    void UpdateScrollBar(HDC dc);
    void ScrollTo(long long row);
    void Paint();

    TMemoLines lines_{*this};
    bool readOnly_;
    std::vector<std::wstring> chunks_;
    std::vector<LineRef> refs_;
    std::vector<uint64_t> rowEnds_;  // rows of lines 0..i, for the lines wrapped so far
    long long topRow_ = 0;
    bool followEnd_ = false;  // an added line brings the end into view
    bool changePending_ = false;
};
