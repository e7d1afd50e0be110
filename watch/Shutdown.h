// The forced shutdown an alarm starts.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// "shutdown /s /f /t 0": shut down now, closing programs without asking.
extern const wchar_t* const kShutdownCommandLine;

// Makes the thread that starts the shutdown, so that no alarm has to make
// it. Called at start-up; an alarm before it, or after it failed, starts
// the shutdown without it.
void PrepareForcedShutdown();

// What became of a start of the shutdown, as the alarm's record tells it:
// not asked for (an alarm that leaves it to the start a moment before: the
// watcher starts it once a cycle's interval), started, failed, or still
// under way when the alarm stopped waiting for it (it may yet succeed).
enum class ShutdownStart { NotAsked, Started, NotStarted, UnderWay };

// A start of the shutdown, begun and not yet waited for.
struct ShutdownRequest {
    unsigned long long ticket = 0;  // 0: the start has run already
    bool started = false;           // its outcome, where it has run already
};

// Begins the start of the system's own shutdown.exe by its full path, with
// no console (nothing flashes, and no console host runs beside it for the
// sweep to meet), on the thread made for it, and returns at once, so that
// the caller can freeze processes meanwhile: neither has to wait for the
// other. Where that thread is missing, or stuck in a start for longer than
// an alarm waits, the start runs here. Never throws.
ShutdownRequest BeginForcedShutdown() noexcept;

// Waits, at most a few seconds, for the start begun by `request`. The
// process itself is not waited for; if the computer is still up, the next
// cycle starts it again. Never throws.
ShutdownStart AwaitForcedShutdown(const ShutdownRequest& request) noexcept;

// The process ids of the latest shutdowns the program started, for the
// sweep to spare them however their images read. Never throws.
std::vector<DWORD> StartedShutdownIds() noexcept;

// Unit tests record the start here instead of shutting the machine down.
// The recording runs on the thread that begins the start, as the start
// itself would run there without the thread made for it. Safe to set
// while an alarm runs on another thread.
using ShutdownStarter = std::function<void(const std::wstring& program, const std::wstring& commandLine)>;
void SetShutdownStarter(ShutdownStarter starter);
