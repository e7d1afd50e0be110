// The change watcher's face to the window's thread: the hand-over of paths
// and arm state, the device notices, and the thread that runs the loop
// (WatcherLoop).
#include "watch/watcher/ChangeWatcher.h"

#include "rtl/StartThread.h"
#include "rtl/SysUtils.h"
#include "watch/watcher/WatcherLoop.h"
#include "watch/watcher/WatcherState.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace {

// How long the owner waits for the thread at the end.
constexpr DWORD kJoinMilliseconds = 1000;

// How long the window's thread waits, at most, for the watcher to close its
// handles on a drive that Windows asks to remove.
constexpr DWORD kDeviceMilliseconds = 2000;

unsigned __stdcall WatcherThread(void* parameter)
{
    // The thread holds the shared state, so it stays valid even when the
    // owner has stopped waiting for it.
    const std::unique_ptr<std::shared_ptr<TChangeWatcher::State>> state(
        static_cast<std::shared_ptr<TChangeWatcher::State>*>(parameter));
    WatcherLoop(*state).Run();
    return 0;
}

}  // namespace

TChangeWatcher::TChangeWatcher(Callbacks callbacks, DWORD noticeBufferBytes) : state_(std::make_shared<State>())
{
    state_->callbacks = std::move(callbacks);
    state_->noticeBufferBytes = std::max<DWORD>(noticeBufferBytes, sizeof(DWORD));
    state_->port.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!state_->port)
        RaiseOSError(L"CreateIoCompletionPort", GetLastError());
    auto forThread = std::make_unique<std::shared_ptr<State>>(state_);
    thread_ = StartThread(WatcherThread, forThread.get());
    if (!thread_)
        RaiseOSError(L"_beginthreadex", GetLastError());
    forThread.release();  // the thread owns it now
}

TChangeWatcher::~TChangeWatcher()
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->stopping = true;
    }
    state_->Wake();
    // A thread still at work after that (a slow test, a wake-up refused)
    // holds its own share of the state and ends alone; stopping, it calls
    // back no more.
    WaitForSingleObject(thread_.get(), kJoinMilliseconds);
}

void TChangeWatcher::SetPaths(WatchedPaths paths)
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->paths = std::move(paths);
        state_->pathsHanded = true;
        ++state_->requested;
    }
    state_->Wake();
}

void TChangeWatcher::SetArmed(bool armed)
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->armed == armed)
            return;
        state_->armed = armed;
        ++state_->requested;
    }
    state_->Wake();
}

bool TChangeWatcher::Settled() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->applied == state_->requested;
}

std::vector<std::wstring> TChangeWatcher::WatchedFolders() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->watchedFolders;
}

void TChangeWatcher::SetDeviceNoticeRecipient(DeviceNoticeRecipient recipient)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->deviceNotices = recipient;
}

void TChangeWatcher::DeviceChanged(WPARAM event, LPARAM data)
{
    const std::optional<DeviceChange> change = ReadDeviceChange(event, data);
    if (!change)
        return;
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->deviceChanges.push_back(*change);
    const unsigned told = ++state_->devicesTold;
    hold.unlock();
    state_->Wake();
    if (change->kind != DeviceChange::Kind::QueryRemove)
        return;
    hold.lock();
    state_->deviceActed.wait_for(hold, std::chrono::milliseconds(kDeviceMilliseconds),
                                 [&] { return state_->devicesActed >= told || state_->stopping; });
}

HANDLE TChangeWatcher::WatchedHandle(const std::wstring& folder) const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    const auto found = state_->watchedHandles.find(folder);
    return found == state_->watchedHandles.end() ? nullptr : found->second;
}
