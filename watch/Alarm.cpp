#include "watch/Alarm.h"

#include "watch/AlarmMemory.h"
#include "watch/Freeze.h"
#include "watch/Lockdown.h"

void PrepareAlarm()
{
    PrepareFreeze();
    PrepareForcedShutdown();
    PrepareLockdown();
}

AlarmActions StopTheDamage(bool startShutdown)
{
    AlarmActions actions;
    // The newest processes are frozen first, the encryptor most likely
    // among them; then the shutdown's start is begun, which a thread of its
    // own carries out while this one freezes the rest. A start takes tens
    // of milliseconds and a whole sweep some, and neither may wait for the
    // other. The sweep knows the shutdown by its image as the program's
    // child, before the start has said which process it made. Only then
    // does the lockdown begin to look, so that it does not hold up the start:
    // every process not in the sweep's list is new to it, and each the sweep
    // freezes it watches from then on.
    ShutdownRequest shutdown;
    bool begun = false;
    const auto begin = [&](std::span<const RunningProcess> sweepList) {
        if (begun)
            return;
        begun = true;
        if (startShutdown)
            shutdown = BeginForcedShutdown();
        EngageLockdown(sweepList);
    };
    try {
        actions.processesFrozen = FreezeProcesses(begin, LockdownWatchFrozen);
    } catch (...) {
    }
    begin({});  // where the sweep had no list, or failed before the newest were done: every process is new
    if (startShutdown)
        actions.shutdown = AwaitForcedShutdown(shutdown);
    return actions;
}

void ReportAlarm(AlarmFinder finder, const std::vector<std::wstring>& missing, const AlarmActions& actions)
{
    RememberAlarm(missing);  // so that the next start does not shut the computer down again for them
    ReportAlarm(finder, missing, actions.shutdown, actions.processesFrozen);
}

AlarmActions TWatcherAlarm::Raise(const std::vector<std::wstring>& missing)
{
    const ULONGLONG now = GetTickCount64();
    const bool start = lastStart_ == 0 || now - lastStart_ >= interval_;
    if (start)
        lastStart_ = now;
    const AlarmActions actions = StopTheDamage(start);
    ReportAlarm(finder_, missing, actions);
    return actions;
}
