// Second processes for the pause tests: this test program again (or a
// copy of it under another name), running only one of its disabled
// PauseChild cases (PauseRequestsTest.cpp), with what it needs in its
// environment.
#pragma once

#include "rtl/Handle.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

inline std::wstring TestProgram()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return self;
}

// Runs PauseChild.`test` of `program`. Null where it could not be started
// (GetLastError says why).
inline UniqueKernelHandle StartChildCase(const std::wstring& program, const wchar_t* test,
                                         const std::vector<std::pair<const wchar_t*, std::wstring>>& environment)
{
    std::wstring line = L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=PauseChild." + test;
    for (const auto& [name, value] : environment)
        SetEnvironmentVariableW(name, value.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    const bool made =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    const DWORD error = GetLastError();
    for (const auto& [name, value] : environment)
        SetEnvironmentVariableW(name, nullptr);
    if (!made) {
        SetLastError(error);
        return UniqueKernelHandle();
    }
    CloseHandle(started.hThread);
    return UniqueKernelHandle(started.hProcess);
}

// Holds a pause on `pipeName` until it is ended.
inline UniqueKernelHandle StartPauseChild(const std::wstring& pipeName)
{
    return StartChildCase(TestProgram(), L"DISABLED_HoldsAPauseUntilKilled", {{L"WK_PAUSE_PIPE", pipeName}});
}
