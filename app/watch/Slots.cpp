// Watch slots: picking and clearing the 8 file slots and 10 folder slots.
// Every change is saved at once, and the save rebuilds the watched list.
// A slot chosen or cancelled is no longer held for an earlier alarm
// (watch/AlarmMemory.h).
#include "app/Unit1.h"

#include "watch/AlarmMemory.h"

#include <shlobj.h>

namespace {

// The classic folder browser: file-system folders only, a box to type a
// path into, a typed name checked by the dialog, no new-folder button.
constexpr UINT kFolderBrowserFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE | BIF_NONEWFOLDERBUTTON;

}  // namespace

void TForm1::PickFile(TEdit& slot)
{
    if (!OpenDialog1.Execute(Handle())) {
        Memo1->Lines().Add(L"沒選擇檔案！");
        return;
    }
    Memo1->Lines().Add(OpenDialog1.FileName);
    ForgetAlarmedSlot(slot.Text());
    slot.SetText(OpenDialog1.FileName);
    SaveSlotsAndRebuildList();
}

void TForm1::PickFolder(TEdit& slot)
{
    std::wstring directory;  // nothing preselected, whatever the slot holds
    if (!SelectDirectory(L"選擇要監控的資料夾", L"", directory, kFolderBrowserFlags, Handle())) {
        Memo1->Lines().Add(L"沒選擇資料夾！");
        return;
    }
    ForgetAlarmedSlot(slot.Text());
    slot.SetText(directory);
    Memo1->Lines().Add(L"加入監控資料夾-> " + directory);
    SaveSlotsAndRebuildList();
}

void TForm1::ClearSlot(TEdit& slot)
{
    ForgetAlarmedSlot(slot.Text());
    slot.SetText(L"");
    SaveSlotsAndRebuildList();
}

void TForm1::Button28Click() { PickFile(*Edit14); }
void TForm1::Button29Click() { PickFile(*Edit15); }
void TForm1::Button30Click() { PickFile(*Edit16); }
void TForm1::Button31Click() { PickFile(*Edit17); }
void TForm1::Button32Click() { PickFile(*Edit18); }
void TForm1::Button33Click() { PickFile(*Edit19); }
void TForm1::Button34Click() { PickFile(*Edit20); }
void TForm1::Button35Click() { PickFile(*Edit21); }

void TForm1::Button8Click() { ClearSlot(*Edit14); }
void TForm1::Button57Click() { ClearSlot(*Edit15); }
void TForm1::Button58Click() { ClearSlot(*Edit16); }
void TForm1::Button59Click() { ClearSlot(*Edit17); }
void TForm1::Button60Click() { ClearSlot(*Edit18); }
void TForm1::Button61Click() { ClearSlot(*Edit19); }
void TForm1::Button62Click() { ClearSlot(*Edit20); }
void TForm1::Button63Click() { ClearSlot(*Edit21); }

void TForm1::Button41Click() { PickFolder(*Edit25); }
void TForm1::Button42Click() { PickFolder(*Edit26); }
void TForm1::Button43Click() { PickFolder(*Edit27); }
void TForm1::Button44Click() { PickFolder(*Edit28); }
void TForm1::Button45Click() { PickFolder(*Edit29); }
void TForm1::Button46Click() { PickFolder(*Edit30); }
void TForm1::Button47Click() { PickFolder(*Edit31); }
void TForm1::Button48Click() { PickFolder(*Edit32); }
void TForm1::Button49Click() { PickFolder(*Edit33); }
void TForm1::Button50Click() { PickFolder(*Edit34); }

void TForm1::Button10Click() { ClearSlot(*Edit25); }
void TForm1::Button11Click() { ClearSlot(*Edit26); }
void TForm1::Button12Click() { ClearSlot(*Edit27); }
void TForm1::Button13Click() { ClearSlot(*Edit28); }
void TForm1::Button14Click() { ClearSlot(*Edit29); }
void TForm1::Button51Click() { ClearSlot(*Edit30); }
void TForm1::Button52Click() { ClearSlot(*Edit31); }
void TForm1::Button53Click() { ClearSlot(*Edit32); }
void TForm1::Button54Click() { ClearSlot(*Edit33); }
void TForm1::Button55Click() { ClearSlot(*Edit34); }
