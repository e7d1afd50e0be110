// The decoys the program places itself: their rows in the watched-file
// list, marked as placed, and the tray menu's items that place and remove
// them. Placing and removing never raise the alarm.
#include "app/Unit1.h"

#include "app/PlacedDecoysCommand.h"
#include "rtl/Deadline.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

namespace {

// The mark of a placed decoy's row, before its number.
constexpr const wchar_t* kPlacedMark = L"置";

// How long the window's thread gives the change watcher to let go of the
// decoys before they are removed.
constexpr DWORD kLetGoMilliseconds = 2000;

unsigned long long FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

// After the rows of the folder slots: a placed decoy the cycle tests as it
// tests those.
void TForm1::AddPlacedRows()
{
    for (const std::wstring& path : PlacedFilePaths(ReadPlacedList())) {
        const int row = StringGrid1->RowCount();
        StringGrid1->SetRowCount(row + 1);
        StringGrid1->SetCells(0, row, kPlacedMark + IntToStr(row));
        StringGrid1->SetCells(1, row, path);
        StringGrid1->SetCells(2, row, IntToStr(static_cast<long long>(FileSize(path))));
    }
}

// The placed decoys of the watched list, as its last rebuild took them.
std::vector<std::wstring> TForm1::PlacedRowPaths() const
{
    std::vector<std::wstring> paths;
    for (int row = 1; row < StringGrid1->RowCount(); ++row)
        if (StringGrid1->Cells(0, row).rfind(kPlacedMark, 0) == 0)
            paths.push_back(StringGrid1->Cells(1, row));
    return paths;
}

// At start-up, where the user wants them: a new profile or fixed drive
// gets its decoys; those placed before are left as they are.
void TForm1::PlaceNewDecoys()
{
    // A second copy places nothing: two copies placing at once would each
    // find the other's files and leave them out of the list.
    if (Application.Terminated() || !PlacingWanted())
        return;
    if (const size_t placed = PlaceNewDecoysIn(DecoyPlaces()))
        Memo1->Lines().Add(TimeStamp() + L" 放置誘餌檔案 " + IntToStr(static_cast<long long>(placed)) + L" 個");
}

void TForm1::N4Click()
{
    SetPlacingWanted(true);
    const size_t placed = PlaceNewDecoysIn(DecoyPlaces());
    Memo1->Lines().Add(TimeStamp() + L" 放置誘餌檔案 " + IntToStr(static_cast<long long>(placed)) + L" 個");
    ShowStoredWatchedList();  // the slots' decoys as kept, and the placed ones
}

void TForm1::N5Click()
{
    SetPlacingWanted(false);
    // The window's watcher lets go of every path while they go, and takes
    // the list without them after.
    const RemovalOutcome outcome = RemovePlacedDecoys(servicePause_, [this] {
        ChangeWatcher1->SetArmed(false);
        for (const Deadline end = Deadline::After(kLetGoMilliseconds); !ChangeWatcher1->Settled(); Sleep(10))
            if (end.Passed())
                return false;
        return true;
    });
    ShowStoredWatchedList();
    if (Timer1->Enabled())  // monitoring on
        ChangeWatcher1->SetArmed(true);
    Memo1->Lines().Add(TimeStamp() + L" 移除誘餌檔案 " + IntToStr(static_cast<long long>(outcome.removed)) + L" 個");
    for (const StayedDecoy& stayed : outcome.stayed)
        Memo1->Lines().Add(StayedLine(stayed));
}
