// The guard of the service: the same decoys as the window program's, from
// the settings store, with the same change watcher, 3-second check and
// alarm, and the Event Log as its only record. It runs on the service's
// main thread; the change watcher and the pipe of the window program's
// pauses have threads of their own.
#pragma once

#include "rtl/Handle.h"
#include "watch/ChangeWatcher.h"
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
    // Reads the settings and guards them: the watcher armed, the first
    // check 3 s later. A start after a run that ended without being
    // stopped is recorded as such.
    TGuard();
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

    // At the system's shutdown the guard stops quietly: the decoys may go
    // out of reach as the system goes down, and that is no attack.
    enum class StopWay { Asked, SystemShutdown };
    void Stop(StopWay way);

    static constexpr DWORD kCheckMilliseconds = 3000;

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
    ULONGLONG nextCheck_ = 0;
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
};

// The service's main thread: makes a guard and runs it until a stop is
// asked, telling each state the service enters (SERVICE_RUNNING,
// SERVICE_PAUSED, SERVICE_STOPPED and the pending ones between).
void RunGuard(GuardRequests& requests, const std::function<void(DWORD state)>& enter);
