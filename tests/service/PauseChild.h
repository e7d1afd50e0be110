// A second process that holds a pause: this test program again, running
// only PauseChild.DISABLED_HoldsAPauseUntilKilled (PauseRequestsTest.cpp),
// which pauses on the pipe it is given and then sleeps until it is ended.
#pragma once

#include "rtl/Handle.h"

#include <windows.h>

#include <string>

// Null where it could not be started (GetLastError says why).
inline UniqueKernelHandle StartPauseChild(const std::wstring& pipeName)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) +
                        L"\" --gtest_also_run_disabled_tests --gtest_filter=PauseChild.DISABLED_HoldsAPauseUntilKilled";
    SetEnvironmentVariableW(L"WK_PAUSE_PIPE", pipeName.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    const bool made = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    const DWORD error = GetLastError();
    SetEnvironmentVariableW(L"WK_PAUSE_PIPE", nullptr);
    if (!made) {
        SetLastError(error);
        return UniqueKernelHandle();
    }
    CloseHandle(started.hThread);
    return UniqueKernelHandle(started.hProcess);
}
