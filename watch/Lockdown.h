// The lockdown after an alarm: from the first alarm until the program
// ends, every process that starts is frozen within milliseconds of its
// start, whoever started it, by the rules of the alarm's sweep. A program
// that the sweep spares (a service host, the task scheduler) can then start
// no worker that runs. It runs on a thread of its own, made at start-up,
// and never on the thread of an alarm or the window.
#pragma once

#include "rtl/Process.h"

#include <windows.h>

#include <cstddef>
#include <span>
#include <vector>

// Makes the thread, which waits for the first alarm. Called at start-up;
// an alarm that comes before it, or after it failed, makes it then.
void PrepareLockdown() noexcept;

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

// Engages the lockdown, once its alarm has begun the shutdown's start:
// every process that is not in the alarm's own list (by id and start time,
// never by the clock, which may be set back) is frozen as it appears.
// Returns at once; once engaged, a later call changes nothing.
void EngageLockdown(std::span<const RunningProcess> alarmList) noexcept;

// A process the alarm's sweep froze, which the lockdown watches from then
// on as it watches its own: frozen again where a thread of it runs.
void LockdownWatchFrozen(const RunningProcess& process) noexcept;

// A process counts as frozen only when it has threads and each is
// suspended: as the list says where it tells threads' states (Windows),
// else each was there when it was frozen (`threadsAtFreeze`, sorted). One
// seen with no thread yet, or with a thread made later from outside, is
// frozen again.
bool CountsAsFrozen(std::span<const RunningThread> threads, std::span<const DWORD> threadsAtFreeze);

// What the lockdown has done since it was engaged, for its measure.
struct LockdownFigures {
    bool engaged = false;
    size_t looks = 0;       // lists of processes taken
    size_t frozen = 0;       // processes it suspended
    size_t frozenAgain = 0;  // suspends again of a process frozen before, by it or the sweep
    bool fineTimer = false;  // its pace is kept by a high-resolution waitable timer
};
LockdownFigures LockdownSoFar() noexcept;

// Tests in a shared prefix end the lockdown between cases (the program
// never does): returns once its thread has stopped looking, and the next
// alarm engages it afresh.
void LiftLockdown();
