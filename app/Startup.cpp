// Start-up, single instance, autostart and close of the main window.
#include "app/Unit1.h"

#include "app/AutostartRemoval.h"
#include "app/InstallLocation.h"
#include "app/LogonTaskDefinition.h"
#include "rtl/CommandLine.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "service/ServiceSetup.h"
#include "watch/Alarm.h"
#include "watch/AlarmMemory.h"

#include <cstdio>

namespace {

// Shows the copy that is already running: its window, restored if it was
// minimised, in front.
void ShowRunningCopy(const std::wstring& title)
{
    const HWND running = FindWindowW(nullptr, title.c_str());
    if (running != nullptr)
        ShowInFront(running);
}

// Starts the program with Windows where the location is safe, as the
// logon task does: the full path, quoted so that a blank in it cannot make
// Windows run another program from a parent folder, and the logon
// argument, as the task has it. A refusal is told in a box owned by the
// window. Elsewhere no Run value starts this file: with User Account
// Control off, a Run value starts its file with administrator rights at
// every administrator's logon, and a user may replace this one. A value of
// ours from an earlier start goes; one that starts another file (an
// installed copy) stays.
void RegisterAutostart(HWND owner, const std::wstring& exePath, bool safe)
{
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!safe) {
        if (registry.OpenKey(kRunKey, false) && CommandLineRunsFile(registry.ReadString(kAutostartValue), exePath))
            registry.DeleteValue(kAutostartValue);
        return;
    }
    if (registry.OpenKey(kRunKey, true))
        registry.WriteString(kAutostartValue, L"\"" + exePath + L"\" " + kLogonArgument);
    else
        ShowMessageBox(owner, L"系統引數錯誤,不能完成設定", L"訊息視窗", MB_OK);
    registry.CloseKey();
}

// Started by the logon task or the Run value: the window stays hidden, and
// a copy that finds another running ends without showing it. With User
// Account Control off both start a copy at the same logon.
bool StartedAtLogon() { return ParamCount() >= 1 && lstrcmpiW(ParamStr(1).c_str(), kLogonArgument) == 0; }

std::wstring ErrorText(HRESULT result)
{
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return SysErrorMessage(static_cast<DWORD>(result)) + L" (" + code + L")";
}

constexpr const wchar_t* kUnsafeLocationLine =
    L"未設定登入時自動啟動和守護服務：程式必須安裝在只有系統管理員能寫入的位置（例如用安裝程式安裝到 Program Files）";
constexpr const wchar_t* kTaskFailedLine = L"未設定登入時自動啟動：無法在工作排程器登錄工作，";
constexpr const wchar_t* kServiceFailedLine = L"未設定守護服務：無法在服務控制管理員登錄服務，";

}  // namespace

void TForm1::FormCreate()
{
    Application.SetTitle(Caption());
    CTrayIcon1->SetHint(Caption());

    // Creating the mutex and asking whether it existed is one atomic step,
    // so two copies started at the same instant cannot both run.
    // No handle with access denied means a copy running at another level
    // made it: that is a second start too.
    // A name with no "Global\" or "Local\" prefix lands in the session's own
    // namespace, so the rule holds per session: each user's logon, also in
    // a second session, runs one copy.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, Application.Title().c_str());
    const DWORD error = GetLastError();
    instanceMutex_.reset(mutex);
    const bool atLogon = StartedAtLogon();
    if (error == ERROR_ALREADY_EXISTS || (mutex == nullptr && error == ERROR_ACCESS_DENIED)) {
        SetWindowTextW(Handle(), L"");  // so that the search below finds the other copy
        if (!atLogon)
            ShowRunningCopy(Application.Title());
        Application.SetShowMainForm(false);
        Application.Terminate();
    } else if (atLogon) {
        Application.SetShowMainForm(false);  // only the tray icon shows
    }

    const std::wstring exePath = ExpandFileName(Application.ExeName());
    RegisterEventSourceIfMissing(exePath);
    // One walk up the folders' permissions decides the Run value, the task
    // and the service alike.
    const bool safe = InstallLocationIsSafe(exePath);
    RegisterAutostart(Handle(), exePath, safe);
    UpdateLogonTask(exePath, safe);
    cycleCheck_.Hold(ReadAlarmMemory());  // what the last alarm shut the computer down for
    PlaceNewDecoys();  // a new profile or fixed drive gets its own
    RestoreSlotsAndWatchedList();  // the slots, and the watched-file list the last rebuild kept
    PrepareAlarm();
    Timer1->SetEnabled(true);
    Button36->SetCaption(L"監控中...");
    ChangeWatcher1->SetArmed(true);
    if (!Application.Terminated())  // a second copy watches nothing
        ReportMonitoringStarted(WatchedFileCount());
}

// The logon task runs this file with the highest privileges, and the
// guard service runs it as LocalSystem, so both are registered only where
// no standard user can replace the file; elsewhere a task or service of
// ours that runs this file goes. Either way one log line for both at most,
// and never a box: the start-up goes on.
void TForm1::UpdateLogonTask(const std::wstring& exePath, bool safe)
{
    if (!safe) {
        Memo1->Lines().Add(kUnsafeLocationLine);
        ReportAutostartNotSet(AutostartProblem::UnsafeLocation, L"");
    }
    const std::shared_ptr<ThreadQueue> queue = Queue();
    logonTaskUpdate_ = std::make_unique<TLogonTaskUpdate>(exePath, safe, [this, queue, safe](HRESULT result) {
        if (!safe || SUCCEEDED(result))
            return;
        const std::wstring text = ErrorText(result);
        ReportAutostartNotSet(AutostartProblem::RegistrationFailed, text);
        queue->Post([this, text] { Memo1->Lines().Add(kTaskFailedLine + text); });
    });
    UpdateGuardServiceOf(exePath, safe);
}

// On a thread of its own, as the task's: the Service Control Manager may be
// slow to answer at boot.
void TForm1::UpdateGuardServiceOf(const std::wstring& exePath, bool safe)
{
    const std::shared_ptr<ThreadQueue> queue = Queue();
    auto update = [this, queue, exePath, safe] {
        const DWORD result = UpdateGuardServiceAtStartup(exePath, safe);
        if (!safe || result == ERROR_SUCCESS)
            return;
        const std::wstring text = ErrorText(HRESULT_FROM_WIN32(result));
        queue->Post([this, text] { Memo1->Lines().Add(kServiceFailedLine + text); });
    };
    guardServiceUpdate_ = std::make_unique<TBoundedThread>(update, kGuardServiceUpdateMilliseconds);
    if (safe && guardServiceUpdate_->StartError() != ERROR_SUCCESS)
        Memo1->Lines().Add(kServiceFailedLine + ErrorText(HRESULT_FROM_WIN32(guardServiceUpdate_->StartError())));
}

void TForm1::FormClose(TForm*, TCloseAction& action)
{
    // Closing the main window ends the program.
    action = caHide;
    ReportProgramEnded(EndWay::WindowClosed);
}

void TForm1::Timer2Timer()
{
    Timer2->SetEnabled(false);
    HideMainWindow();
}
