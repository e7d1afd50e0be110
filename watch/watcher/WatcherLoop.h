// The change watcher's thread, inside the watcher: the state it shares with
// the owner, and the loop class that the thread runs. Its members are
// defined in files named for their jobs: the loop itself (WatcherLoop.cpp),
// the folders' opening and release (WatcherFolders.cpp), the tests of the
// watched files (WatcherPresence.cpp) and the removable drives
// (WatcherDrives.cpp).
#pragma once

#include "rtl/Deadline.h"
#include "rtl/Handle.h"
#include "watch/watcher/ChangeWatcher.h"
#include "watch/watcher/DeviceNotice.h"
#include "watch/watcher/WatchedFolder.h"
#include "watch/watcher/MissingReport.h"
#include "watch/watcher/ShareHelper.h"
#include "watch/watcher/WatchPlan.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The thread's side: the planned folders, their reads, the checks on the
// cycle's rhythm and the tests.
class WatcherLoop {
public:
    // The keys of the packets that are not a folder's: the wake-ups from the
    // window's thread, and a share's folder opened, or a share's files tested,
    // by a helper thread. A folder's packets carry the folder's address, never
    // one of these.
    static constexpr ULONG_PTR kWakeKey = 0;
    static constexpr ULONG_PTR kOpenedKey = 1;
    static constexpr ULONG_PTR kTestedKey = 2;

    explicit WatcherLoop(std::shared_ptr<TChangeWatcher::State> shared);
    WatcherLoop(const WatcherLoop&) = delete;
    WatcherLoop& operator=(const WatcherLoop&) = delete;

    void Run();

private:
    // The loop (WatcherLoop.cpp).

    // Waits for and handles one packet, or the time of the next check;
    // false once the watcher is to end.
    bool Next();
    // The latest paths and arm state from the window's thread. False once
    // the watcher is to end. Armed, it takes the paths over, so that one
    // copy of them is kept, not two; disarmed, it lets go of everything.
    // A change it could not apply stays pending, and the next check tries
    // it again.
    bool TakeChanges();
    // Keeps the folders that stay, so that no notice is lost while
    // re-arming, lets go of those that went and opens those that came:
    // the local ones here and now, a share's on a helper thread, so that
    // no local folder waits for a server. A folder that cannot be watched
    // is told again after each hand-over.
    void Apply(FolderPlan plan);
    // The packet's key and overlapped structure are those of a folder of
    // the watcher's own, watched or being let go; nothing else is trusted.
    WatchedFolder* Owner(ULONG_PTR key, const OVERLAPPED* overlapped) const;
    void Completed(WatchedFolder& folder, DWORD bytes, DWORD error);
    void Notices(WatchedFolder& folder, DWORD bytes, DWORD error);
    // On the cycle's rhythm: a folder that moved with one further up (its
    // text names no folder now, or its handle's final path changed) is
    // opened again by its text, and one that could not be opened is tried
    // again. Local folders only: a share would hold the thread.
    void Check();
    void NoticesLost();
    // The folders open now, for tests.
    void Publish();
    // At the end: waits, bounded, for the cancelled reads to come back. A
    // buffer the system still holds after that is left to the process, as
    // is a share's opening still under way on its helper thread.
    void Drain();

    // The folders' opening and release (WatcherFolders.cpp).

    // A folder with no handle is opened: a local one here, a share's on a
    // helper thread. One that was watched or tried before is tested whole
    // once open.
    void OpenNow(WatchedFolder& folder);
    // Arms a folder just opened (or not). One that cannot be watched now
    // is left to the cycle, and tried again at each check; one watched
    // again after a gap is tested whole, as nothing watched it meanwhile.
    void Opened(WatchedFolder& folder, UniqueFileHandle handle, DWORD error, bool testWhole);
    // A share's folder is opened by a helper thread, which hands the
    // handle back through the port (ShareOpened).
    void StartOpening(WatchedFolder& folder, bool testWhole);
    void ShareOpened(const OVERLAPPED* overlapped);
    // Shares whose helper could post no packet (it closed the handle): they
    // are opened again from this check on, as if never tried.
    void TakeAbandonedOpenings();
    // A folder no longer watched; one whose read is still with the system
    // waits in releasing_ for it to come back.
    void Release(std::unique_ptr<WatchedFolder> folder, bool closeNow = false);
    // Lets go of a folder's handle and opens its text again, as a new
    // folder with its own buffer while the old read comes back. What is
    // missing now is reported; a failure to open it is not told.
    void Reopen(const std::wstring& key);

    // The tests of the watched files (WatcherPresence.cpp).

    // A watched name: the files of that name; a watched folder's name: every
    // file watched in that folder. A name that matches none but may be a
    // short 8.3 name stands for any of them: the folder is tested whole.
    struct Target {
        const WatchedFolder* folder;
        const NamedTarget* named;
    };
    std::vector<Target> Targets(const WatchedFolder& folder, const std::vector<std::wstring>& names) const;
    std::vector<Target> WholeFolder(const WatchedFolder& folder) const;
    void AddFolderTargets(const std::wstring& folded, std::vector<Target>& targets) const;
    // Tests each target's files once: a local one here and now, those on
    // shares on a helper thread (ShareTested), so that no local file waits
    // for a server.
    void Test(const std::vector<Target>& targets);
    void Report(const std::vector<std::wstring>& files, const std::vector<FilePresence>& presence);
    void StartShareTest(std::unique_ptr<ShareTest> test);
    // A share's files tested on their helper thread. A result of paths
    // handed over before the latest is dropped.
    void ShareTested(const OVERLAPPED* overlapped);
    // Files whose test could not be handed back by their helper are left
    // to a cycle.
    void TakeAbandonedTests();

    // The removable drives (WatcherDrives.cpp).

    HWND DeviceWindow() const;
    // The drive changes the window's thread was told of; it waits for the
    // first of them, a drive to be removed, until they are acted on.
    void TakeDeviceChanges();
    void DeviceChanged(const DeviceChange& change);
    // The folder watched through the handle a notice names.
    const WatchedFolder* FolderOfNotice(const DeviceChange& change) const;
    const WatchedFolder* WithdrawnOfNotice(const DeviceChange& change) const;
    // Closes every local folder on the drive (by its letter) or the device
    // (by its handle's final path) now, and leaves their files out of
    // reach. A read still with the system comes back to the folder's old
    // self, as when it is opened again.
    void Withdraw(const std::wstring& drive, const std::wstring& device);
    // The drive stays or came back: its folders are opened again and
    // tested whole; one that cannot be opened yet is tried at the checks.
    void Reinstate(const std::wstring& volume);

    std::shared_ptr<TChangeWatcher::State> shared_;
    TChangeWatcher::State& state_;
    std::map<std::wstring, std::unique_ptr<WatchedFolder>> folders_;  // by folded text
    std::vector<std::unique_ptr<WatchedFolder>> releasing_;
    std::map<const OVERLAPPED*, std::unique_ptr<ShareOpening>> opening_;  // shares being opened
    std::map<const OVERLAPPED*, std::unique_ptr<ShareTest>> testing_;     // shares' files being tested
    unsigned handOver_ = 0;  // paths and arm state taken over so far
    WatchedPaths paths_;         // taken over, not yet applied
    bool pathsToApply_ = false;
    Deadline nextCheck_;
    TMissingReport report_;
    std::set<std::wstring> told_;      // folders whose failure to open was told since the hand-over, or that opened
};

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
    HWND deviceWindow = nullptr;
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
    void Wake() { PostQueuedCompletionStatus(port.get(), 0, WatcherLoop::kWakeKey, nullptr); }
};

// The helper's job that a packet hands back, taken out of those under
// way; none where the packet is not one of the watcher's own.
template <class Job>
std::unique_ptr<Job> TakeJob(std::map<const OVERLAPPED*, std::unique_ptr<Job>>& jobs, const OVERLAPPED* overlapped)
{
    const auto found = jobs.find(overlapped);
    if (found == jobs.end())
        return nullptr;
    std::unique_ptr<Job> job = std::move(found->second);
    jobs.erase(found);
    return job;
}
