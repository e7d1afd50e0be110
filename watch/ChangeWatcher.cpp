// The watcher's loop: its thread, the hand-over from the window's thread,
// the folders' completions, the checks on the cycle's rhythm, and the
// tests of the watched files that the notices name.
#include "watch/ChangeWatcher.h"

#include "rtl/SysUtils.h"
#include "watch/FolderProbe.h"
#include "watch/FolderRead.h"
#include "watch/MissingReport.h"
#include "watch/NoticeDecoding.h"
#include "watch/ShareHelper.h"

#include <process.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>

static_assert(notice::kNotifyEnumDir == ERROR_NOTIFY_ENUM_DIR && notice::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(notice::kNameOffset == offsetof(FILE_NOTIFY_INFORMATION, FileName));

namespace {

// The keys of the packets that are not a folder's: the wake-ups from the
// window's thread, and a share's folder opened, or a share's files tested,
// by a helper thread. A folder's packets carry the folder's address, never
// one of these.
constexpr ULONG_PTR kWakeKey = 0;
constexpr ULONG_PTR kOpenedKey = 1;
constexpr ULONG_PTR kTestedKey = 2;

// At the end: how long the thread waits for the system to let go of the
// folders' buffers, and how long the owner waits for the thread.
constexpr DWORD kDrainMilliseconds = 500;
constexpr DWORD kJoinMilliseconds = 1000;

// How long the window's thread waits, at most, for the watcher to close its
// handles on a drive that Windows asks to remove.
constexpr DWORD kDeviceMilliseconds = 2000;

}  // namespace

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
    void Wake() { PostQueuedCompletionStatus(port.get(), 0, kWakeKey, nullptr); }
};


namespace {

// The thread's side: the planned folders, their reads, the checks on the
// cycle's rhythm and the tests.
class Watcher {
public:
    explicit Watcher(std::shared_ptr<TChangeWatcher::State> shared) : shared_(std::move(shared)), state_(*shared_) {}
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void Run()
    {
        nextCheck_ = GetTickCount64() + TChangeWatcher::kCheckMilliseconds;
        for (;;) {
            // An error here (memory, a lock, a callback) must not end the
            // program nor the watch: what it cut short is the cycle's.
            try {
                if (!Next())
                    break;
            } catch (...) {
                NoticesLost();
            }
        }
        try {
            Apply(FolderPlan());
        } catch (...) {
        }
        Drain();
    }

private:
    // Waits for and handles one packet, or the time of the next check;
    // false once the watcher is to end.
    bool Next()
    {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const ULONGLONG now = GetTickCount64();
        const DWORD wait = now >= nextCheck_ ? 0 : static_cast<DWORD>(nextCheck_ - now);
        const BOOL ok = GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped, wait);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (overlapped == nullptr) {
            if (!ok && error != WAIT_TIMEOUT)
                Sleep(TChangeWatcher::kCheckMilliseconds);  // the port failed: never spin on it
            // A wake-up, or the time of the check, which also takes up a
            // change whose wake-up failed.
            TakeDeviceChanges();
            if (!TakeChanges())
                return false;
        } else if (key == kOpenedKey) {
            ShareOpened(overlapped);
        } else if (key == kTestedKey) {
            ShareTested(overlapped);
        } else if (WatchedFolder* folder = Owner(key, overlapped)) {
            Completed(*folder, bytes, error);
        }
        if (GetTickCount64() >= nextCheck_) {
            nextCheck_ = GetTickCount64() + TChangeWatcher::kCheckMilliseconds;
            Check();
        }
        return true;
    }

    // The latest paths and arm state from the window's thread. False once
    // the watcher is to end. Armed, it takes the paths over, so that one
    // copy of them is kept, not two; disarmed, it lets go of everything.
    // A change it could not apply stays pending, and the next check tries
    // it again.
    bool TakeChanges()
    {
        bool armed = false;
        unsigned generation = 0;
        {
            std::lock_guard<std::mutex> hold(state_.lock);
            if (state_.stopping)
                return false;
            if (state_.applied == state_.requested)
                return true;
            armed = state_.armed;
            if (armed && state_.pathsHanded) {
                paths_ = std::move(state_.paths);
                state_.paths = WatchedPaths();
                state_.pathsHanded = false;
                pathsToApply_ = true;
            }
            generation = state_.requested;
        }
        try {
            // What was reported missing before is judged afresh: it may
            // have come back while nothing watched it.
            if (!armed || pathsToApply_) {
                report_.Forget();
                ++handOver_;  // a share's test still under way reports nothing
            }
            if (!armed)
                Apply(FolderPlan());
            else if (pathsToApply_)
                Apply(PlanFolders(paths_));
            if (!armed || pathsToApply_) {
                paths_ = WatchedPaths();
                pathsToApply_ = false;
            }
            Publish();
        } catch (...) {
            NoticesLost();
            return true;
        }
        std::lock_guard<std::mutex> hold(state_.lock);
        state_.applied = generation;
        return true;
    }

    // Keeps the folders that stay, so that no notice is lost while
    // re-arming, lets go of those that went and opens those that came:
    // the local ones here and now, a share's on a helper thread, so that
    // no local folder waits for a server. A folder that cannot be watched
    // is told again after each hand-over.
    void Apply(FolderPlan plan)
    {
        std::vector<std::wstring> watched;
        for (const auto& [key, folder] : folders_)
            watched.push_back(key);
        const PlanDifference difference = ComparePlans(watched, plan);
        for (const std::wstring& key : difference.gone) {
            const auto found = folders_.find(key);
            Release(std::move(found->second));
            folders_.erase(found);
        }
        told_.clear();
        for (auto& [key, folder] : folders_)
            folder->names = std::move(plan.at(key).names);
        std::vector<WatchedFolder*> added;
        for (const std::wstring& key : difference.added) {
            PlannedFolder& planned = plan.at(key);
            auto folder = std::make_unique<WatchedFolder>();
            folder->key = key;
            folder->text = std::move(planned.text);
            folder->names = std::move(planned.names);
            folder->remote = IsRemote(folder->text);
            added.push_back(folder.get());
            folders_.emplace(key, std::move(folder));
        }
        for (WatchedFolder* folder : added)
            if (!folder->remote)
                OpenNow(*folder);
        for (WatchedFolder* folder : added)
            if (folder->remote)
                OpenNow(*folder);
    }

    // A folder with no handle is opened: a local one here, a share's on a
    // helper thread. One that was watched or tried before is tested whole
    // once open.
    void OpenNow(WatchedFolder& folder)
    {
        if (folder.stage != ReadStage::Unopened && folder.stage != ReadStage::Closed)
            return;
        const bool testWhole = folder.stage == ReadStage::Closed;
        if (folder.remote) {
            StartOpening(folder, testWhole);
        } else {
            UniqueFileHandle handle = OpenFolderHandle(folder.text);
            const DWORD error = handle ? ERROR_SUCCESS : GetLastError();
            Opened(folder, std::move(handle), error, testWhole);
        }
    }

    // Arms a folder just opened (or not). One that cannot be watched now
    // is left to the cycle, and tried again at each check; one watched
    // again after a gap is tested whole, as nothing watched it meanwhile.
    void Opened(WatchedFolder& folder, UniqueFileHandle handle, DWORD error, bool testWhole)
    {
        if (handle) {
            folder.handle = std::move(handle);
            folder.stage = ReadStage::Open;
            folder.buffer.resize(NoticeBufferBytes(state_.noticeBufferBytes, folder.remote) / sizeof(DWORD));
            if (!CreateIoCompletionPort(folder.handle.get(), state_.port.get(), reinterpret_cast<ULONG_PTR>(&folder),
                                        0) ||
                !StartRead(folder)) {
                error = GetLastError();
                CloseFolder(folder);  // no read is with the system
            }
        } else {
            CloseFolder(folder);
        }
        const bool told = !told_.insert(folder.key).second;
        if (!folder.Watched()) {
            if (!told && !state_.Stopping() && state_.callbacks.onFolderNotWatchable)
                state_.callbacks.onFolderNotWatchable(folder.text, error);
            return;
        }
        // A share's would be asked of the server, here and at every check.
        folder.finalPath = folder.remote ? std::wstring() : FinalPath(folder.handle.get());
        if (!folder.remote)
            folder.deviceNotice = RegisterHandleNotices(DeviceWindow(), folder.handle.get());
        if (testWhole)
            Test(WholeFolder(folder));
    }

    // A share's folder is opened by a helper thread, which hands the
    // handle back through the port (ShareOpened).
    void StartOpening(WatchedFolder& folder, bool testWhole)
    {
        auto open = std::make_unique<ShareOpening>();
        open->key = folder.key;
        open->text = folder.text;
        open->testWhole = testWhole;
        ShareOpening& started = *open;
        opening_.emplace(&started.overlapped, std::move(open));
        if (!StartShareJob(started, state_.port.get(), kOpenedKey, shared_)) {
            const DWORD error = GetLastError();
            opening_.erase(&started.overlapped);
            Opened(folder, UniqueFileHandle(), error, testWhole);  // tried again at the next check
            return;
        }
        folder.stage = ReadStage::Opening;
    }

    // The helper's job that a packet hands back, taken out of those under
    // way; none where the packet is not one of the watcher's own.
    template <class Job>
    static std::unique_ptr<Job> TakeJob(std::map<const OVERLAPPED*, std::unique_ptr<Job>>& jobs,
                                        const OVERLAPPED* overlapped)
    {
        const auto found = jobs.find(overlapped);
        if (found == jobs.end())
            return nullptr;
        std::unique_ptr<Job> job = std::move(found->second);
        jobs.erase(found);
        return job;
    }

    void ShareOpened(const OVERLAPPED* overlapped)
    {
        const std::unique_ptr<ShareOpening> open = TakeJob(opening_, overlapped);
        if (!open)
            return;
        UniqueFileHandle handle(open->handle);
        const auto folder = folders_.find(open->key);
        if (folder == folders_.end() || folder->second->stage != ReadStage::Opening)
            return;  // no longer wanted: the handle closes
        folder->second->stage = ReadStage::Unopened;
        Opened(*folder->second, std::move(handle), open->error, open->testWhole);
        Publish();
    }

    // A folder no longer watched; one whose read is still with the system
    // waits in releasing_ for it to come back.
    void Release(std::unique_ptr<WatchedFolder> folder, bool closeNow = false)
    {
        if (!ReleaseFolder(*folder, closeNow))
            return;
        try {
            releasing_.push_back(std::move(folder));
        } catch (...) {
            folder.release();  // the system still holds its buffer: left to the process
            throw;
        }
    }

    // The packet's key and overlapped structure are those of a folder of
    // the watcher's own, watched or being let go; nothing else is trusted.
    WatchedFolder* Owner(ULONG_PTR key, const OVERLAPPED* overlapped) const
    {
        const auto owns = [&](const std::unique_ptr<WatchedFolder>& folder) {
            return reinterpret_cast<ULONG_PTR>(folder.get()) == key && &folder->overlapped == overlapped;
        };
        for (const auto& [text, folder] : folders_)
            if (owns(folder))
                return folder.get();
        for (const auto& folder : releasing_)
            if (owns(folder))
                return folder.get();
        return nullptr;
    }

    void Completed(WatchedFolder& folder, DWORD bytes, DWORD error)
    {
        if (folder.stage == ReadStage::Released) {
            std::erase_if(releasing_, [&](const auto& held) { return held.get() == &folder; });
            return;
        }
        if (folder.stage != ReadStage::Reading)
            return;  // no read of this folder is with the system
        folder.stage = ReadStage::Open;
        try {
            Notices(folder, bytes, error);
        } catch (...) {
            // The batch was cut short: the folder reads on, and the cycle
            // tests what the batch named.
            if (folder.stage == ReadStage::Open && !StartRead(folder))
                CloseFolder(folder);
            NoticesLost();
        }
    }

    void Notices(WatchedFolder& folder, DWORD bytes, DWORD error)
    {
        // A refused read of a local folder: is the folder one deleted while
        // open? A share's would be asked of the server.
        const std::wstring finalPath =
            error == ERROR_ACCESS_DENIED && !folder.remote ? FinalPath(folder.handle.get()) : std::wstring();
        const ReadCompletion completion = KindOfCompletion(error, bytes, finalPath);
        NextStep step = StepAfter(completion);
        std::vector<std::wstring> names;  // folded names the notices give, each once
        if (completion == ReadCompletion::Names)
            names = NoticedNames(folder, bytes);
        // Read again at once: what changes meanwhile is held for us.
        if (step.readAgain && !StartRead(folder))
            step = StepAfter(ReadCompletion::Failed);
        if (step.testWhole) {
            if (folder.stage != ReadStage::Reading)
                CloseFolder(folder);  // a folder gone or unreadable: opened again at the next check
            Test(WholeFolder(folder));
            if (step.askForCycle)
                NoticesLost();
            return;
        }
        Test(Targets(folder, names));
        // A watched folder named in its parent was renamed, moved, deleted
        // or made anew: its handle no longer stands for its text.
        for (const std::wstring& name : names)
            if (const auto found = folder.names.find(name); found != folder.names.end())
                for (const std::wstring& inner : found->second.folders)
                    Reopen(inner);
    }

    // Lets go of a folder's handle and opens its text again, as a new
    // folder with its own buffer while the old read comes back. What is
    // missing now is reported; a failure to open it is not told.
    void Reopen(const std::wstring& key)
    {
        const auto found = folders_.find(key);
        if (found == folders_.end() || found->second->stage == ReadStage::Opening ||
            found->second->stage == ReadStage::Withdrawn)
            return;  // opened by its helper, or left until its drive stays
        auto fresh = std::make_unique<WatchedFolder>();
        fresh->key = key;
        fresh->text = found->second->text;
        fresh->remote = found->second->remote;
        fresh->stage = ReadStage::Closed;
        fresh->names = std::move(found->second->names);
        Release(std::move(found->second));
        found->second = std::move(fresh);
        WatchedFolder& folder = *found->second;
        told_.insert(key);
        OpenNow(folder);
        if (folder.stage == ReadStage::Closed)
            Test(WholeFolder(folder));  // gone from its text: its files are, too
    }

    // On the cycle's rhythm: a folder that moved with one further up (its
    // text names no folder now, or its handle's final path changed) is
    // opened again by its text, and one that could not be opened is tried
    // again. Local folders only: a share would hold the thread.
    void Check()
    {
        TakeAbandonedJobs();
        std::vector<std::wstring> moved;
        bool changed = false;
        for (const auto& [key, folder] : folders_) {
            if (folder->stage == ReadStage::Unopened || folder->stage == ReadStage::Closed) {
                OpenNow(*folder);
                changed = changed || folder->Watched();
            } else if (folder->Watched() && !folder->remote && Moved(*folder)) {
                moved.push_back(key);
            }
        }
        for (const std::wstring& key : moved)
            Reopen(key);
        if (changed || !moved.empty())
            Publish();
    }

    // Shares whose helper could post no packet (it closed the handle): they
    // are opened again from this check on, as if never tried; files whose
    // test could not be handed back are left to a cycle.
    void TakeAbandonedJobs()
    {
        if (std::erase_if(testing_, [](const auto& entry) { return entry.second->abandoned.load(); }) != 0)
            NoticesLost();
        for (auto it = opening_.begin(); it != opening_.end();) {
            if (!it->second->abandoned.load()) {
                ++it;
                continue;
            }
            const auto folder = folders_.find(it->second->key);
            if (folder != folders_.end() && folder->second->stage == ReadStage::Opening)
                folder->second->stage = it->second->testWhole ? ReadStage::Closed : ReadStage::Unopened;
            it = opening_.erase(it);
        }
    }

    static bool Moved(const WatchedFolder& folder)
    {
        return !FolderExists(folder.text) ||
               (!folder.finalPath.empty() && FinalPath(folder.handle.get()) != folder.finalPath);
    }

    // The names of a completed read, folded, each once, in the order of
    // the notices.
    static std::vector<std::wstring> NoticedNames(const WatchedFolder& folder, DWORD bytes)
    {
        std::vector<std::wstring> names;
        std::set<std::wstring> seen;
        const size_t size = std::min<size_t>(bytes, folder.buffer.size() * sizeof(DWORD));
        for (const std::wstring& noticed : DecodeNoticeNames(folder.buffer.data(), size)) {
            std::wstring name = Folded(noticed);
            if (seen.insert(name).second)
                names.push_back(std::move(name));
        }
        return names;
    }

    // A watched name: the files of that name; a watched folder's name: every
    // file watched in that folder. A name that matches none but may be a
    // short 8.3 name stands for any of them: the folder is tested whole.
    struct Target {
        const WatchedFolder* folder;
        const NamedTarget* named;
    };
    std::vector<Target> Targets(const WatchedFolder& folder, const std::vector<std::wstring>& names) const
    {
        std::vector<Target> targets;
        for (const std::wstring& name : names) {
            const auto found = folder.names.find(name);
            if (found == folder.names.end()) {
                if (HasShortNameShape(name))
                    return WholeFolder(folder);
                continue;
            }
            targets.push_back({&folder, &found->second});
            for (const std::wstring& inner : found->second.folders)
                AddFolderTargets(inner, targets);
        }
        return targets;
    }
    std::vector<Target> WholeFolder(const WatchedFolder& folder) const
    {
        std::vector<Target> targets;
        for (const auto& [name, named] : folder.names) {
            targets.push_back({&folder, &named});
            for (const std::wstring& inner : named.folders)
                AddFolderTargets(inner, targets);
        }
        return targets;
    }

    void AddFolderTargets(const std::wstring& folded, std::vector<Target>& targets) const
    {
        const auto found = folders_.find(folded);
        if (found == folders_.end())
            return;
        for (const auto& [name, named] : found->second->names)
            targets.push_back({found->second.get(), &named});
    }

    // Tests each target's files once: a local one here and now, those on
    // shares on a helper thread (ShareTested), so that no local file waits
    // for a server.
    void Test(const std::vector<Target>& targets)
    {
        std::vector<std::wstring> local;
        auto onShares = std::make_unique<ShareTest>();
        std::set<std::pair<const WatchedFolder*, const NamedTarget*>> tested;
        for (const Target& target : targets) {
            if (target.folder->stage == ReadStage::Withdrawn || !tested.insert({target.folder, target.named}).second)
                continue;  // out of reach, or tested already
            std::vector<std::wstring>& files = target.folder->remote ? onShares->files : local;
            files.insert(files.end(), target.named->files.begin(), target.named->files.end());
        }
        std::vector<FilePresence> presence;
        for (const std::wstring& file : local)
            presence.push_back(TestFilePresence(file));
        Report(local, presence);
        if (!onShares->files.empty())
            StartShareTest(std::move(onShares));
    }

    void Report(const std::vector<std::wstring>& files, const std::vector<FilePresence>& presence)
    {
        const std::vector<std::wstring> missing = report_.Missing(files, presence);
        if (!missing.empty() && !state_.Stopping() && state_.callbacks.onMissing)
            state_.callbacks.onMissing(missing);
    }

    void StartShareTest(std::unique_ptr<ShareTest> test)
    {
        test->handOver = handOver_;
        ShareTest& started = *test;
        testing_.emplace(&started.overlapped, std::move(test));
        if (!StartShareJob(started, state_.port.get(), kTestedKey, shared_)) {
            testing_.erase(&started.overlapped);
            NoticesLost();  // the cycle tests them
        }
    }

    // A share's files tested on their helper thread. A result of paths
    // handed over before the latest is dropped.
    void ShareTested(const OVERLAPPED* overlapped)
    {
        const std::unique_ptr<ShareTest> test = TakeJob(testing_, overlapped);
        if (test && test->handOver == handOver_)
            Report(test->files, test->presence);
    }

    void NoticesLost()
    {
        if (state_.Stopping() || !state_.callbacks.onNoticesLost)
            return;
        try {
            state_.callbacks.onNoticesLost();
        } catch (...) {
            // The cycle's own timer is left.
        }
    }

    HWND DeviceWindow() const
    {
        std::lock_guard<std::mutex> hold(state_.lock);
        return state_.deviceWindow;
    }

    // The drive changes the window's thread was told of; it waits for the
    // first of them, a drive to be removed, until they are acted on.
    void TakeDeviceChanges()
    {
        std::vector<DeviceChange> changes;
        unsigned told = 0;
        {
            std::lock_guard<std::mutex> hold(state_.lock);
            changes.swap(state_.deviceChanges);
            told = state_.devicesTold;
        }
        try {
            for (const DeviceChange& change : changes)
                DeviceChanged(change);
            if (!changes.empty())
                Publish();
        } catch (...) {
            NoticesLost();
        }
        {
            std::lock_guard<std::mutex> hold(state_.lock);
            state_.devicesActed = told;
        }
        state_.deviceActed.notify_all();
    }

    void DeviceChanged(const DeviceChange& change)
    {
        switch (change.kind) {
        case DeviceChange::Kind::QueryRemove:
        case DeviceChange::Kind::Removed:
            if (const WatchedFolder* folder = FolderOfNotice(change))
                Withdraw(DriveOfText(folder->text), DeviceOfFinalPath(folder->finalPath));
            for (const std::wstring& drive : Drives(change.drives))
                Withdraw(drive, std::wstring());
            break;
        case DeviceChange::Kind::QueryRemoveFailed:
            if (const WatchedFolder* folder = WithdrawnOfNotice(change))
                Reinstate(std::wstring(folder->volume));
            break;
        case DeviceChange::Kind::Arrival:
            for (const std::wstring& drive : Drives(change.drives))
                Reinstate(drive);
            break;
        }
    }

    static std::vector<std::wstring> Drives(DWORD mask)
    {
        std::vector<std::wstring> drives;
        for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
            if (mask & (1u << (letter - L'A')))
                drives.push_back(std::wstring{letter, L':'});
        return drives;
    }

    // The folder watched through the handle a notice names.
    const WatchedFolder* FolderOfNotice(const DeviceChange& change) const
    {
        for (const auto& [key, folder] : folders_)
            if (folder->Watched() && (folder->handle.get() == change.handle ||
                                      (change.notification && folder->deviceNotice.get() == change.notification)))
                return folder.get();
        return nullptr;
    }
    const WatchedFolder* WithdrawnOfNotice(const DeviceChange& change) const
    {
        for (const auto& [key, folder] : folders_)
            if (folder->stage == ReadStage::Withdrawn &&
                (folder->withdrawnHandle == change.handle ||
                 (change.notification && folder->deviceNotice.get() == change.notification)))
                return folder.get();
        return nullptr;
    }

    // Closes every local folder on the drive (by its letter) or the device
    // (by its handle's final path) now, and leaves their files out of
    // reach. A read still with the system comes back to the folder's old
    // self, as when it is opened again.
    void Withdraw(const std::wstring& drive, const std::wstring& device)
    {
        const std::wstring volume = drive.empty() ? device : drive;
        if (volume.empty())
            return;
        for (auto& [key, folder] : folders_) {
            if (folder->remote || folder->stage == ReadStage::Withdrawn)
                continue;
            if ((drive.empty() || DriveOfText(folder->text) != drive) &&
                (device.empty() || DeviceOfFinalPath(folder->finalPath) != device))
                continue;
            auto withdrawn = std::make_unique<WatchedFolder>();
            withdrawn->key = key;
            withdrawn->text = folder->text;
            withdrawn->names = std::move(folder->names);
            withdrawn->stage = ReadStage::Withdrawn;
            withdrawn->withdrawnHandle = folder->handle.get();
            withdrawn->deviceNotice = std::move(folder->deviceNotice);
            withdrawn->volume = volume;
            Release(std::move(folder), true);
            folder = std::move(withdrawn);
        }
    }

    // The drive stays or came back: its folders are opened again and
    // tested whole; one that cannot be opened yet is tried at the checks.
    void Reinstate(const std::wstring& volume)
    {
        for (auto& [key, folder] : folders_) {
            if (folder->stage != ReadStage::Withdrawn || folder->volume != volume)
                continue;
            folder->deviceNotice.reset();
            folder->withdrawnHandle = nullptr;
            folder->volume.clear();
            folder->stage = ReadStage::Closed;
            OpenNow(*folder);
        }
    }

    // The folders open now, for tests.
    void Publish()
    {
        std::vector<std::wstring> watched;
        std::map<std::wstring, HANDLE> handles;
        for (const auto& [key, folder] : folders_) {
            if (folder->Watched()) {
                watched.push_back(folder->text);
                handles.emplace(folder->text, folder->handle.get());
            }
        }
        std::lock_guard<std::mutex> hold(state_.lock);
        state_.watchedFolders = std::move(watched);
        state_.watchedHandles = std::move(handles);
    }

    // At the end: waits, bounded, for the cancelled reads to come back. A
    // buffer the system still holds after that is left to the process, as
    // is a share's opening still under way on its helper thread.
    void Drain()
    {
        const ULONGLONG end = GetTickCount64() + kDrainMilliseconds;
        while (!releasing_.empty()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end)
                break;
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            const BOOL ok = GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped,
                                                      static_cast<DWORD>(end - now));
            if (overlapped == nullptr) {
                if (!ok && GetLastError() != WAIT_TIMEOUT)
                    break;  // the port failed: nothing more comes
                continue;
            }
            if (key == kOpenedKey)
                ShareOpened(overlapped);  // nothing is planned any more: its handle closes
            else if (key == kTestedKey)
                testing_.erase(overlapped);
            else if (WatchedFolder* folder = Owner(key, overlapped))
                Completed(*folder, bytes, ERROR_OPERATION_ABORTED);
        }
        for (auto& folder : releasing_)
            folder.release();
        TakeAbandonedJobs();
        for (auto& [overlapped, open] : opening_)
            open.release();
        for (auto& [overlapped, test] : testing_)
            test.release();
    }

    std::shared_ptr<TChangeWatcher::State> shared_;
    TChangeWatcher::State& state_;
    std::map<std::wstring, std::unique_ptr<WatchedFolder>> folders_;  // by folded text
    std::vector<std::unique_ptr<WatchedFolder>> releasing_;
    std::map<const OVERLAPPED*, std::unique_ptr<ShareOpening>> opening_;  // shares being opened
    std::map<const OVERLAPPED*, std::unique_ptr<ShareTest>> testing_;     // shares' files being tested
    unsigned handOver_ = 0;  // paths and arm state taken over so far
    WatchedPaths paths_;         // taken over, not yet applied
    bool pathsToApply_ = false;
    ULONGLONG nextCheck_ = 0;
    TMissingReport report_;
    std::set<std::wstring> told_;      // folders whose failure to open was told since the hand-over, or that opened
};

unsigned __stdcall WatcherThread(void* parameter)
{
    // The thread holds the shared state, so it stays valid even when the
    // owner has stopped waiting for it.
    const std::unique_ptr<std::shared_ptr<TChangeWatcher::State>> state(
        static_cast<std::shared_ptr<TChangeWatcher::State>*>(parameter));
    Watcher(*state).Run();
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
    // _beginthreadex, not CreateThread: the thread uses the C runtime.
    thread_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WatcherThread, forThread.get(), 0, nullptr)));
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

void TChangeWatcher::SetDeviceNoticeWindow(HWND window)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->deviceWindow = window;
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
