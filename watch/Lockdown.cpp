#include "watch/Lockdown.h"

#include "rtl/Handle.h"
#include "rtl/MadeOnce.h"
#include "rtl/NewerApi.h"
#include "rtl/Process.h"
#include "rtl/StartThread.h"
#include "watch/Freeze.h"

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// How often the locked-down thread looks at the list of processes. A
// process is frozen at most this long (and one look) after it appears,
// well within the 20 ms a new process may run; each look costs a list of
// every process.
constexpr DWORD kLookMilliseconds = 8;

// How many looks a new process may stay undecided while its facts are not
// known (under Wine, until it has set itself up); then it is decided on
// what is known, and frozen unless spared.
constexpr int kUndecidedLooks = 25;

// The pace of the looks. Windows' default timer tick, 15.6 ms, would
// stretch an 8 ms sleep to 16, so the pace asks for a 1 ms tick; Windows
// 11 ignores that ask from a process whose windows are hidden (the tray
// program's), unless the process opts out of that throttling. Where the
// system has one (Windows 10 1803 on), a high-resolution waitable timer
// keeps the pace whatever the tick.
class LookPace {
public:
    LookPace()
    {
        if (Newer().SetProcessInformation) {
            constexpr int kProcessPowerThrottling = 4;  // PROCESS_INFORMATION_CLASS
            constexpr ULONG kIgnoreTimerResolution = 0x4;
            struct {
                ULONG version, controlMask, stateMask;
            } throttling{1, kIgnoreTimerResolution, 0};  // PROCESS_POWER_THROTTLING_STATE: the timer's ask holds
            Newer().SetProcessInformation(GetCurrentProcess(), kProcessPowerThrottling, &throttling,
                                          sizeof(throttling));
        }
        tickAsked_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        // Before Windows 10 1803 the flag is refused, and no timer is made.
        constexpr DWORD kHighResolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
        timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS));
        // Periodic, so that a look's own time does not stretch the pace.
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(kLookMilliseconds) * 10000;  // relative, in 100 ns
        if (timer_ && !SetWaitableTimer(timer_.get(), &due, kLookMilliseconds, nullptr, nullptr, FALSE))
            timer_.reset();
    }
    ~LookPace()
    {
        if (tickAsked_)
            timeEndPeriod(1);
    }
    LookPace(const LookPace&) = delete;
    LookPace& operator=(const LookPace&) = delete;

    bool FineTimer() const { return static_cast<bool>(timer_); }

    void Wait()
    {
        if (timer_ && WaitForSingleObject(timer_.get(), 10 * kLookMilliseconds) == WAIT_OBJECT_0)
            return;
        Sleep(kLookMilliseconds);
    }

private:
    bool tickAsked_ = false;
    UniqueKernelHandle timer_;
};

// A frozen process's threads when it was frozen, sorted.
std::vector<DWORD> ThreadIds(std::span<const RunningThread> threads)
{
    std::vector<DWORD> ids;
    ids.reserve(threads.size());
    for (const RunningThread& thread : threads)
        ids.push_back(thread.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

class LockdownThread {
public:
    // Null when the thread cannot be made.
    static LockdownThread* Make()
    {
        auto made = std::unique_ptr<LockdownThread>(new (std::nothrow) LockdownThread);
        if (!made)
            return nullptr;
        made->thread_ = StartThread(Run, made.get());
        return made->thread_ ? made.release() : nullptr;
    }

    void Engage(std::vector<ProcessKey> alarmList)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (engaged_)
                return;
            engaged_ = true;
            alarmList_ = std::move(alarmList);
            figures_ = LockdownFigures{true, 0, 0, 0, false};
        }
        wake_.notify_all();
    }

    void WatchFrozen(ProcessKey key, std::vector<DWORD> threads)
    {
        std::lock_guard<std::mutex> hold(lock_);
        frozenBySweep_.emplace_back(key, std::move(threads));
    }

    void Lift()
    {
        std::unique_lock<std::mutex> hold(lock_);
        engaged_ = false;
        frozenBySweep_.clear();
        wake_.notify_all();
        // A look in progress ends within milliseconds; a stuck one is not
        // waited for past this.
        wake_.wait_for(hold, std::chrono::seconds(5), [&] { return !looking_; });
    }

    LockdownFigures Figures()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return figures_;
    }

private:
    LockdownThread() = default;

    static unsigned __stdcall Run(void* parameter)
    {
        auto& self = *static_cast<LockdownThread*>(parameter);
        for (;;) {
            std::vector<ProcessKey> alarmList;
            {
                std::unique_lock<std::mutex> hold(self.lock_);
                self.wake_.wait(hold, [&] { return self.engaged_; });
                alarmList.swap(self.alarmList_);
                self.looking_ = true;
            }
            try {
                self.LockDown(std::move(alarmList));
            } catch (...) {
                // Memory ran out, or the like: the next turn starts afresh.
            }
            std::lock_guard<std::mutex> hold(self.lock_);
            self.looking_ = false;
            self.wake_.notify_all();
        }
    }

    bool StillEngaged()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return engaged_;
    }

    // Until lifted: each look freezes the processes it has not met before
    // (those of the alarm's own list it has met), and again those frozen
    // that a thread of runs.
    void LockDown(std::vector<ProcessKey> alarmList)
    {
        LookPace pace;
        {
            std::lock_guard<std::mutex> hold(lock_);
            figures_.fineTimer = pace.FineTimer();
        }
        ProcessFreezer freezer;
        ProcessListRoom room;
        // Met and settled: spared, not to be opened, or of the alarm's list.
        std::vector<ProcessKey> met = std::move(alarmList), metNow;
        std::sort(met.begin(), met.end());
        // Frozen, with their threads then.
        std::map<ProcessKey, std::vector<DWORD>> frozen, frozenNow;
        std::vector<RunningProcess> fresh;
        std::vector<std::pair<ProcessKey, std::vector<DWORD>>> handedOver;
        // Those left undecided, with the looks each has had.
        std::vector<std::pair<ProcessKey, int>> undecided, undecidedNow;
        while (StillEngaged()) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                handedOver.swap(frozenBySweep_);
            }
            for (auto& [key, threads] : handedOver)
                frozen[key] = std::move(threads);
            handedOver.clear();
            size_t frozenFirst = 0, frozenAgain = 0;
            WithRunningProcesses(room, [&](std::span<const RunningProcess> processes) {
                metNow.clear();
                frozenNow.clear();
                fresh.clear();
                undecidedNow.clear();
                freezer.LearnSessionParents(processes);
                for (const RunningProcess& entry : processes) {
                    const ProcessKey key{entry.id, entry.createTime};
                    if (const auto watched = frozen.find(key); watched != frozen.end()) {
                        if (CountsAsFrozen(entry.threads, watched->second)) {
                            frozenNow.insert(frozenNow.end(), std::move(*watched));
                        } else if (freezer.Freeze(entry) == ProcessFreezer::Outcome::Frozen) {
                            ++frozenAgain;
                            frozenNow.emplace(key, ThreadIds(entry.threads));
                        } else {
                            metNow.push_back(key);  // it cannot be opened now
                        }
                        continue;
                    }
                    if (std::binary_search(met.begin(), met.end(), key))
                        metNow.push_back(key);
                    else
                        fresh.push_back(entry);
                }
                // The program's new shutdowns are known before their consoles.
                freezer.LearnOwnShutdowns(fresh);
                for (const RunningProcess& entry : fresh) {
                    const ProcessKey key{entry.id, entry.createTime};
                    const auto earlier = std::find_if(undecided.begin(), undecided.end(),
                                                      [&](const auto& pair) { return pair.first == key; });
                    const int looks = earlier == undecided.end() ? 0 : earlier->second;
                    switch (freezer.Freeze(entry, looks >= kUndecidedLooks)) {
                    case ProcessFreezer::Outcome::Frozen:
                        ++frozenFirst;
                        frozenNow.emplace(key, ThreadIds(entry.threads));
                        break;
                    case ProcessFreezer::Outcome::NotFrozen: metNow.push_back(key); break;
                    case ProcessFreezer::Outcome::Undecided:
                        undecidedNow.push_back({key, looks + 1});  // met again at the next look
                        break;
                    }
                }
                // Only those still running are kept, so that the lists stay
                // as short as the processes running.
                std::sort(metNow.begin(), metNow.end());
                met.swap(metNow);
                frozen.swap(frozenNow);
                undecided.swap(undecidedNow);
            });
            {
                std::lock_guard<std::mutex> hold(lock_);
                ++figures_.looks;
                figures_.frozen += frozenFirst;
                figures_.frozenAgain += frozenAgain;
            }
            pace.Wait();
        }
    }

    std::mutex lock_;  // guards what follows
    std::condition_variable wake_;
    bool engaged_ = false;
    bool looking_ = false;
    std::vector<ProcessKey> alarmList_;
    std::vector<std::pair<ProcessKey, std::vector<DWORD>>> frozenBySweep_;
    LockdownFigures figures_;
    UniqueKernelHandle thread_;
};

MadeOnce<LockdownThread> lockdownThread;

LockdownThread* TheLockdownThread() { return lockdownThread.Get(); }

}  // namespace

void PrepareLockdown() noexcept
{
    try {
        TheLockdownThread();
    } catch (...) {
    }
}

void EngageLockdown(std::span<const RunningProcess> alarmList) noexcept
{
    try {
        LockdownThread* thread = TheLockdownThread();
        if (!thread)
            return;
        std::vector<ProcessKey> keys;
        try {
            keys.reserve(alarmList.size());
            for (const RunningProcess& entry : alarmList)
                keys.push_back({entry.id, entry.createTime});
        } catch (...) {
            keys.clear();  // no room for the list: every process is new to the lockdown, and frozen unless spared
        }
        thread->Engage(std::move(keys));
    } catch (...) {
    }
}

void LockdownWatchFrozen(const RunningProcess& process) noexcept
{
    try {
        if (LockdownThread* thread = TheLockdownThread())
            thread->WatchFrozen({process.id, process.createTime}, ThreadIds(process.threads));
    } catch (...) {
    }
}

bool CountsAsFrozen(std::span<const RunningThread> threads, std::span<const DWORD> threadsAtFreeze)
{
    if (threads.empty())
        return false;
    for (const RunningThread& thread : threads) {
        const bool suspended =
            thread.state == RunningThread::State::Suspended ||
            (thread.state == RunningThread::State::Unknown &&
             std::binary_search(threadsAtFreeze.begin(), threadsAtFreeze.end(), thread.id));
        if (!suspended)
            return false;
    }
    return true;
}

LockdownFigures LockdownSoFar() noexcept
{
    try {
        if (LockdownThread* thread = lockdownThread.IfMade())
            return thread->Figures();
    } catch (...) {
    }
    return {};
}

void LiftLockdown()
{
    if (LockdownThread* thread = lockdownThread.IfMade())
        thread->Lift();
}
