#include "service/Guard.h"

#include "rtl/Registry.h"
#include "service/RunMarker.h"
#include "watch/Alarm.h"
#include "watch/EventLog.h"
#include "watch/StoredSlots.h"
#include "watch/WatchedList.h"

#include <algorithm>
#include <utility>

namespace {

// The window program saves the 18 values one after the other: the guard
// applies them once they have been quiet this long, and at the latest
// after the longest wait, so a change is watched within a second.
constexpr DWORD kSettingsQuietMilliseconds = 100;
constexpr DWORD kSettingsLongestWaitMilliseconds = 500;

constexpr REGSAM kSettingsAccess = KEY_QUERY_VALUE | KEY_NOTIFY;

}  // namespace

TGuard::TGuard()
{
    PrepareAlarm();
    TChangeWatcher::Callbacks callbacks;
    callbacks.onMissing = [shared = shared_, alarm = TWatcherAlarm(AlarmFinder::ServiceWatcher, kCheckMilliseconds)](
                              const std::vector<std::wstring>& missing) mutable {
        std::unique_lock<std::mutex> hold(shared->lock);
        const bool paused = shared->paused;
        hold.unlock();
        if (!paused)
            alarm.Raise(missing);
    };
    // Notices were lost: a check at once, as a safety net.
    callbacks.onNoticesLost = [shared = shared_] { SetEvent(shared->checkRequested.get()); };
    callbacks.onFolderNotWatchable = [](const std::wstring& folder, DWORD error) {
        ReportFolderNotWatchable(folder, error);
    };
    watcher_ = std::make_unique<TChangeWatcher>(std::move(callbacks));

    if (const unsigned restarts = MarkRunBegun())
        ReportServiceRestarted(restarts);
    WatchSettings();
    ApplySettings();
    watcher_->SetArmed(true);
    ReportServiceStarted(paths_.size());
    heartbeat_.BeatIfDue(GetTickCount64(), paths_.size());
    nextCheck_ = GetTickCount64() + kCheckMilliseconds;
    // Where another process holds the pipe's name, no window program can
    // pause the service: it guards on, and the window's request finds
    // that the pipe is not the service's.
    windowPauses_ = std::make_unique<TPauseRequests>([this](bool paused) { SetPausedByWindow(paused); });
}

TGuard::~TGuard()
{
    windowPauses_.reset();
    if (!stopped_)
        watcher_->SetArmed(false);
}

// Opens the settings key for its change notices, making it as the window's
// restore does when it is missing, and asks for the next notice.
void TGuard::WatchSettings()
{
    if (!settings_) {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, kSettingsAccess, nullptr, &opened,
                            nullptr) != ERROR_SUCCESS)
            return;  // tried again at the next check
        settings_.reset(opened);
    }
    if (RegNotifyChangeKeyValue(settings_.get(), FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                settingsChanged_.get(), TRUE) != ERROR_SUCCESS)
        settings_.reset();  // the key went: opened again at the next check
}

void TGuard::WaitForSettingsToSettle()
{
    const ULONGLONG latest = GetTickCount64() + kSettingsLongestWaitMilliseconds;
    for (;;) {
        WatchSettings();
        const ULONGLONG now = GetTickCount64();
        if (now >= latest)
            return;
        const DWORD left = static_cast<DWORD>(latest - now);
        const DWORD quiet = left < kSettingsQuietMilliseconds ? left : kSettingsQuietMilliseconds;
        if (WaitForSingleObject(settingsChanged_.get(), quiet) != WAIT_OBJECT_0)
            return;
    }
}

// The watched-file list by the rebuild's own rule, from the values as they
// stand now. A key that cannot be read leaves the decoys as they were.
void TGuard::ApplySettings()
{
    StoredSlots slots;
    try {
        TRegistry registry(KEY_QUERY_VALUE);
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(kSettingsKey, false))
            return;
        slots = ReadStoredSlots(registry);
    } catch (...) {
        return;
    }
    std::vector<std::wstring> listed;
    for (ListedFile& file : ListFolderFiles(slots.folders))
        listed.push_back(std::move(file.path));
    paths_ = CheckedPaths(listed, slots.files);
    folders_.clear();
    for (std::wstring& folder : slots.folders)
        if (!folder.empty())
            folders_.push_back(std::move(folder));
    check_.LearnDrives(paths_);
    if (!Paused())
        watcher_->SetPaths(WatchedPaths{paths_, folders_});
}

void TGuard::Check()
{
    if (!settings_)
        WatchSettings();
    const CycleOutcome outcome = check_.Run(paths_, shareTests_, [](const std::wstring&, CycleFinding) {});
    ReportCheck(AlarmFinder::ServiceCheck, outcome);
}

void TGuard::CheckNow()
{
    Check();
    nextCheck_ = GetTickCount64() + kCheckMilliseconds;
}

void TGuard::RunUntil(HANDLE wake)
{
    for (;;) {
        DWORD timeout = INFINITE;
        if (!Paused()) {
            const ULONGLONG now = GetTickCount64();
            const ULONGLONG next = std::min(nextCheck_, heartbeat_.Due());
            timeout = now >= next ? 0 : static_cast<DWORD>(next - now);
        }
        const HANDLE events[] = {wake, settingsChanged_.get(), shared_->checkRequested.get(),
                                 shared_->pauseChanged.get()};
        const DWORD woken = WaitForMultipleObjects(4, events, FALSE, timeout);
        switch (woken) {
        case WAIT_OBJECT_0: return;
        case WAIT_OBJECT_0 + 1:
            WaitForSettingsToSettle();
            ApplySettings();
            break;
        case WAIT_OBJECT_0 + 3: TakePauses(ServiceContinue::ByWindow); break;
        case WAIT_OBJECT_0 + 2:
            if (!Paused())
                CheckNow();
            break;
        case WAIT_TIMEOUT:
            if (!Paused()) {
                if (GetTickCount64() >= nextCheck_)
                    CheckNow();
                // While paused it guards nothing, and says so by its silence.
                heartbeat_.BeatIfDue(GetTickCount64(), paths_.size());
            }
            break;
        default:
            Sleep(kCheckMilliseconds);  // the events are gone: never a busy loop
            break;
        }
    }
}

void TGuard::SetPausedByWindow(bool paused)
{
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->pausedByWindow = paused;
        if (paused)
            shared_->paused = true;
    }
    SetEvent(shared_->pauseChanged.get());
}

void TGuard::SetPausedByManager(bool paused)
{
    pausedByManager_ = paused;
    TakePauses(ServiceContinue::ByManager);
}

// Disarms or arms the watcher as the pauses now stand: paused while the
// manager or a copy of the window program holds a pause.
void TGuard::TakePauses(ServiceContinue continuedBy)
{
    bool paused = false;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        paused = pausedByManager_ || shared_->pausedByWindow;
        shared_->paused = paused;
    }
    if (paused == watchingPaused_)
        return;
    watchingPaused_ = paused;
    if (paused) {
        watcher_->SetArmed(false);
        ReportServicePaused(pausedByManager_ ? ServicePause::ByManager : ServicePause::ByWindow);
        return;
    }
    // The list as it stands: the settings' changes meanwhile are in it, and
    // a decoy that went meanwhile is missed by the next check.
    watcher_->SetPaths(WatchedPaths{paths_, folders_});
    watcher_->SetArmed(true);
    nextCheck_ = GetTickCount64() + kCheckMilliseconds;
    ReportServiceContinued(continuedBy, paths_.size());
}

void TGuard::Stop(StopWay way)
{
    stopped_ = true;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->paused = true;
    }
    watcher_->SetArmed(false);
    MarkRunEnded();
    if (way == StopWay::Asked)
        ReportServiceStopped();
}

void RunGuard(GuardRequests& requests, const std::function<void(DWORD state)>& enter)
{
    enter(SERVICE_START_PENDING);
    TGuard guard;
    bool pausedByManager = false;
    enter(SERVICE_RUNNING);
    while (!requests.stop) {
        if (requests.paused != pausedByManager) {
            pausedByManager = requests.paused;
            enter(pausedByManager ? SERVICE_PAUSE_PENDING : SERVICE_CONTINUE_PENDING);
            guard.SetPausedByManager(pausedByManager);
            enter(pausedByManager ? SERVICE_PAUSED : SERVICE_RUNNING);
        }
        guard.RunUntil(requests.wake.get());
    }
    enter(SERVICE_STOP_PENDING);
    guard.Stop(requests.systemShutdown ? TGuard::StopWay::SystemShutdown : TGuard::StopWay::Asked);
    enter(SERVICE_STOPPED);
}
