#include "watch/EventLog.h"

#include "messages.h"
#include "rtl/Handle.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <mutex>
#include <utility>

const wchar_t* const kEventSource = L"Wardkeep Monitor";
const wchar_t* const kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Wardkeep Monitor";
const wchar_t* const kMessageFileName = L"WardkeepMessages.dll";

static_assert(LOWORD(MSG_MONITORING_STARTED) == EventId::MonitoringStarted);
static_assert(LOWORD(MSG_MONITORING_STOPPED) == EventId::MonitoringStopped);
static_assert(LOWORD(MSG_ALARM) == EventId::Alarm);
static_assert(LOWORD(MSG_PROGRAM_ENDED) == EventId::ProgramEnded);
static_assert(LOWORD(MSG_FOLDER_NOT_WATCHABLE) == EventId::FolderNotWatchable);
static_assert(LOWORD(MSG_ALARM_HELD) == EventId::AlarmHeld);
static_assert(LOWORD(MSG_PLACED_DECOYS_STAYED) == EventId::PlacedDecoysStayed);
static_assert(LOWORD(MSG_AUTOSTART_NOT_SET) == EventId::AutostartNotSet);
static_assert(LOWORD(MSG_OUT_OF_REACH) == EventId::OutOfReach);
static_assert(LOWORD(MSG_BACK_IN_REACH) == EventId::BackInReach);
static_assert(LOWORD(MSG_SERVICE_STARTED) == EventId::ServiceStarted);
static_assert(LOWORD(MSG_SERVICE_PAUSED) == EventId::ServicePaused);
static_assert(LOWORD(MSG_SERVICE_CONTINUED) == EventId::ServiceContinued);
static_assert(LOWORD(MSG_SERVICE_STOPPED) == EventId::ServiceStopped);
static_assert(LOWORD(MSG_SERVICE_RESTARTED) == EventId::ServiceRestarted);
static_assert(LOWORD(MSG_SERVICE_HEARTBEAT) == EventId::ServiceHeartbeat);

namespace {

// Error, warning and information: the types the source supports.
constexpr DWORD kTypesSupported = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

// A path longer than this is cut in the record: the Event Log takes no
// string of more than 31,839 characters.
constexpr size_t kLongestPathShown = 1024;

std::mutex recorderLock;
EventRecorder recorder;  // guarded by recorderLock

void Write(DWORD id, WORD type, std::vector<std::wstring> strings)
{
    {
        std::lock_guard<std::mutex> hold(recorderLock);
        if (recorder) {
            recorder(ProgramEvent{id, type, std::move(strings)});
            return;
        }
    }
    const HANDLE source = RegisterEventSourceW(nullptr, kEventSource);
    if (source == nullptr)
        return;
    std::vector<const wchar_t*> texts;
    for (const std::wstring& text : strings)
        texts.push_back(text.c_str());
    ReportEventW(source, type, 0, id, nullptr, static_cast<WORD>(texts.size()), 0, texts.data(), nullptr);
    DeregisterEventSource(source);
}

std::wstring Shown(const std::wstring& path)
{
    return path.size() <= kLongestPathShown ? path : path.substr(0, kLongestPathShown) + L"…";
}

// The first few paths, one a line.
std::wstring FirstPathsNamed(const std::vector<std::wstring>& paths)
{
    std::wstring named;
    for (size_t i = 0; i < paths.size() && i < kAlarmPathsNamed; ++i)
        named += (i == 0 ? L"" : L"\r\n") + Shown(paths[i]);
    return named;
}

}  // namespace

void SetEventRecorder(EventRecorder newRecorder)
{
    std::lock_guard<std::mutex> hold(recorderLock);
    recorder = std::move(newRecorder);
}

std::wstring EventMessageFileOf(const std::wstring& exePath)
{
    const size_t folderEnd = exePath.find_last_of(L"\\/");
    const std::wstring beside =
        (folderEnd == std::wstring::npos ? std::wstring() : exePath.substr(0, folderEnd + 1)) + kMessageFileName;
    return FileExists(beside) ? beside : exePath;
}

void RegisterEventSourceIfMissing(const std::wstring& exePath)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
        RegCloseKey(opened);
        return;
    }
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS)
        return;
    const UniqueRegKey key(opened);
    const std::wstring messageFile = EventMessageFileOf(exePath);
    RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(messageFile.c_str()),
                   static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kTypesSupported),
                   sizeof(kTypesSupported));
}

void ReportMonitoringStarted(size_t watchedFiles)
{
    Write(MSG_MONITORING_STARTED, EVENTLOG_INFORMATION_TYPE, {IntToStr(static_cast<long long>(watchedFiles))});
}

void ReportMonitoringStopped() { Write(MSG_MONITORING_STOPPED, EVENTLOG_WARNING_TYPE, {}); }

void ReportAlarm(AlarmFinder finder, const std::vector<std::wstring>& missing, ShutdownStart shutdown,
                 size_t processesFrozen)
{
    const wchar_t* chineseFinder = L"";
    const wchar_t* englishFinder = L"";
    switch (finder) {
    case AlarmFinder::Cycle: chineseFinder = L"每 3 秒的檢查"; englishFinder = L"the 3-second check"; break;
    case AlarmFinder::ChangeWatcher: chineseFinder = L"變更監看"; englishFinder = L"the change watcher"; break;
    case AlarmFinder::ServiceCheck:
        chineseFinder = L"防護服務每 3 秒的檢查";
        englishFinder = L"the guard service's 3-second check";
        break;
    case AlarmFinder::ServiceWatcher:
        chineseFinder = L"防護服務的變更監看";
        englishFinder = L"the guard service's change watcher";
        break;
    }
    std::wstring chinese, english;
    switch (shutdown) {
    case ShutdownStart::Started: chinese = L"已開始強制關機。"; english = L"The forced shutdown was started."; break;
    case ShutdownStart::NotStarted:
        chinese = L"無法開始強制關機！";
        english = L"The forced shutdown could not be started!";
        break;
    case ShutdownStart::NotAsked:
        chinese = L"強制關機已在片刻前開始。";
        english = L"The forced shutdown was started a moment before.";
        break;
    case ShutdownStart::UnderWay:
        chinese = L"強制關機仍在啟動中。";
        english = L"The start of the forced shutdown is still under way.";
        break;
    }
    const std::wstring frozen = IntToStr(static_cast<long long>(processesFrozen));
    chinese += L"已凍結 " + frozen + L" 個程序。";
    english += L" Processes frozen: " + frozen + L".";
    Write(MSG_ALARM, EVENTLOG_ERROR_TYPE,
          {IntToStr(static_cast<long long>(missing.size())), chineseFinder, englishFinder, chinese, english, FirstPathsNamed(missing)});
}

void ReportOutOfReach(const std::vector<std::wstring>& paths)
{
    Write(MSG_OUT_OF_REACH, EVENTLOG_WARNING_TYPE,
          {IntToStr(static_cast<long long>(paths.size())), FirstPathsNamed(paths)});
}

void ReportAlarmHeld(const std::vector<std::wstring>& paths)
{
    Write(MSG_ALARM_HELD, EVENTLOG_WARNING_TYPE, {IntToStr(static_cast<long long>(paths.size())), FirstPathsNamed(paths)});
}

void ReportPlacedDecoysStayed(const std::vector<std::wstring>& paths)
{
    // Within a record's 32K characters, whatever the paths.
    constexpr size_t kStayedPathsNamed = 20;
    std::wstring named;
    for (size_t i = 0; i < paths.size() && i < kStayedPathsNamed; ++i)
        named += (i == 0 ? L"" : L"\r\n") + Shown(paths[i]);
    if (paths.size() > kStayedPathsNamed)
        named += L"\r\n…";
    Write(MSG_PLACED_DECOYS_STAYED, EVENTLOG_WARNING_TYPE, {IntToStr(static_cast<long long>(paths.size())), named});
}

void ReportBackInReach(const std::vector<std::wstring>& paths)
{
    Write(MSG_BACK_IN_REACH, EVENTLOG_WARNING_TYPE,
          {IntToStr(static_cast<long long>(paths.size())), FirstPathsNamed(paths)});
}

void ReportProgramEnded(EndWay way)
{
    const wchar_t* chinese = L"";
    const wchar_t* english = L"";
    switch (way) {
    case EndWay::ExitButton: chinese = L"按下「結束」按鈕"; english = L"the exit button"; break;
    case EndWay::TrayMenu: chinese = L"通知區域選單的「結束」"; english = L"the tray menu's exit item"; break;
    case EndWay::WindowClosed: chinese = L"主視窗已關閉"; english = L"the main window was closed"; break;
    }
    Write(MSG_PROGRAM_ENDED, EVENTLOG_INFORMATION_TYPE, {chinese, english});
}

void ReportFolderNotWatchable(const std::wstring& folder, DWORD error)
{
    Write(MSG_FOLDER_NOT_WATCHABLE, EVENTLOG_WARNING_TYPE, {Shown(folder), SysErrorMessage(error)});
}

void ReportServiceStarted(size_t watchedFiles)
{
    Write(MSG_SERVICE_STARTED, EVENTLOG_INFORMATION_TYPE, {IntToStr(static_cast<long long>(watchedFiles))});
}

void ReportServicePaused(ServicePause by)
{
    const bool byWindow = by == ServicePause::ByWindow;
    Write(MSG_SERVICE_PAUSED, EVENTLOG_WARNING_TYPE,
          {byWindow ? L"視窗程式的「停止監控」" : L"服務控制管理員（系統管理員）",
           byWindow ? L"the window program's stop of monitoring" : L"the Service Control Manager (an administrator)"});
}

void ReportServiceContinued(ServiceContinue how, size_t watchedFiles)
{
    const wchar_t* chinese = L"";
    const wchar_t* english = L"";
    switch (how) {
    case ServiceContinue::ByWindow:
        // A pause is held by the copy that asked for it: it lets go when it
        // starts monitoring again or ends, and the two look alike here.
        chinese = L"要求暫停的視窗程式已重新開始監控或已結束。";
        english = L"The window program that asked for the pause started monitoring again or ended.";
        break;
    case ServiceContinue::ByManager:
        chinese = L"由服務控制管理員繼續。";
        english = L"Continued by the Service Control Manager.";
        break;
    }
    Write(MSG_SERVICE_CONTINUED, EVENTLOG_INFORMATION_TYPE,
          {chinese, english, IntToStr(static_cast<long long>(watchedFiles))});
}

void ReportServiceStopped() { Write(MSG_SERVICE_STOPPED, EVENTLOG_WARNING_TYPE, {}); }

void ReportServiceRestarted(unsigned restarts)
{
    Write(MSG_SERVICE_RESTARTED, EVENTLOG_ERROR_TYPE, {IntToStr(static_cast<long long>(restarts))});
}

void ReportServiceHeartbeat(size_t watchedFiles)
{
    Write(MSG_SERVICE_HEARTBEAT, EVENTLOG_INFORMATION_TYPE, {IntToStr(static_cast<long long>(watchedFiles))});
}

void ReportAutostartNotSet(AutostartProblem problem, const std::wstring& detail)
{
    const bool location = problem == AutostartProblem::UnsafeLocation;
    Write(MSG_AUTOSTART_NOT_SET, EVENTLOG_WARNING_TYPE,
          {location ? L"程式不在只有系統管理員能寫入的位置；自動啟動需要用安裝程式把它安裝到這樣的位置（例如 Program "
                      L"Files）。"
                    : L"無法在工作排程器登錄登入時執行的工作。",
           location ? L"it is not installed where only administrators can write; autostart needs it installed "
                      L"there by the setup program (as under Program Files)."
                    : L"the logon task could not be registered with the Task Scheduler.",
           detail});
}
