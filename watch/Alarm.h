// The first acts of every alarm, on whichever thread finds the miss (the
// change watcher's, or the window's in the cycle), before the alarm touches
// the log or the banner and without waiting for the window's thread.
#pragma once

#include <cstddef>

// What those acts did.
struct AlarmActions {
    bool shutdownStarted = false;
    size_t processesFrozen = 0;
};

// Makes ready what an alarm needs, so that no alarm has to: the thread that
// starts the shutdown. Called at start-up.
void PrepareAlarm();

// Freezes every process that could be encrypting and, once the newest of
// them are frozen, starts the forced shutdown beside the rest of the sweep
// when `startShutdown` says so; returns once both are done. It never throws: a failure of the freeze (a process gone,
// an access refused, memory short) cannot keep the shutdown from starting,
// nor a failed start the caller's log line.
AlarmActions StopTheDamage(bool startShutdown);
