#include "forms/ThreadQueue.h"

#include "forms/Application.h"

#include <utility>

namespace {

// One wake-up is outstanding at most, so the system's message queue can
// never fill up: a message posted when the first item arrives while no round
// is asked for or running, or the timer below.
constexpr UINT kRunPending = WM_APP + 1;
// The wake-up of a round that follows another. A posted message would come
// before every timer, input and paint message, and a thread that kept
// posting would keep them out for good; a timer's message comes after them.
constexpr UINT_PTR kNextRoundTimer = 1;

}  // namespace

std::shared_ptr<ThreadQueue> ThreadQueue::Create() { return std::shared_ptr<ThreadQueue>(new ThreadQueue()); }

ThreadQueue::ThreadQueue()
    : window_(L"WardkeepThreadQueue", THiddenWindow::MessageOnly,
              [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                  if (message == kRunPending) {
                      RunPending();
                      return 0;
                  }
                  if (message == WM_TIMER && wParam == kNextRoundTimer) {
                      KillTimer(window, kNextRoundTimer);
                      RunPending();
                      return 0;
                  }
                  return DefWindowProcW(window, message, wParam, lParam);
              })
{
}

ThreadQueue::~ThreadQueue() { Close(); }

bool ThreadQueue::Post(std::function<void()> item)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_ || window_.Handle() == nullptr)
        return false;
    items_.push_back(std::move(item));
    if (!wakeUpPending_) {
        if (!PostMessageW(window_.Handle(), kRunPending, 0, 0)) {
            items_.pop_back();
            return false;
        }
        wakeUpPending_ = true;
    }
    return true;
}

void ThreadQueue::Close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        dropped.swap(items_);
    }
    // The dropped items are destroyed here, outside the lock: what they
    // captured may itself post.
    window_.Destroy();
}

void ThreadQueue::RunPending()
{
    size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        count = items_.size();
    }
    // Only the items that were there on entry; what an item posts, or
    // another thread meanwhile, waits for the next round.
    for (; count > 0; --count) {
        std::function<void()> item;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (items_.empty())
                return;  // closed by an item
            item = std::move(items_.front());
            items_.pop_front();
        }
        RunGuarded(item);
    }
    std::lock_guard<std::mutex> hold(lock_);
    const HWND window = window_.Handle();
    if (closed_ || window == nullptr || items_.empty()) {
        wakeUpPending_ = false;
        return;
    }
    // Should the system refuse both, the items wait for the next post.
    if (SetTimer(window, kNextRoundTimer, USER_TIMER_MINIMUM, nullptr) == 0 &&
        !PostMessageW(window, kRunPending, 0, 0))
        wakeUpPending_ = false;
}
