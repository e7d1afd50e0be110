// The guard of the service: the same decoys as the window program's, from
// the settings store, with the same change watcher, 3-second check and
// alarm, and the Event Log as its only record. It runs on the service's
// main thread; the change watcher and the pipe of the window program's
// pauses have threads of their own.
#pragma once

#include "rtl/Deadline.h"
#include "rtl/Handle.h"
#include "watch/watcher/ChangeWatcher.h"
#include "watch/CycleCheck.h"
#include "watch/EventLog.h"
#include "watch/ShareTests.h"
#include "service/Heartbeat.h"
#include "service/PauseRequests.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

class TGuard {
public:
    // Makes what the guard needs, and touches no folder: the service is
    // told running once this returns. Windows tells `devices` (the service)
    // of a drive under a watched folder that is to be removed.
    explicit TGuard(DeviceNoticeRecipient devices = {});
    // Reads the settings and guards them: the watcher armed, the first
    // check 3 s later. A start after a run that ended without being
    // stopped is recorded as such. A folder with no list kept is listed
    // here, which on a share that does not answer takes as long as the
    // network lets it. Throws EOSError where the guard's events could not
    // be made.
    void Start();
    ~TGuard();
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

    // Guards until `wake` is set: a check 3000 ms after the previous one
    // ended, the settings applied within a second of their change, the
    // window program's pauses taken as they come.
    void RunUntil(HANDLE wake);

    // The Service Control Manager's pause and continue (an administrator's).
    void SetPausedByManager(bool paused);
    // A copy of the window program holds a pause, or none does any more.
    // Any thread: the guard raises no alarm from the moment this returns
    // with true.
    void SetPausedByWindow(bool paused);

    // The service's device event: a drive under watched folders to be
    // removed has their handles closed by the time this returns (bounded),
    // so that it can be ejected; a removal that failed opens them again.
    void DeviceChanged(DWORD eventType, void* eventData);
    // For tests: the handle the watcher holds on a folder, or null.
    HANDLE WatchedHandle(const std::wstring& folder) const { return watcher_->WatchedHandle(folder); }

    // At the system's shutdown the guard stops quietly: the decoys may go
    // out of reach as the system goes down, and that is no attack.
    enum class StopWay { Asked, SystemShutdown };
    void Stop(StopWay way);

private:
    // What the watcher's thread and the pipe's share with the guard's.
    struct Shared {
        std::mutex lock;
        bool paused = false;          // by either: no alarm
        bool pausedByWindow = false;  // as the pipe last said
        UniqueKernelHandle checkRequested{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
        UniqueKernelHandle pauseChanged{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    };

    void ApplySettings();
    void HandPathsToWatcher();
    void WatchSettings();
    void WaitForSettingsToSettle();
    void Check();
    void CheckNow();
    void TakePauses(ServiceContinue continuedBy);
    bool Paused() const { return watchingPaused_; }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<TChangeWatcher> watcher_;
    TCycleCheck check_;
    TShareTests shareTests_;
    std::vector<std::wstring> paths_;    // what a check tests
    std::vector<std::wstring> folders_;  // the folder slots, for the watcher
    UniqueRegKey settings_;              // opened for its change notices
    UniqueKernelHandle settingsChanged_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    bool pausedByManager_ = false;
    bool watchingPaused_ = false;  // the pauses as the guard has taken them
    bool stopped_ = false;
    Deadline nextCheck_;
    THeartbeat heartbeat_;
    // Last, so that it goes first: its thread tells the guard of pauses.
    std::unique_ptr<TPauseRequests> windowPauses_;
};

// What the Service Control Manager asks of the guard, from its dispatcher's
// thread: each request sets its flag, then `wake`.
struct GuardRequests {
    std::atomic<bool> stop{false};
    std::atomic<bool> systemShutdown{false};
    std::atomic<bool> paused{false};
    UniqueKernelHandle wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    // The service's status handle, to which Windows sends the device
    // events of the watched folders' handles; none where no service runs.
    SERVICE_STATUS_HANDLE status = nullptr;
    // The guard while it runs, for the device events, which are handled
    // before the control handler returns.
    std::mutex guardLock;
    TGuard* guard = nullptr;
};

// The Service Control Manager's control, on its dispatcher's thread: what
// the control handler returns. User-defined controls, which Windows lets
// every interactive user send, are never acted on.
DWORD TakeServiceControl(GuardRequests& requests, DWORD control, DWORD eventType, void* eventData);

// The service's main thread: makes a guard and runs it until a stop is
// asked, telling each state the service enters (SERVICE_RUNNING,
// SERVICE_PAUSED, SERVICE_STOPPED and the pending ones between) with the
// service's exit code. Running is told before any folder is listed or
// tested, and stopped once the guard and its watcher are gone. An error
// that ends the guard is its exit code, told with SERVICE_STOPPED and
// returned, so that the failure actions take it as a failure.
using ServiceStates = std::function<void(DWORD state, DWORD exitCode)>;
DWORD RunGuard(GuardRequests& requests, const ServiceStates& enter);
