// The change watcher: the alarm between two monitoring cycles. A thread of
// its own waits for the file system's change notices on every folder that
// holds a watched path, and on the parent of each such folder, and when a
// notice names one, tests that path at once. On the cycle's rhythm it also
// sees whether a folder moved with a folder further up, and opens again
// the folders it could not watch. It never reads a control: the window's
// thread hands it a copy of the watched paths, and it reports back through
// the callbacks, which run on its thread (a share's folder is opened, and
// a share's files are tested, by a helper thread, so that no local folder
// waits on a share).
#pragma once

#include "rtl/Handle.h"
#include "watch/watcher/DeviceNotice.h"
#include "watch/watcher/WatchPlan.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TChangeWatcher {
public:
    struct Callbacks {
        // A batch of notices named watched paths that are now missing, in
        // the order the notices came.
        std::function<void(const std::vector<std::wstring>& missing)> onMissing;
        // Notices were lost (the system's buffer overflowed, a read
        // failed, or an error on the thread cut a batch short): what
        // changed is unknown.
        std::function<void()> onNoticesLost;
        // A folder that holds watched paths cannot be watched (no such
        // folder, no access, a share without notices): the cycle alone
        // covers it until the thread opens it again. Told once for each
        // hand-over of paths; for a share, once its opening failed.
        std::function<void(const std::wstring& folder, DWORD error)> onFolderNotWatchable;
    };

    // Notices that arrive while a batch is tested are held by the system in
    // a buffer of this size; should it overflow, the folder is tested whole
    // and the callback asks for a cycle. A folder on a share gets at most
    // 64 KiB, the most a share takes.
    static constexpr DWORD kNoticeBufferBytes = 16 * 1024;

    explicit TChangeWatcher(Callbacks callbacks, DWORD noticeBufferBytes = kNoticeBufferBytes);
    // Ends the thread. It never holds up the exit: a thread stuck in a
    // slow existence test is left to the end of the process.
    ~TChangeWatcher();
    TChangeWatcher(const TChangeWatcher&) = delete;
    TChangeWatcher& operator=(const TChangeWatcher&) = delete;

    // The window's thread; each call returns at once and the thread
    // re-arms when it is free (should its wake-up fail, at its next look). Armed, it watches the paths handed last.
    // Disarmed, it watches nothing, reports nothing and forgets the paths
    // it had, so arming again comes with a fresh copy.
    void SetPaths(WatchedPaths paths);
    void SetArmed(bool armed);

    // Where Windows sends the device notices of the folders' handles: the
    // program's window, or the guard service. None: no notices asked for.
    // Set before the first paths, so that every folder's handle is told.
    void SetDeviceNoticeRecipient(DeviceNoticeRecipient recipient);
    // The window's WM_DEVICECHANGE, or the service's device event (its
    // event type and data are a WM_DEVICECHANGE's wParam and lParam). A
    // drive that holds watched folders is
    // about to be removed: the thread closes its handles there, so that
    // Windows can eject it, and returns once it has (or after a bounded
    // wait); their files are out of reach, and no notice of them alarms.
    // A removal that failed, or the drive's return, opens them again and
    // tests them whole; a removal without warning withdraws them as well.
    void DeviceChanged(WPARAM event, LPARAM data);

    // The thread has acted on every change handed to it so far.
    bool Settled() const;
    // The distinct folders the thread watches now, for tests: a folder that
    // cannot be watched is not among them.
    std::vector<std::wstring> WatchedFolders() const;
    // For tests: the handle the thread holds on a folder it watches, as a
    // device notice names it; null where it watches no such folder.
    HANDLE WatchedHandle(const std::wstring& folder) const;

    struct State;  // shared with the thread, which may outlive this object

private:
    std::shared_ptr<State> state_;
    UniqueKernelHandle thread_;
};
