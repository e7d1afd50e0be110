#include "watch/Lockdown.h"

#include "rtl/Handle.h"
#include "rtl/MadeOnce.h"
#include "rtl/Process.h"
#include "rtl/StartThread.h"
#include "watch/Freeze.h"

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// How often the locked-down thread looks at the list of processes. A
// process is frozen at most this long (and one look) after it appears,
// well within the 20 ms a new process may run; each look costs a list of
// every process. Windows' default timer tick, 15.6 ms, would stretch the
// wait, so the lockdown asks for a 1 ms tick.
constexpr DWORD kLookMilliseconds = 8;

// How many looks a new process may stay undecided while its facts are not
// known (under Wine, until it has set itself up); then it is decided on
// what is known, and frozen unless spared.
constexpr int kUndecidedLooks = 25;

// A process by its id and start time: an id may be used again once its
// process has ended.
struct ProcessKey {
    DWORD id;
    LONGLONG createTime;
    bool operator<(const ProcessKey& other) const
    {
        return id != other.id ? id < other.id : createTime < other.createTime;
    }
    bool operator==(const ProcessKey& other) const = default;
};

// The system's timer ticks every millisecond while it lives.
class FineTimerTick {
public:
    FineTimerTick() : asked_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~FineTimerTick()
    {
        if (asked_)
            timeEndPeriod(1);
    }
    FineTimerTick(const FineTimerTick&) = delete;
    FineTimerTick& operator=(const FineTimerTick&) = delete;

private:
    bool asked_;
};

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

    void Engage(LONGLONG since)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (engaged_)
                return;
            engaged_ = true;
            since_ = since;
            figures_ = LockdownFigures{true, 0, 0};
        }
        wake_.notify_all();
    }

    void Lift()
    {
        std::unique_lock<std::mutex> hold(lock_);
        engaged_ = false;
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
            LONGLONG since = 0;
            {
                std::unique_lock<std::mutex> hold(self.lock_);
                self.wake_.wait(hold, [&] { return self.engaged_; });
                since = self.since_;
                self.looking_ = true;
            }
            try {
                self.LockDown(since);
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

    // Until lifted: each look freezes the processes started since the
    // alarm that it has not met before.
    void LockDown(LONGLONG since)
    {
        const FineTimerTick fineTick;
        ProcessFreezer freezer;
        std::vector<ProcessKey> met, seenNow;
        std::vector<RunningProcess> fresh;
        // Those left undecided, with the looks each has had.
        std::vector<std::pair<ProcessKey, int>> undecided, undecidedNow;
        while (StillEngaged()) {
            size_t frozen = 0;
            WithRunningProcesses([&](std::span<const RunningProcess> processes) {
                seenNow.clear();
                fresh.clear();
                undecidedNow.clear();
                for (const RunningProcess& entry : processes) {
                    if (entry.createTime < since)
                        continue;  // in the alarm's own list
                    const ProcessKey key{entry.id, entry.createTime};
                    seenNow.push_back(key);
                    if (!std::binary_search(met.begin(), met.end(), key))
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
                    case ProcessFreezer::Outcome::Frozen: ++frozen; break;
                    case ProcessFreezer::Outcome::NotFrozen: break;
                    case ProcessFreezer::Outcome::Undecided:
                        undecidedNow.push_back({key, looks + 1});
                        std::erase(seenNow, key);  // met again at the next look
                        break;
                    }
                }
                // Only those still running are kept, so that the lists stay
                // as short as the processes started since the alarm.
                std::sort(seenNow.begin(), seenNow.end());
                met.swap(seenNow);
                undecided.swap(undecidedNow);
            });
            {
                std::lock_guard<std::mutex> hold(lock_);
                ++figures_.looks;
                figures_.frozen += frozen;
            }
            Sleep(kLookMilliseconds);
        }
    }

    std::mutex lock_;  // guards what follows
    std::condition_variable wake_;
    bool engaged_ = false;
    bool looking_ = false;
    LONGLONG since_ = 0;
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

LONGLONG LockdownClock() noexcept
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

void EngageLockdown(LONGLONG since) noexcept
{
    try {
        if (LockdownThread* thread = TheLockdownThread())
            thread->Engage(since);
    } catch (...) {
    }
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
