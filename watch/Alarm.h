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

// Freezes every process that could be encrypting, then starts the forced
// shutdown when `startShutdown` says so. It never throws: a failure of the
// freeze (a process gone, an access refused, memory short) cannot keep the
// shutdown from starting, nor a failed start the caller's log line.
AlarmActions StopTheDamage(bool startShutdown);
