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
    // The newest processes are frozen first, the encryptor most likely
    // among them; then the shutdown's start is begun, which a thread of its
    // own carries out while this one freezes the rest. A start takes tens
    // of milliseconds and a whole sweep some, and neither may wait for the
    // other. The sweep knows the shutdown by its image as the program's
    // child, before the start has said which process it made.
    ShutdownRequest shutdown;
    bool begun = false;
    const auto begin = [&] {
        if (startShutdown && !begun)
            shutdown = BeginForcedShutdown();
        begun = true;
    };
    try {
        actions.processesFrozen = FreezeProcesses(begin);
    } catch (...) {
    }
    begin();  // where the sweep had no list, or failed before the newest were done
    if (startShutdown)
        actions.shutdownStarted = AwaitForcedShutdown(shutdown);
    return actions;
}
