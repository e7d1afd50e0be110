// The watched-file list: every plain file directly inside the folder
// slots, one row each in StringGrid1 (number, full path, size). The
// rebuild lists the folders and keeps what it found in the settings key;
// a start shows the list kept there (watch/StoredDecoys.h).
#include "app/Unit1.h"

#include "rtl/Text.h"
#include "watch/PlacedDecoys.h"
#include "watch/StoredDecoys.h"

namespace {

std::vector<std::wstring> SlotTexts(const std::array<TEdit*, 10>& slots)
{
    std::vector<std::wstring> texts;
    for (TEdit* slot : slots)
        texts.push_back(slot->Text());
    return texts;
}

}  // namespace

void TForm1::RebuildWatchedList()
{
    const std::vector<std::wstring> folders = SlotTexts(FolderSlots());
    const std::vector<std::vector<ListedFile>> listed = ListSlotFolders(folders);
    StoreFolderFiles(folders, listed);  // a store that cannot be written keeps the last list
    ShowWatchedList(AllListed(listed));
}

void TForm1::ShowStoredWatchedList() { ShowWatchedList(StartFolderFiles(SlotTexts(FolderSlots()), true)); }

void TForm1::ShowWatchedList(const std::vector<ListedFile>& files)
{
    StringGrid1->SetRowCount(0);  // leaves one blank row, row 0
    for (const ListedFile& file : files) {
        const int row = StringGrid1->RowCount();
        StringGrid1->SetRowCount(row + 1);
        StringGrid1->SetCells(0, row, IntToStr(row));
        StringGrid1->SetCells(1, row, file.path);
        StringGrid1->SetCells(2, row, IntToStr(static_cast<long long>(file.size)));
    }
    AddPlacedRows();
    HandPathsToWatcher();
    ++watchedListBuilds_;
}

void TForm1::Button56Click() { RebuildWatchedList(); }
