// TStringGrid: a table of text cells that owns its cells and draws them.
// Each row keeps its cells in one string, so the grid costs little more
// than the text it holds; a row's cells may not contain a null character.
#pragma once

#include "forms/Controls.h"
#include "forms/MouseWheel.h"

#include <string>
#include <vector>

class TStringGrid : public TControl {
public:
    TStringGrid(TWinControl* parent, std::wstring name, const TRect96& place, int colCount,
                std::vector<int> colWidths96);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // At least one row is kept; the fixed rows stay fewer than the rows.
    void SetRowCount(int rowCount);
    int ColCount() const { return colCount_; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int fixedRows);
    int FixedCols() const { return fixedCols_; }
    int ColWidths(int col) const;
    int DefaultRowHeight() const { return Scale(rowHeight96_); }  // in pixels at the form's DPI

    std::wstring Cells(int col, int row) const;
    void SetCells(int col, int row, const std::wstring& text);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Changed();
    void UpdateScrollBars();
    void Paint();
    void Scroll(int bar, WPARAM request);
    int PageRows() const;  // rows in view below the fixed ones
    bool MoveSelection(WPARAM key);

    int colCount_;
    int fixedRows_ = 1;
    int fixedCols_ = 0;
    int rowHeight96_ = 24;
    std::vector<int> colWidths96_;
    std::vector<std::wstring> rows_;
    int topRow_ = 0;     // first scrolled row shown below the fixed rows
    int leftPixel_ = 0;  // horizontal scroll
    int selectedCol_ = 0;
    int selectedRow_ = 1;
    bool changePending_ = false;
    TWheelRows wheel_;
};
