// The change watcher's thread: the loop over its completion port. It takes
// the window thread's hand-overs, opens the folders its table plans (a
// share's through its helper jobs), reads their notices, tests the files
// they name and reports the missing, and on the cycle's rhythm sees whether
// a folder moved. The table owns the folders and their life, the share
// jobs what is under way on helpers, NoticeTargets the choice of files a
// notice names; the loop owns the order in which they are done.
#pragma once

#include "rtl/Deadline.h"
#include "watch/watcher/FolderTable.h"
#include "watch/watcher/MissingReport.h"
#include "watch/watcher/ShareJobs.h"
#include "watch/watcher/WatcherState.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

struct NoticeTarget;

class WatcherLoop {
public:
    explicit WatcherLoop(std::shared_ptr<TChangeWatcher::State> shared);
    WatcherLoop(const WatcherLoop&) = delete;
    WatcherLoop& operator=(const WatcherLoop&) = delete;

    void Run();

private:
    // Waits for and handles one packet, or the time of the next check;
    // false once the watcher is to end.
    bool Next();
    // The latest paths and arm state from the window's thread. False once
    // the watcher is to end. Armed, it takes the paths over, so that one
    // copy of them is kept, not two; disarmed, it lets go of everything.
    // A change it could not apply stays pending, and the next check tries
    // it again.
    bool TakeChanges();
    // The table keeps the folders that stay and adds those that came,
    // which are opened here: a folder that cannot be watched is told again
    // after each hand-over.
    void Apply(FolderPlan plan);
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

    // A folder with no handle is opened: a local one here, a share's on a
    // helper thread. One that was watched or tried before is tested whole
    // once open.
    void OpenNow(WatchedFolder& folder);
    // Arms a folder just opened (or not). One that cannot be watched now
    // is left to the cycle, and tried again at each check; one watched
    // again after a gap is tested whole, as nothing watched it meanwhile.
    void Opened(WatchedFolder& folder, UniqueFileHandle handle, DWORD error, bool testWhole);
    void ShareOpened(const OVERLAPPED* overlapped);
    // Shares whose helper could post no packet: they are opened again from
    // this check on, as if never tried.
    void TakeAbandonedOpenings();
    // Lets go of a folder's handle and opens its text again, as a new
    // folder with its own buffer while the old read comes back. What is
    // missing now is reported; a failure to open it is not told.
    void Reopen(const std::wstring& key);

    // Tests each target's files once: a local one here and now, those on
    // shares on a helper thread (ShareTested), so that no local file waits
    // for a server.
    void Test(const std::vector<NoticeTarget>& targets);
    // A local file's presence; one whose drive letter does not answer is
    // tested on the volume of the folder handle its notices come on, so
    // that a fixed drive whose letter was taken away still answers for it.
    FilePresence LocalPresence(const std::wstring& file) const;
    void Report(const std::vector<std::wstring>& files, const std::vector<FilePresence>& presence);
    // Every file watched in the folder and those inside it, as missing.
    void ReportGone(const WatchedFolder& folder);
    // A share's files tested on their helper thread.
    void ShareTested(const OVERLAPPED* overlapped);
    // Files whose test could not be handed back by their helper are left
    // to a cycle.
    void TakeAbandonedTests();

    DeviceNoticeRecipient DeviceNotices() const;
    // The drive changes the window's thread was told of; it waits for the
    // first of them, a drive to be removed, until they are acted on.
    void TakeDeviceChanges();

    std::shared_ptr<TChangeWatcher::State> shared_;
    TChangeWatcher::State& state_;
    FolderTable table_;
    ShareJobs shares_;
    WatchedPaths paths_;  // taken over, not yet applied
    bool pathsToApply_ = false;
    Deadline nextCheck_;
    TMissingReport report_;
    std::set<std::wstring> told_;  // folders whose failure to open was told since the hand-over, or that opened
};
