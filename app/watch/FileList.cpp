// The watched-file list: every plain file directly inside the folder
// slots, one row each in StringGrid1 (number, full path, size).
#include "app/Unit1.h"

#include "rtl/Text.h"
#include "watch/PlacedDecoys.h"
#include "watch/WatchedList.h"

void TForm1::Button56Click()
{
    std::vector<std::wstring> folders;
    for (TEdit* slot : FolderSlots())
        folders.push_back(slot->Text());
    StringGrid1->SetRowCount(0);  // leaves one blank row, row 0
    for (const ListedFile& file : ListFolderFiles(folders)) {
        const int row = StringGrid1->RowCount();
        StringGrid1->SetRowCount(row + 1);
        StringGrid1->SetCells(0, row, IntToStr(row));
        StringGrid1->SetCells(1, row, file.path);
        StringGrid1->SetCells(2, row, IntToStr(static_cast<long long>(file.size)));
    }
    AddPlacedRows();
    HandPathsToWatcher();
}
