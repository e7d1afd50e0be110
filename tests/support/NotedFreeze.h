// The real freeze for a test or a benchmark in a prefix of its own: the
// suspend the program makes, noting each process it froze, so that the
// next case meets its prefix's own processes running again (the change
// watcher's re-arm asks one of them about the drive). The program itself
// never resumes what it froze.
#pragma once

#include "rtl/Process.h"
#include "watch/Freeze.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Resumes each of these processes once.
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

class NotedFreeze {
public:
    // For SetProcessSuspender; the object must outlive its use.
    ProcessSuspender Suspender()
    {
        return [this](DWORD id, const std::wstring&) {
            const UniqueKernelHandle process = OpenProcessToSuspend(id);
            if (!process || !SuspendProcess(process.get()))
                return false;
            std::lock_guard<std::mutex> hold(lock_);
            frozen_.push_back(id);
            return true;
        };
    }

    bool Froze(DWORD id) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return std::find(frozen_.begin(), frozen_.end(), id) != frozen_.end();
    }

    // Resumes each suspend so far once.
    void LetGo()
    {
        std::vector<DWORD> ids;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ids.swap(frozen_);
        }
        ResumeProcesses(ids);
    }

private:
    mutable std::mutex lock_;
    std::vector<DWORD> frozen_;
};
