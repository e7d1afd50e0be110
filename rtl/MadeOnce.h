// An object made on its first use and never taken down, for a thread that
// must serve every caller until the process ends (an alarm may come from
// any thread, at any time). T::Make() returns it, or null when it cannot be
// made; the next use then tries again.
#pragma once

#include <atomic>
#include <mutex>

template <class T>
class MadeOnce {
public:
    T* Get()
    {
        if (T* made = made_.load())
            return made;
        std::lock_guard<std::mutex> hold(making_);
        if (!made_.load())
            made_ = T::Make();
        return made_.load();
    }
    // Null where it was never made.
    T* IfMade() const { return made_.load(); }

private:
    std::atomic<T*> made_{nullptr};
    std::mutex making_;
};
