// Lets go the processes a real freeze of a test or benchmark suspended, so
// that the next case meets its prefix's own processes running again. The
// program itself never resumes what it froze.
#pragma once

#include "rtl/Process.h"

#include <windows.h>

#include <vector>

inline void ResumeProcesses(const std::vector<DWORD>& ids)
{
    using Resume = LONG(WINAPI*)(HANDLE);
    static const auto resume = reinterpret_cast<Resume>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtResumeProcess")));
    if (!resume)
        return;
    for (const DWORD id : ids)
        if (const UniqueKernelHandle process = OpenProcessToSuspend(id))
            resume(process.get());
}
