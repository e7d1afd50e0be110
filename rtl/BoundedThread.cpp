#include "rtl/BoundedThread.h"

#include "rtl/StartThread.h"

#include <memory>
#include <utility>

namespace {

unsigned __stdcall RunWork(void* parameter)
{
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}

}  // namespace

TBoundedThread::TBoundedThread(std::function<void()> work, DWORD finishMilliseconds)
    : finishMilliseconds_(finishMilliseconds)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    thread_ = StartThread(RunWork, owned.get());
    startError_ = thread_ ? ERROR_SUCCESS : GetLastError();
    if (thread_)
        owned.release();  // the thread owns it now
}

TBoundedThread::~TBoundedThread() { WaitFor(finishMilliseconds_); }

bool TBoundedThread::WaitFor(DWORD milliseconds) const
{
    return !thread_ || WaitForSingleObject(thread_.get(), milliseconds) == WAIT_OBJECT_0;
}
