// The settings store: the 18 slot paths as string values under one
// registry key, saved after every slot change and restored at start-up.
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

void TForm1::Button38Click()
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
    Button56->Click();
}

void TForm1::Button39Click()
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
    // The decoys restored are those the rebuild listed last, not what the
    // folders hold now; with no store to read, the folders as they stand.
    if (opened)
        ShowStoredWatchedList();
    else
        Button56->Click();
}
