#include "forms/ThreadQueue.h"

#include "forms/Application.h"

#include <utility>

namespace {

// One wake-up is outstanding at most: it is posted when the first item
// arrives in an empty queue, and the window's thread then runs every item
// that is there, so the system's message queue can never fill up.
constexpr UINT kRunPending = WM_APP + 1;

}  // namespace

std::shared_ptr<ThreadQueue> ThreadQueue::Create() { return std::shared_ptr<ThreadQueue>(new ThreadQueue()); }

ThreadQueue::ThreadQueue()
    : window_(L"WardkeepThreadQueue", THiddenWindow::MessageOnly,
              [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                  if (message == kRunPending) {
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
    if (items_.size() == 1 && !PostMessageW(window_.Handle(), kRunPending, 0, 0)) {
        items_.pop_back();
        return false;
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
    for (;;) {
        std::function<void()> item;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (items_.empty())
                return;
            item = std::move(items_.front());
            items_.pop_front();
        }
        RunGuarded(item);
    }
}
