// TThread: a thread of the program's own. It is always made suspended and
// started with Start once the object is whole: a thread started in the
// base's constructor could run Execute before the derived part exists.
// Execute runs on the new thread; it checks Terminated() to see a stop
// request. A thread set to FreeOnTerminate deletes itself when Execute
// returns. Any other one is stopped and waited for by the destructor of its
// own class, which calls StopAndWait first: the base's destructor comes
// after the derived members are gone, too late for a thread that may still
// use them. So each class derived from TThread is final and begins its
// destructor with StopAndWait; a debug build checks that Execute has
// returned by the time the base's destructor runs.
#pragma once

#include "rtl/Handle.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>

class ThreadGroup;

// What a debug build does when a thread is destroyed while its Execute may
// still run: its class's destructor did not call StopAndWait. The standard
// handler reports it and ends the program; a test puts its own in place.
// Returns the handler it replaces.
using TRunningThreadHandler = void (*)();
TRunningThreadHandler SetRunningThreadHandler(TRunningThreadHandler handler);

class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool free) { freeOnTerminate_ = free; }

    // Waits for Execute to return. Not for a FreeOnTerminate thread, which
    // may be gone by then; its group waits for it instead.
    void WaitFor();

    // An error that escaped Execute; it ended the thread and nothing else.
    std::exception_ptr FatalException() const { return fatalException_; }

    // A FreeOnTerminate thread given a group joins it when it starts, so
    // that the group's owner can stop it and wait for its end.
    void SetGroup(ThreadGroup* group);

protected:
    virtual void Execute() = 0;

    // The first thing the destructor of a derived class does: asks Execute
    // to stop and waits until it has returned, while every member is still
    // there. Nothing for a thread never started or one that frees itself.
    void StopAndWait();

private:
    static unsigned __stdcall ThreadProc(void* self);

    UniqueKernelHandle handle_;
    std::atomic<bool> terminated_{false};
    bool freeOnTerminate_ = false;
    bool started_ = false;
    std::atomic<bool> executeReturned_{false};  // or was never called
    ThreadGroup* group_ = nullptr;
    std::exception_ptr fatalException_;
};

// The owner of threads that free themselves: it can ask them all to stop
// and wait, with a limit, until the last one has left Execute.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ~ThreadGroup();  // TerminateAndWait without a limit
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Asks one thread to stop, if it is still one of the group's: a thread
    // that freed itself may be named by a reference that outlived it.
    void Terminate(TThread* thread);
    // Returns false when a thread was still running at the end of the limit.
    bool TerminateAndWait(DWORD milliseconds = INFINITE);
    size_t Count();

private:
    friend class TThread;
    void Join(TThread* thread);   // at its start
    void Leave(TThread* thread);  // Execute has returned: no more stop requests
    void Ended();                 // the object is gone

    std::mutex lock_;
    std::condition_variable changed_;
    std::set<TThread*> threads_;  // still to be told to stop; guarded by lock_
    size_t running_ = 0;          // joined and not yet gone; guarded by lock_
};
