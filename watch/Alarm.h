// The first acts of every alarm, on whichever thread finds the miss (the
// change watcher's, or the window's in the cycle), before the alarm touches
// the log or the banner and without waiting for the window's thread.
#pragma once

#include "watch/EventLog.h"
#include "watch/Shutdown.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// What those acts did.
struct AlarmActions {
    ShutdownStart shutdown = ShutdownStart::NotAsked;
    size_t processesFrozen = 0;  // by the alarm's own sweep
};

// Makes ready what an alarm needs, so that no alarm has to: what the
// freeze's sweep knows of the system, the thread that starts the shutdown,
// and the one that locks the system down after the first alarm. Called at
// start-up.
void PrepareAlarm();

// Freezes every process that could be encrypting and, once the newest of
// them are frozen, starts the forced shutdown beside the rest of the sweep
// when `startShutdown` says so, and locks the system down: from then on
// every process that starts is frozen (watch/Lockdown.h). Returns once the
// sweep and the start are done. It never throws: a failure of the freeze (a process gone,
// an access refused, memory short) cannot keep the shutdown from starting,
// nor a failed start the caller's log line.
AlarmActions StopTheDamage(bool startShutdown);

// The alarm's record, once its first acts are done: what became of the
// shutdown (an alarm that did not ask for one left it to the start a
// moment before) and how many processes were frozen.
void ReportAlarm(AlarmFinder finder, const std::vector<std::wstring>& missing, const AlarmActions& actions);

// The alarm of the change watcher's batches, on its thread. Every batch
// freezes, so that a worker an encryptor started after the last sweep stops
// at its first rename; the shutdown starts at most once a cycle's interval,
// so that a burst of notices, or a folder deleted file by file, starts it
// once, and the check repeats it while the files are missing.
class TWatcherAlarm {
public:
    TWatcherAlarm(AlarmFinder finder, DWORD intervalMilliseconds) : finder_(finder), interval_(intervalMilliseconds) {}
    // The batch's first acts and its record.
    AlarmActions Raise(const std::vector<std::wstring>& missing);

private:
    AlarmFinder finder_;
    DWORD interval_;
    ULONGLONG lastStart_ = 0;
};
