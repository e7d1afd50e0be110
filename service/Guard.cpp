#include "service/Guard.h"

#include "rtl/Exception.h"
#include "rtl/Registry.h"
#include "service/RunMarker.h"
#include "watch/Alarm.h"
#include "watch/AlarmMemory.h"
#include "watch/CheckInterval.h"
#include "watch/EventLog.h"
#include "watch/PlacedDecoys.h"
#include "watch/StoredDecoys.h"
#include "watch/StoredSlots.h"
#include "watch/WatchedList.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace {

// The window program saves the 18 values one after the other: the guard
// applies them once they have been quiet this long, and at the latest
// after the longest wait, so a change is watched within a second.
constexpr DWORD kSettingsQuietMilliseconds = 100;
constexpr DWORD kSettingsLongestWaitMilliseconds = 500;

constexpr REGSAM kSettingsAccess = KEY_QUERY_VALUE | KEY_NOTIFY;

}  // namespace

TGuard::TGuard(DeviceNoticeRecipient devices)
{
    PrepareAlarm();
    TChangeWatcher::Callbacks callbacks;
    callbacks.onMissing = [shared = shared_, placed = check_.Placed(),
                           alarm = TWatcherAlarm(AlarmFinder::ServiceWatcher, kCheckIntervalMilliseconds)](
                              const std::vector<std::wstring>& reported) mutable {
        std::unique_lock<std::mutex> hold(shared->lock);
        const bool paused = shared->paused;
        hold.unlock();
        if (paused)
            return;
        if (const std::vector<std::wstring> missing = placed->StillAlarms(reported); !missing.empty())
            alarm.Raise(missing);
    };
    // Notices were lost: a check at once, as a safety net.
    callbacks.onNoticesLost = [shared = shared_] { SetEvent(shared->checkRequested.get()); };
    callbacks.onFolderNotWatchable = [](const std::wstring& folder, DWORD error) {
        ReportFolderNotWatchable(folder, error);
    };
    watcher_ = std::make_unique<TChangeWatcher>(std::move(callbacks));
    watcher_->SetDeviceNoticeRecipient(devices);
}

void TGuard::Start()
{
    for (const HANDLE event : {shared_->checkRequested.get(), shared_->pauseChanged.get(), settingsChanged_.get()})
        if (event == nullptr)
            throw EOSError(L"CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
    if (const unsigned restarts = MarkRunBegun())
        ReportServiceRestarted(restarts);
    WatchSettings();
    check_.Hold(ReadAlarmMemory());  // what the last alarm shut the computer down for
    ApplySettings();
    watcher_->SetArmed(true);
    nextCheck_ = Deadline::After(kCheckIntervalMilliseconds);
    // Where another process holds the pipe's name, no window program can
    // pause the service: it guards on, and the window's request finds
    // that the pipe is not the service's.
    windowPauses_ = std::make_unique<TPauseRequests>([this](bool paused) { SetPausedByWindow(paused); });
    ReportServiceStarted(paths_.size());  // once everything is in place
    heartbeat_.BeatIfDue(paths_.size());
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
    const Deadline latest = Deadline::After(kSettingsLongestWaitMilliseconds);
    for (;;) {
        WatchSettings();
        if (latest.Passed())
            return;
        const DWORD quiet = static_cast<DWORD>(latest.Limit(kSettingsQuietMilliseconds));
        if (WaitForSingleObject(settingsChanged_.get(), quiet) != WAIT_OBJECT_0)
            return;
    }
}

// The watched-file list the window program's rebuild kept, for the slots
// as they stand now (watch/StoredDecoys.h). A key that cannot be read
// leaves the decoys as they were.
void TGuard::ApplySettings()
{
    StoredSlots slots;
    PlacedList placed;
    try {
        TRegistry registry(KEY_QUERY_VALUE);
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(kSettingsKey, false))
            return;
        slots = ReadStoredSlots(registry);
        placed = ReadPlacedList();
    } catch (...) {
        return;
    }
    std::vector<std::wstring> listed;
    for (ListedFile& file : StartFolderFiles(slots.folders, false))
        listed.push_back(std::move(file.path));
    paths_ = CheckedPaths(listed, slots.files);
    // The decoys the program placed itself, guarded as the user's own.
    const std::vector<std::wstring> placedPaths = PlacedFilePaths(placed);
    check_.LearnPlaced(placedPaths);
    paths_.insert(paths_.end(), placedPaths.begin(), placedPaths.end());
    folders_.clear();
    for (std::wstring& folder : slots.folders)
        if (!folder.empty())
            folders_.push_back(std::move(folder));
    check_.LearnDrives(paths_);
    check_.KeepHeldOnly(ReadAlarmMemory());
    if (!Paused())
        HandPathsToWatcher();
}

// A decoy held since the start is the check's alone, until it is back.
void TGuard::HandPathsToWatcher() { watcher_->SetPaths(WatchedPaths{check_.Unheld(paths_), folders_}); }

void TGuard::Check()
{
    if (!settings_)
        WatchSettings();
    const CycleOutcome outcome = check_.Run(paths_, shareTests_, [](const std::wstring&, CycleFinding) {});
    ReportCheck(AlarmFinder::ServiceCheck, outcome);
    if (!outcome.heldBack.empty())
        HandPathsToWatcher();  // the decoys back are watched again
}

void TGuard::CheckNow()
{
    Check();
    nextCheck_ = Deadline::After(kCheckIntervalMilliseconds);
}

void TGuard::RunUntil(HANDLE wake)
{
    for (;;) {
        DWORD timeout = INFINITE;
        if (!Paused())
            timeout = static_cast<DWORD>(std::min(nextCheck_.Left(), heartbeat_.Due().Left()));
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
                if (nextCheck_.Passed())
                    CheckNow();
                // While paused it guards nothing, and says so by its silence.
                heartbeat_.BeatIfDue(paths_.size());
            }
            break;
        default:
            Sleep(kCheckIntervalMilliseconds);  // the events are gone: never a busy loop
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
    HandPathsToWatcher();
    watcher_->SetArmed(true);
    nextCheck_ = Deadline::After(kCheckIntervalMilliseconds);
    ReportServiceContinued(continuedBy, paths_.size());
}

void TGuard::DeviceChanged(DWORD eventType, void* eventData)
{
    watcher_->DeviceChanged(eventType, reinterpret_cast<LPARAM>(eventData));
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

namespace {

// The exit code of an error that ended the guard.
DWORD ExitCodeOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EOSError& failed) {
        if (failed.ErrorCode() != ERROR_SUCCESS)
            return failed.ErrorCode();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
    }
    return ERROR_EXCEPTION_IN_SERVICE;
}

}  // namespace

DWORD RunGuard(GuardRequests& requests, const ServiceStates& enter)
{
    enter(SERVICE_START_PENDING, NO_ERROR);
    DWORD exitCode = NO_ERROR;
    try {
        TGuard guard(NoticesToService(requests.status));
        {
            std::lock_guard<std::mutex> hold(requests.guardLock);
            requests.guard = &guard;
        }
        // The guard is gone once this returns: no device event reaches it after.
        const struct Detach {
            GuardRequests& requests;
            ~Detach()
            {
                std::lock_guard<std::mutex> hold(requests.guardLock);
                requests.guard = nullptr;
            }
        } detach{requests};
        // Before the settings are read: a folder on a share that does not
        // answer must not hold the start past its wait hint.
        enter(SERVICE_RUNNING, NO_ERROR);
        guard.Start();
        bool pausedByManager = false;
        while (!requests.stop) {
            if (requests.paused != pausedByManager) {
                pausedByManager = requests.paused;
                enter(pausedByManager ? SERVICE_PAUSE_PENDING : SERVICE_CONTINUE_PENDING, NO_ERROR);
                guard.SetPausedByManager(pausedByManager);
                enter(pausedByManager ? SERVICE_PAUSED : SERVICE_RUNNING, NO_ERROR);
            }
            guard.RunUntil(requests.wake.get());
        }
        enter(SERVICE_STOP_PENDING, NO_ERROR);
        guard.Stop(requests.systemShutdown ? TGuard::StopWay::SystemShutdown : TGuard::StopWay::Asked);
    } catch (...) {
        exitCode = ExitCodeOf(std::current_exception());
    }
    enter(SERVICE_STOPPED, exitCode);  // the guard, its watcher and its pipe are gone
    return exitCode;
}

DWORD TakeServiceControl(GuardRequests& requests, DWORD control, DWORD eventType, void* eventData)
{
    switch (control) {
    case SERVICE_CONTROL_SHUTDOWN: requests.systemShutdown = true; [[fallthrough]];
    case SERVICE_CONTROL_STOP: requests.stop = true; break;
    case SERVICE_CONTROL_PAUSE: requests.paused = true; break;
    case SERVICE_CONTROL_CONTINUE: requests.paused = false; break;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    case SERVICE_CONTROL_DEVICEEVENT: {
        // A removal is never refused: the watcher lets go of the drive.
        std::lock_guard<std::mutex> hold(requests.guardLock);
        if (requests.guard != nullptr)
            requests.guard->DeviceChanged(eventType, eventData);
        return NO_ERROR;
    }
    default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
    SetEvent(requests.wake.get());
    return NO_ERROR;
}
