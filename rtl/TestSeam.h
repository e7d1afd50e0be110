// The place of a replacement that unit tests put where the real act would
// harm the machine or leave it (a shutdown, a freeze, a name look-up that
// would ask a resolver elsewhere). A test may set it on its thread while an
// alarm or a worker reads it on another.
#pragma once

#include <mutex>
#include <utility>

template <class Function>
class TestSeam {
public:
    void Set(Function function)
    {
        std::lock_guard<std::mutex> hold(lock_);
        function_ = std::move(function);
    }
    // Calls `use` with the replacement, empty where no test set one, under
    // the seam's lock: a Set waits for a call in progress, so that nothing
    // a test's replacement holds is used once the test has taken it away.
    template <class Use>
    void With(Use use) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        use(function_);
    }

private:
    mutable std::mutex lock_;
    Function function_;
};
