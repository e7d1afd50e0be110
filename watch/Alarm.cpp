#include "watch/Alarm.h"

#include "watch/Freeze.h"
#include "watch/Shutdown.h"

#include <atomic>

namespace {

// The shutdown started last, spared by the next sweep with its console:
// it may still be at work when the next alarm comes.
std::atomic<DWORD> lastShutdownId{0};

}  // namespace

AlarmActions StopTheDamage(bool startShutdown)
{
    AlarmActions actions;
    // The freeze first: a sweep takes a few milliseconds, the start of a
    // process several times that, and every one of them lets the encryptor
    // go on. The sweep spares the shutdown started last, still at work.
    try {
        actions.processesFrozen = FreezeProcesses(lastShutdownId.load());
    } catch (...) {
    }
    if (!startShutdown)
        return actions;
    try {
        DWORD id = 0;
        actions.shutdownStarted = StartForcedShutdown(&id);
        if (id != 0)
            lastShutdownId = id;
    } catch (...) {
    }
    return actions;
}
