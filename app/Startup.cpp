// Start-up, single instance, autostart and close of the main window.
#include "app/Unit1.h"

#include "rtl/Registry.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kAutostartValue = L"Wardkeep Monitor";

// Shows the copy that is already running: its window, restored if it was
// minimised, in front.
void ShowRunningCopy(const std::wstring& title)
{
    const HWND running = FindWindowW(nullptr, title.c_str());
    if (running != nullptr)
        ShowInFront(running);
}

// Starts the program with Windows: the full path, quoted so that a blank in
// it cannot make Windows run another program from a parent folder. A
// refusal is told in a box owned by the window.
void RegisterAutostart(HWND owner)
{
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(kRunKey, true))
        registry.WriteString(kAutostartValue, L"\"" + ExpandFileName(Application.ExeName()) + L"\"");
    else
        ShowMessageBox(owner, L"系統引數錯誤,不能完成設定", L"訊息視窗", MB_OK);
    registry.CloseKey();
}

}  // namespace

void TForm1::FormCreate()
{
    Application.SetTitle(Caption());
    CTrayIcon1->SetHint(Caption());

    // Creating the mutex and asking whether it existed is one atomic step,
    // so two copies started at the same instant cannot both run.
    // No handle with access denied means a copy running at another level
    // made it: that is a second start too.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, Application.Title().c_str());
    const DWORD error = GetLastError();
    instanceMutex_.reset(mutex);
    if (error == ERROR_ALREADY_EXISTS || (mutex == nullptr && error == ERROR_ACCESS_DENIED)) {
        SetWindowTextW(Handle(), L"");  // so that the search below finds the other copy
        ShowRunningCopy(Application.Title());
        Application.SetShowMainForm(false);
        Application.Terminate();
    }

    RegisterAutostart(Handle());
    Button39->Click();  // restore the slots; it rebuilds the list itself
    Button56->Click();  // and the list is built once more
    Timer1->SetEnabled(true);
    Button36->SetCaption(L"監控中...");
    ChangeWatcher1->SetArmed(true);
}

void TForm1::FormClose(TForm*, TCloseAction& action)
{
    // Closing the main window ends the program.
    action = caHide;
}

void TForm1::Timer2Timer()
{
    Timer2->SetEnabled(false);
    Button16->Click();
}
