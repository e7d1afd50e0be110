// The lockdown after an alarm: from the first alarm until the program
// ends, every process that starts is frozen within milliseconds of its
// start, whoever started it, by the rules of the alarm's sweep. A program
// that the sweep spares (a service host, the task scheduler) can then start
// no worker that runs. It runs on a thread of its own, made at start-up,
// and never on the thread of an alarm or the window.
#pragma once

#include <windows.h>

#include <cstddef>

// Makes the thread, which waits for the first alarm. Called at start-up;
// an alarm that comes before it, or after it failed, makes it then.
void PrepareLockdown() noexcept;

// The system time now, as the process list gives start times (a FILETIME
// count): an alarm takes it before its sweep takes the list, so that a
// process either is in that list or starts at or after this time.
LONGLONG LockdownClock() noexcept;

// Engages the lockdown, once its alarm has begun the shutdown's start:
// every process whose start time is `since` or later is frozen as it
// appears. Returns at once; once engaged, a later call changes nothing.
void EngageLockdown(LONGLONG since) noexcept;

// What the lockdown has done since it was engaged, for its measure.
struct LockdownFigures {
    bool engaged = false;
    size_t looks = 0;   // lists of processes taken
    size_t frozen = 0;  // processes it suspended
};
LockdownFigures LockdownSoFar() noexcept;

// Tests in a shared prefix end the lockdown between cases (the program
// never does): returns once its thread has stopped looking, and the next
// alarm engages it afresh.
void LiftLockdown();
