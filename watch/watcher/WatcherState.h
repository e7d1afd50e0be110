// What the window's thread and the watcher's thread share: the hand-over of
// paths and arm state, the device changes told, and what the thread
// publishes for tests. The thread holds its own share of it, so it stays
// valid when the owner has stopped waiting for the thread.
#pragma once

#include "rtl/Handle.h"
#include "watch/watcher/ChangeWatcher.h"
#include "watch/watcher/DeviceNotice.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The key of the window thread's wake-ups on the watcher's port; a folder's
// packets carry the folder's address, a share helper's their own keys
// (ShareJobs.h).
constexpr ULONG_PTR kWakeKey = 0;

struct TChangeWatcher::State {
    Callbacks callbacks;
    DWORD noticeBufferBytes = 0;
    UniqueKernelHandle port;

    mutable std::mutex lock;  // guards what follows
    WatchedPaths paths;        // handed over, not yet taken by the thread
    bool pathsHanded = false;
    bool armed = false;
    bool stopping = false;
    unsigned requested = 0;  // changes handed over
    unsigned applied = 0;    // changes the thread has acted on
    std::vector<std::wstring> watchedFolders;
    std::map<std::wstring, HANDLE> watchedHandles;  // by text
    DeviceNoticeRecipient deviceNotices;
    std::vector<DeviceChange> deviceChanges;  // told, not yet acted on
    unsigned devicesTold = 0;
    unsigned devicesActed = 0;
    std::condition_variable deviceActed;

    bool Stopping() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return stopping;
    }
    // Tells the thread of a change. A wake-up the system refuses (short of
    // memory) loses nothing: the thread takes up whatever is pending at
    // its next check as well, a cycle's interval later at most.
    void Wake() { PostQueuedCompletionStatus(port.get(), 0, kWakeKey, nullptr); }
};
