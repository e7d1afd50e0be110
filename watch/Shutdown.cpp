#include "watch/Shutdown.h"

#include "rtl/Handle.h"
#include "rtl/MadeOnce.h"
#include "rtl/Process.h"
#include "rtl/StartThread.h"
#include "rtl/TestSeam.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

const wchar_t* const kShutdownCommandLine = L"shutdown /s /f /t 0";

namespace {

// How long an alarm waits to learn whether its shutdown started; the start
// of a process takes tens of milliseconds, seconds only on a machine at
// its limits.
constexpr DWORD kStartWaitMilliseconds = 5000;

TestSeam<ShutdownStarter>& Seam()
{
    static TestSeam<ShutdownStarter> seam;
    return seam;
}

// The ids the latest starts returned; a few are enough, since the sweep
// also knows the program's shutdowns by their image.
class StartedIds {
public:
    void Add(DWORD id)
    {
        std::lock_guard<std::mutex> hold(lock_);
        ids_[next_++ % kKept] = id;
    }
    std::vector<DWORD> Taken() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<DWORD> ids;
        for (const DWORD id : ids_)
            if (id != 0)
                ids.push_back(id);
        return ids;
    }

private:
    static constexpr size_t kKept = 8;
    mutable std::mutex lock_;
    DWORD ids_[kKept] = {};
    size_t next_ = 0;
};

StartedIds& Started()
{
    static StartedIds ids;
    return ids;
}

// The system's program, never one found in the current folder or on PATH.
bool StartHere()
{
    DWORD id = 0;
    if (!StartProgram(SystemProgramPath(L"shutdown.exe"), kShutdownCommandLine, StartWindow::None, &id))
        return false;
    if (id != 0)
        Started().Add(id);
    return true;
}

// The thread that starts the shutdown while the alarm's own thread
// freezes. Requests that come while none has begun share one start; one
// that comes during a start gets the next, so each request is followed by
// a start that began after it.
class StartingThread {
public:
    // Null when the thread cannot be made.
    static StartingThread* Make()
    {
        auto made = std::unique_ptr<StartingThread>(new (std::nothrow) StartingThread);
        if (!made)
            return nullptr;
        made->thread_ = StartThread(Run, made.get());
        return made->thread_ ? made.release() : nullptr;
    }

    // The ticket of the start that will serve this request; 0 when the
    // thread is stuck in a start for longer than an alarm waits, so that
    // the caller starts the shutdown itself instead of waiting behind it.
    unsigned long long Request()
    {
        unsigned long long ticket = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (begun_ > finished_ && GetTickCount64() - begunAt_ > kStartWaitMilliseconds)
                return 0;
            pending_ = true;
            ticket = begun_ + 1;
        }
        wake_.notify_one();
        return ticket;
    }

    ShutdownStart Await(unsigned long long ticket)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!done_.wait_for(hold, std::chrono::milliseconds(kStartWaitMilliseconds),
                            [&] { return finished_ >= ticket; }))
            return ShutdownStart::UnderWay;
        return lastStarted_ ? ShutdownStart::Started : ShutdownStart::NotStarted;
    }

private:
    StartingThread() = default;

    static unsigned __stdcall Run(void* parameter)
    {
        auto& self = *static_cast<StartingThread*>(parameter);
        std::unique_lock<std::mutex> hold(self.lock_);
        for (;;) {
            self.wake_.wait(hold, [&] { return self.pending_; });
            self.pending_ = false;
            const unsigned long long ticket = ++self.begun_;
            self.begunAt_ = GetTickCount64();
            hold.unlock();
            bool started = false;
            try {
                started = StartHere();
            } catch (...) {
            }
            hold.lock();
            self.finished_ = ticket;
            self.lastStarted_ = started;
            self.done_.notify_all();
        }
    }

    std::mutex lock_;  // guards what follows
    std::condition_variable wake_, done_;
    bool pending_ = false;
    unsigned long long begun_ = 0, finished_ = 0;
    ULONGLONG begunAt_ = 0;  // when the start under way began
    bool lastStarted_ = false;
    UniqueKernelHandle thread_;
};

MadeOnce<StartingThread> startingThread;

StartingThread* TheStartingThread() { return startingThread.Get(); }

}  // namespace

void PrepareForcedShutdown()
{
    try {
        TheStartingThread();
    } catch (...) {
    }
}

ShutdownRequest BeginForcedShutdown() noexcept
{
    ShutdownRequest request;
    try {
        bool recorded = false;
        Seam().With([&](const ShutdownStarter& recorder) {
            if (recorder) {
                recorded = true;
                recorder(SystemProgramPath(L"shutdown.exe"), kShutdownCommandLine);
            }
        });
        if (recorded) {
            request.started = true;
            return request;
        }
    } catch (...) {
        return request;  // the recorded start failed
    }
    try {
        if (StartingThread* thread = TheStartingThread()) {
            request.ticket = thread->Request();
            if (request.ticket != 0)
                return request;
        }
    } catch (...) {
    }
    // No thread to start it, or one stuck: it starts here, before the
    // caller goes on.
    try {
        request.started = StartHere();
    } catch (...) {
    }
    return request;
}

ShutdownStart AwaitForcedShutdown(const ShutdownRequest& request) noexcept
{
    const ShutdownStart done = request.started ? ShutdownStart::Started : ShutdownStart::NotStarted;
    if (request.ticket == 0)
        return done;
    try {
        StartingThread* thread = startingThread.IfMade();
        return thread ? thread->Await(request.ticket) : done;
    } catch (...) {
        return ShutdownStart::UnderWay;  // asked for, and not known to have failed
    }
}

std::vector<DWORD> StartedShutdownIds() noexcept
{
    try {
        return Started().Taken();
    } catch (...) {
        return {};
    }
}

void SetShutdownStarter(ShutdownStarter starter) { Seam().Set(std::move(starter)); }
