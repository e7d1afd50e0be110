#include "watch/Alarm.h"

#include "watch/Freeze.h"
#include "watch/Shutdown.h"

void PrepareAlarm()
{
    PrepareForcedShutdown();
}

AlarmActions StopTheDamage(bool startShutdown)
{
    AlarmActions actions;
    // The shutdown's start is begun first and runs on a thread of its own
    // while this one freezes: the start of a process takes several times a
    // sweep, and neither may hold the other up. The sweep knows the new
    // shutdown by its image as the program's child, started or not yet.
    ShutdownRequest shutdown;
    if (startShutdown)
        shutdown = BeginForcedShutdown();
    try {
        actions.processesFrozen = FreezeProcesses();
    } catch (...) {
    }
    if (startShutdown)
        actions.shutdownStarted = AwaitForcedShutdown(shutdown);
    return actions;
}
