#include "watch/Shutdown.h"

#include "rtl/Handle.h"

#include <utility>
#include <vector>

const wchar_t* const kShutdownCommandLine = L"shutdown /s /f /t 0";

namespace {

ShutdownStarter& Starter()
{
    static ShutdownStarter starter;
    return starter;
}

// The system's program, never one found in the current folder or on PATH.
std::wstring SystemShutdownProgram()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    return std::wstring(folder, length) + L"\\shutdown.exe";
}

}  // namespace

void SetShutdownStarter(ShutdownStarter starter) { Starter() = std::move(starter); }

void StartForcedShutdown()
{
    const std::wstring program = SystemShutdownProgram();
    if (Starter()) {
        Starter()(program, kShutdownCommandLine);
        return;
    }
    if (program.empty())
        return;
    std::vector<wchar_t> commandLine(kShutdownCommandLine, kShutdownCommandLine + wcslen(kShutdownCommandLine) + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        UniqueKernelHandle processHandle(process.hProcess);
        UniqueKernelHandle threadHandle(process.hThread);
    }
}
