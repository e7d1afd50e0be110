// The settings store: the 18 slot paths as string values under one
// registry key, saved after every slot change and restored at start-up.
#include "app/Unit1.h"

#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";

// File values have a blank before the number, folder values none.
constexpr const wchar_t* kValueNames[18] = {
    L"Wardkeep 01",       L"Wardkeep 02",       L"Wardkeep 03",       L"Wardkeep 04",       L"Wardkeep 05",
    L"Wardkeep 06",       L"Wardkeep 07",       L"Wardkeep 08",       L"Wardkeep Folder01", L"Wardkeep Folder02",
    L"Wardkeep Folder03", L"Wardkeep Folder04", L"Wardkeep Folder05", L"Wardkeep Folder06", L"Wardkeep Folder07",
    L"Wardkeep Folder08", L"Wardkeep Folder09", L"Wardkeep Folder10",
};

// Told in a box owned by the window, modal to it as every box is.
void ShowStoreFailure(HWND owner) { ShowMessageBox(owner, L"系統引數錯誤,不能完成設定", L"訊息視窗", MB_OK); }

// The 18 slots in the order of the stored values: files 1-8, folders 1-10.
std::vector<TEdit*> StoredSlots(const TForm1& form)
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
    const std::vector<TEdit*> slots = StoredSlots(*this);
    std::vector<std::wstring> texts;
    for (TEdit* slot : slots)
        texts.push_back(slot->Text());
    if (registry.OpenKey(kSettingsKey, true)) {
        for (size_t i = 0; i < texts.size(); ++i)
            registry.WriteString(kValueNames[i], texts[i]);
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
    if (registry.OpenKey(kSettingsKey, true)) {
        const std::vector<TEdit*> slots = StoredSlots(*this);
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i]->SetText(registry.ReadString(kValueNames[i]));
        Memo1->Lines().Add(TimeStamp() + L" 存檔取回");
    } else {
        ShowStoreFailure(Handle());
    }
    registry.CloseKey();
    Button56->Click();
}
