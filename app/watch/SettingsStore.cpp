// The settings store: the 18 slot paths as string values under one
// registry key, saved after every slot change and restored at start-up.
// Save and restore touch the store and the slots only; their buttons, the
// slot changes and start-up rebuild the watched list after them.
#include "app/Unit1.h"

#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "watch/SettingsKeyAccess.h"
#include "watch/StoredSlots.h"

#include <utility>
#include <vector>

namespace {

// Told in a box owned by the window, modal to it as every box is.
void ShowStoreFailure(HWND owner) { ShowMessageBox(owner, L"系統引數錯誤,不能完成設定", L"訊息視窗", MB_OK); }

// The 18 slots in the order of the stored values: files 1-8, folders 1-10.
std::vector<TEdit*> SlotEdits(const TForm1& form)
{
    std::vector<TEdit*> slots;
    for (TEdit* slot : form.FileSlots())
        slots.push_back(slot);
    for (TEdit* slot : form.FolderSlots())
        slots.push_back(slot);
    return slots;
}

}  // namespace

void TForm1::SaveSlots()
{
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const std::vector<TEdit*> slots = SlotEdits(*this);
    std::vector<std::wstring> texts;
    for (TEdit* slot : slots)
        texts.push_back(slot->Text());
    if (registry.OpenKey(kSettingsKey, true)) {
        KeepSettingsKeyAdminOnly();
        for (size_t i = 0; i < texts.size(); ++i)
            registry.WriteString(kSlotValueNames[i], texts[i]);
        Memo1->Lines().Add(TimeStamp() + L" 設定存檔");
    } else {
        ShowStoreFailure(Handle());
    }
    registry.CloseKey();
}

bool TForm1::RestoreSlots()
{
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const bool opened = registry.OpenKey(kSettingsKey, true);
    if (opened) {
        KeepSettingsKeyAdminOnly();  // the restore makes the key on a fresh machine
        const std::vector<TEdit*> slots = SlotEdits(*this);
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i]->SetText(registry.ReadString(kSlotValueNames[i]));
        Memo1->Lines().Add(TimeStamp() + L" 存檔取回");
    } else {
        ShowStoreFailure(Handle());
    }
    registry.CloseKey();
    return opened;
}

// What the save button and every slot change do. The list is rebuilt also
// after a store that could not be opened; an error the store raises ends
// the save before the rebuild.
void TForm1::SaveSlotsAndRebuildList()
{
    SaveSlots();
    RebuildWatchedList();
}

// The decoys restored are those the rebuild listed last, not what the
// folders hold now; with no store to read, the folders as they stand.
void TForm1::RestoreSlotsAndWatchedList()
{
    if (RestoreSlots())
        ShowStoredWatchedList();
    else
        RebuildWatchedList();
}

void TForm1::Button38Click() { SaveSlotsAndRebuildList(); }

void TForm1::Button39Click() { RestoreSlotsAndWatchedList(); }
