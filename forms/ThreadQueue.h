// Work handed from any thread to the window's thread. Posting never waits;
// the items of one thread run in the order that thread posted them, each
// under the handler guard. They run in rounds: a round runs what was there
// when it began, and the next round waits behind the timers, input and
// painting that came meanwhile, so a thread that keeps posting cannot hold
// off a timer. Once the queue is closed (its form is going), what is still
// pending and whatever is posted later is dropped, so an item never runs
// against a window that is gone.
#pragma once

#include "forms/HiddenWindow.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class ThreadQueue {
public:
    // Made on the window's thread, whose message loop runs the items.
    static std::shared_ptr<ThreadQueue> Create();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // Any thread. Returns false when the item was dropped.
    bool Post(std::function<void()> item);

    // The window's thread: drops what is pending and refuses what follows.
    // The owner calls it there; the window cannot be destroyed from another
    // thread, which may hold the last reference.
    void Close();

private:
    ThreadQueue();
    void RunPending();

    std::mutex lock_;
    std::deque<std::function<void()>> items_;  // guarded by lock_
    bool closed_ = false;                      // guarded by lock_
    bool wakeUpPending_ = false;  // a round is asked for or running; guarded by lock_
    THiddenWindow window_;  // the window's thread destroys it in Close
};
