// A piece of work on a thread of its own, for calls into a system service
// that may be slow to start or may not answer (the Service Control Manager
// at boot): its owner waits for it only within a bound, and a thread still
// running then is left to finish, or to end with the process.
#pragma once

#include "rtl/Handle.h"

#include <functional>

class TBoundedThread {
public:
    // Starts `work` on the new thread. Where no thread can be made, the
    // work is not done and StartError() says why.
    TBoundedThread(std::function<void()> work, DWORD finishMilliseconds);
    // Gives the work the bound given at its start, never longer.
    ~TBoundedThread();
    TBoundedThread(const TBoundedThread&) = delete;
    TBoundedThread& operator=(const TBoundedThread&) = delete;

    // True once the work has finished (or never started), within the bound.
    bool WaitFor(DWORD milliseconds) const;
    DWORD StartError() const { return startError_; }

private:
    UniqueKernelHandle thread_;
    DWORD finishMilliseconds_;
    DWORD startError_ = ERROR_SUCCESS;
};
