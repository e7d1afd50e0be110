// The forced shutdown an alarm starts.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// "shutdown /s /f /t 0": shut down now, closing programs without asking.
extern const wchar_t* const kShutdownCommandLine;

// Starts the system's own shutdown.exe by its full path, window shown. The
// result is not waited for; if the computer is still up, the next cycle
// starts it again. True when it started; its process id goes to
// `processId` where one is given (0 when a test recorded the start).
bool StartForcedShutdown(DWORD* processId = nullptr);

// Unit tests record the start here instead of shutting the machine down.
using ShutdownStarter = std::function<void(const std::wstring& program, const std::wstring& commandLine)>;
void SetShutdownStarter(ShutdownStarter starter);
