#include "rtl/Thread.h"

#include "rtl/StartThread.h"
#include "rtl/SysUtils.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void ReportRunningThread()
{
    const std::wstring text = L"Wardkeep Monitor: a thread was destroyed on thread " +
                              std::to_wstring(GetCurrentThreadId()) +
                              L" while its Execute could still run; its class must call StopAndWait first\n";
    OutputDebugStringW(text.c_str());
    std::fputws(text.c_str(), stderr);
    std::abort();
}

TRunningThreadHandler runningThreadHandler = ReportRunningThread;

}  // namespace

TRunningThreadHandler SetRunningThreadHandler(TRunningThreadHandler handler)
{
    const TRunningThreadHandler previous = runningThreadHandler;
    runningThreadHandler = handler ? handler : ReportRunningThread;
    return previous;
}

TThread::TThread()
{
    handle_ = StartThread(ThreadProc, this, ThreadStart::Suspended);
    if (!handle_)
        RaiseOSError(L"_beginthreadex", GetLastError());
}

TThread::~TThread()
{
#ifndef NDEBUG
    if (started_ && !executeReturned_)
        runningThreadHandler();
#endif
    if (!started_) {
        // Never started: it runs only to see Terminated and leave, and then
        // it is this destructor, not the thread, that frees it.
        freeOnTerminate_ = false;
        Terminate();
        Start();
    }
    // A started FreeOnTerminate thread is freed on itself: nothing to wait
    // for. Any other one has been waited for by its class, or, should that
    // have been missed, is at least waited for before this object goes.
    if (!freeOnTerminate_) {
        Terminate();
        WaitFor();
    }
}

void TThread::StopAndWait()
{
    if (!started_ || freeOnTerminate_)
        return;
    Terminate();
    WaitFor();
}

void TThread::Start()
{
    if (started_)
        return;
    started_ = true;
    if (freeOnTerminate_ && group_)
        group_->Join(this);
    if (ResumeThread(handle_.get()) == static_cast<DWORD>(-1))
        RaiseOSError(L"ResumeThread", GetLastError());
}

void TThread::WaitFor()
{
    if (started_)
        WaitForSingleObject(handle_.get(), INFINITE);
}

void TThread::SetGroup(ThreadGroup* group) { group_ = group; }

unsigned __stdcall TThread::ThreadProc(void* parameter)
{
    auto* self = static_cast<TThread*>(parameter);
    if (!self->Terminated()) {
        try {
            self->Execute();
        } catch (...) {
            self->fatalException_ = std::current_exception();
        }
    }
    self->executeReturned_ = true;
    if (self->freeOnTerminate_) {
        ThreadGroup* group = self->group_;
        if (group)
            group->Leave(self);
        delete self;
        // The wait ends only once the object is gone, so that the group's
        // owner may free what the thread used as soon as it returns.
        if (group)
            group->Ended();
    }
    return 0;
}

ThreadGroup::~ThreadGroup() { TerminateAndWait(); }

void ThreadGroup::Join(TThread* thread)
{
    std::lock_guard<std::mutex> hold(lock_);
    threads_.insert(thread);
    ++running_;
}

void ThreadGroup::Leave(TThread* thread)
{
    std::lock_guard<std::mutex> hold(lock_);
    threads_.erase(thread);
}

void ThreadGroup::Ended()
{
    std::lock_guard<std::mutex> hold(lock_);
    --running_;
    changed_.notify_all();
}

void ThreadGroup::Terminate(TThread* thread)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (threads_.count(thread))
        thread->Terminate();
}

size_t ThreadGroup::Count()
{
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
}

bool ThreadGroup::TerminateAndWait(DWORD milliseconds)
{
    std::unique_lock<std::mutex> hold(lock_);
    for (TThread* thread : threads_)
        thread->Terminate();
    const auto empty = [this] { return running_ == 0; };
    if (milliseconds == INFINITE) {
        changed_.wait(hold, empty);
        return true;
    }
    return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), empty);
}
