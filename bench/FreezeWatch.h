// The freeze as the program makes it, for the benchmarks that run an
// encryptor against it.
#pragma once

#include "bench/Clock.h"
#include "rtl/Process.h"
#include "tests/support/NotedFreeze.h"
#include "watch/Freeze.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The freeze as the program makes it, noting when the encryptor was
// suspended; or, off, suspending nothing. Between runs it lets the
// prefix's own processes go again, so that every run meets the prefix as
// the first did: the watcher's hand-over at the next start asks one of
// them about the drive.
class FreezeWatch {
public:
    void Arm(bool on, DWORD encryptor)
    {
        frozenAt_ = 0;
        encryptor_ = encryptor;
        SetProcessSuspender([this, on](DWORD id, const std::wstring&) {
            if (!on)
                return false;
            const UniqueKernelHandle process = OpenProcessToSuspend(id);
            const bool suspended = process && SuspendProcess(process.get());
            // The first freeze; later alarms suspend it again.
            if (suspended && id == encryptor_ && frozenAt_ == 0)
                frozenAt_ = Now();
            if (suspended) {
                std::lock_guard<std::mutex> hold(lock_);
                suspended_.push_back(id);
            }
            return suspended;
        });
    }
    double FrozenAt() const { return frozenAt_; }

    // Resumes each suspend of the last run once.
    void LetGo()
    {
        std::vector<DWORD> ids;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ids.swap(suspended_);
        }
        ResumeProcesses(ids);
    }

private:
    std::atomic<DWORD> encryptor_{0};
    std::atomic<double> frozenAt_{0};
    std::mutex lock_;
    std::vector<DWORD> suspended_;
};
