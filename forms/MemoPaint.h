// Painting the memo: the rows in view, from the top row down, with the
// selected part in the selection's colours.
#pragma once

#include "forms/MemoRows.h"
#include "forms/MemoSelection.h"

struct TMemoColours {
    COLORREF text;
    COLORREF selectedText;
    COLORREF selectedBack;
};

// Fills the client area and draws the rows that show in it, the memo's
// font selected into the device context.
void PaintMemoRows(HDC dc, const RECT& client, const TLineStore& lines, TMemoRows& rows, TMemoRowPos top,
                   const TMemoSelection& selection, const TMemoColours& colours);
