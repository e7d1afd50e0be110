// The watched-file list: every plain file directly inside the folder
// slots, one row each in StringGrid1 (number, full path, size).
#include "app/Unit1.h"

#include "rtl/Text.h"

namespace {

// Hidden, system, volume label and directory entries are not listed; this
// also skips "." and ".." and every subfolder.
constexpr DWORD kSkippedAttributes = 0x1E;

}  // namespace

void TForm1::Button56Click()
{
    StringGrid1->SetRowCount(0);  // leaves one blank row, row 0
    for (TEdit* slot : FolderSlots()) {
        const std::wstring folder = slot->Text();
        if (folder.empty())
            continue;
        // The path is joined as it stands, never normalised: a drive root
        // gives two backslashes, and the cycle checks the same text.
        const std::wstring pattern = folder + L"\\*.*";
        WIN32_FIND_DATAW entry;
        UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &entry));
        if (!search)
            continue;  // a folder that cannot be listed adds nothing
        do {
            if (entry.dwFileAttributes & kSkippedAttributes)
                continue;
            const int row = StringGrid1->RowCount();
            StringGrid1->SetRowCount(row + 1);
            const unsigned long long size =
                (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            StringGrid1->SetCells(0, row, IntToStr(row));
            StringGrid1->SetCells(1, row, folder + L"\\" + entry.cFileName);
            StringGrid1->SetCells(2, row, IntToStr(static_cast<long long>(size)));
        } while (FindNextFileW(search.get(), &entry));
    }
    HandPathsToWatcher();
}
