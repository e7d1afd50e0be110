// The memo's selection and caret, and where the keys move them. The
// selection runs from the anchor to the caret, either of which may come
// first; keys move the caret by characters, rows and pages.
#pragma once

#include "forms/MemoRows.h"

#include <optional>
#include <string>

// Where a key takes the caret.
struct TMemoKeyMove {
    TMemoTextPos to;
    int keepX = -1;            // the column in pixels that up and down keep; -1: none
    long long scrollRows = 0;  // page keys move the view along
};

class TMemoSelection {
public:
    TMemoSelection(const TLineStore& lines, TMemoRows& rows) : lines_(lines), rows_(rows) {}

    const TMemoTextPos& Caret() const { return caret_; }
    bool HasSelection() const { return anchor_.line != caret_.line || anchor_.column != caret_.column; }
    // The selection's ends in the order of the text.
    const TMemoTextPos& Begin() const { return Forward() ? anchor_ : caret_; }
    const TMemoTextPos& End() const { return Forward() ? caret_ : anchor_; }
    // The selected text, its lines joined by CR LF.
    std::wstring Text() const;

    // Moves the caret; without `extend` the selection shrinks to it.
    void MoveCaret(const TMemoTextPos& to, bool extend);
    void SelectAll();
    // Selects the word at a place and the blanks after it, as a double
    // click does in an edit box; words are parted by blanks only, so a
    // path with no blank in it is one word.
    void SelectWord(const TMemoTextPos& at);
    // Nothing selected, the caret at the start.
    void Reset();

    // The column in pixels that up and down keep; -1: the caret's own.
    int CaretX() const { return caretX_; }
    void SetCaretX(int x) { caretX_ = x; }

    // Where a key takes the caret, or nothing for a key that moves nothing.
    std::optional<TMemoKeyMove> KeyMove(HDC dc, UINT key, bool shift, bool control, long long pageRows);

private:
    bool Forward() const { return Precedes(anchor_.line, anchor_.column, caret_.line, caret_.column); }

    const TLineStore& lines_;
    TMemoRows& rows_;
    TMemoTextPos anchor_;
    TMemoTextPos caret_;
    int caretX_ = -1;
};
