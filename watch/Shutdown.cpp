#include "watch/Shutdown.h"

#include "rtl/Process.h"

#include <utility>

const wchar_t* const kShutdownCommandLine = L"shutdown /s /f /t 0";

namespace {

ShutdownStarter& Starter()
{
    static ShutdownStarter starter;
    return starter;
}

}  // namespace

void SetShutdownStarter(ShutdownStarter starter) { Starter() = std::move(starter); }

bool StartForcedShutdown(DWORD* processId)
{
    if (processId)
        *processId = 0;
    // The system's program, never one found in the current folder or on PATH.
    const std::wstring program = SystemProgramPath(L"shutdown.exe");
    if (Starter()) {
        Starter()(program, kShutdownCommandLine);
        return true;
    }
    return StartProgram(program, kShutdownCommandLine, processId);
}
