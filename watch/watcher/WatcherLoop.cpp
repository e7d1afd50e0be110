// The watcher's loop: its thread's packets, the hand-over from the window's
// thread, the folders' opening and completions, the tests of what their
// notices name, the drive changes, the checks on the cycle's rhythm and
// the drain at the end.
#include "watch/watcher/WatcherLoop.h"

#include "rtl/SysUtils.h"
#include "watch/CheckInterval.h"
#include "watch/Reach.h"
#include "watch/watcher/FolderProbe.h"
#include "watch/watcher/NoticeDecoding.h"
#include "watch/watcher/NoticeTargets.h"

#include <algorithm>
#include <cstddef>
#include <utility>

static_assert(notice::kNotifyEnumDir == ERROR_NOTIFY_ENUM_DIR && notice::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(notice::kNameOffset == offsetof(FILE_NOTIFY_INFORMATION, FileName));
static_assert(kWakeKey != ShareJobs::kOpenedKey && kWakeKey != ShareJobs::kTestedKey);

namespace {

// At the end: how long the thread waits for the system to let go of the
// folders' buffers.
constexpr DWORD kDrainMilliseconds = 500;

// Its text names no folder now, or its handle is no longer where it was
// when opened.
bool Moved(const WatchedFolder& folder)
{
    return !DirectoryExists(folder.text) ||
           (!folder.finalPath.empty() && FinalPath(folder.handle.get()) != folder.finalPath);
}

// The names of a completed read, folded, each once, in the order of
// the notices.
std::vector<std::wstring> NoticedNames(const WatchedFolder& folder, DWORD bytes)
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

}  // namespace

WatcherLoop::WatcherLoop(std::shared_ptr<TChangeWatcher::State> shared)
    : shared_(std::move(shared)), state_(*shared_), shares_(state_.port.get(), shared_)
{
}

void WatcherLoop::Run()
{
    nextCheck_ = Deadline::After(kCheckIntervalMilliseconds);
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

bool WatcherLoop::Next()
{
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped,
                                              static_cast<DWORD>(nextCheck_.Left()));
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (overlapped == nullptr) {
        if (!ok && error != WAIT_TIMEOUT)
            Sleep(kCheckIntervalMilliseconds);  // the port failed: never spin on it
        // A wake-up, or the time of the check, which also takes up a
        // change whose wake-up failed.
        TakeDeviceChanges();
        if (!TakeChanges())
            return false;
    } else if (key == ShareJobs::kOpenedKey) {
        ShareOpened(overlapped);
    } else if (key == ShareJobs::kTestedKey) {
        ShareTested(overlapped);
    } else if (WatchedFolder* folder = table_.Owner(key, overlapped)) {
        Completed(*folder, bytes, error);
    }
    if (nextCheck_.Passed()) {
        nextCheck_ = Deadline::After(kCheckIntervalMilliseconds);
        Check();
    }
    return true;
}

bool WatcherLoop::TakeChanges()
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
            shares_.NewHandOver();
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

void WatcherLoop::Apply(FolderPlan plan)
{
    const std::vector<WatchedFolder*> added = table_.Apply(std::move(plan));
    told_.clear();
    for (WatchedFolder* folder : added)
        OpenNow(*folder);
}

void WatcherLoop::Completed(WatchedFolder& folder, DWORD bytes, DWORD error)
{
    if (folder.stage == ReadStage::Released) {
        table_.Retire(folder);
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

void WatcherLoop::Notices(WatchedFolder& folder, DWORD bytes, DWORD error)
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
    // What the notices name is tested, and any alarm raised, before the
    // folder is read again: the read waits its turn with the system, which
    // an encryptor keeps busy, and the handle holds what changes meanwhile.
    if (!step.testWhole)
        Test(NoticeTargets(table_, folder, names));
    if (step.readAgain && !StartRead(folder))
        step = StepAfter(ReadCompletion::Failed);
    if (step.testWhole) {
        if (folder.stage != ReadStage::Reading)
            CloseFolder(folder);  // a folder gone or unreadable: opened again at the next check
        Test(WholeFolderTargets(table_, folder));
        if (step.askForCycle)
            NoticesLost();
        return;
    }
    // A watched folder named in its parent was renamed, moved, deleted
    // or made anew: its handle no longer stands for its text.
    for (const std::wstring& name : names)
        if (const auto found = folder.names.find(name); found != folder.names.end())
            for (const std::wstring& inner : found->second.folders)
                Reopen(inner);
}

void WatcherLoop::Check()
{
    TakeAbandonedTests();
    TakeAbandonedOpenings();
    std::vector<std::wstring> moved;
    bool changed = false;
    for (const auto& [key, folder] : table_.Folders()) {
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

void WatcherLoop::NoticesLost()
{
    if (state_.Stopping() || !state_.callbacks.onNoticesLost)
        return;
    try {
        state_.callbacks.onNoticesLost();
    } catch (...) {
        // The cycle's own timer is left.
    }
}

void WatcherLoop::Publish()
{
    std::vector<std::wstring> watched;
    std::map<std::wstring, HANDLE> handles;
    for (const auto& [key, folder] : table_.Folders()) {
        if (folder->Watched()) {
            watched.push_back(folder->text);
            handles.emplace(folder->text, folder->handle.get());
        }
    }
    std::lock_guard<std::mutex> hold(state_.lock);
    state_.watchedFolders = std::move(watched);
    state_.watchedHandles = std::move(handles);
}

void WatcherLoop::Drain()
{
    const Deadline end = Deadline::After(kDrainMilliseconds);
    while (table_.Releasing()) {
        const int left = end.Left();
        if (left == 0)
            break;
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(state_.port.get(), &bytes, &key, &overlapped,
                                                  static_cast<DWORD>(left));
        if (overlapped == nullptr) {
            if (!ok && GetLastError() != WAIT_TIMEOUT)
                break;  // the port failed: nothing more comes
            continue;
        }
        if (key == ShareJobs::kOpenedKey)
            ShareOpened(overlapped);  // nothing is planned any more: its handle closes
        else if (key == ShareJobs::kTestedKey)
            shares_.DropTest(overlapped);
        else if (WatchedFolder* folder = table_.Owner(key, overlapped))
            Completed(*folder, bytes, ERROR_OPERATION_ABORTED);
    }
    table_.LeaveReleasingToProcess();
    TakeAbandonedTests();
    TakeAbandonedOpenings();
    shares_.LeaveToProcess();
}

void WatcherLoop::OpenNow(WatchedFolder& folder)
{
    if (folder.stage != ReadStage::Unopened && folder.stage != ReadStage::Closed)
        return;
    const bool testWhole = folder.stage == ReadStage::Closed;
    if (!folder.remote) {
        UniqueFileHandle handle = OpenFolderHandle(folder.text);
        const DWORD error = handle ? ERROR_SUCCESS : GetLastError();
        Opened(folder, std::move(handle), error, testWhole);
    } else if (shares_.StartOpening(folder.key, folder.text, testWhole)) {
        folder.stage = ReadStage::Opening;
    } else {
        Opened(folder, UniqueFileHandle(), GetLastError(), testWhole);  // tried again at the next check
    }
}

void WatcherLoop::Opened(WatchedFolder& folder, UniqueFileHandle handle, DWORD error, bool testWhole)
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
    if (!folder.remote) {
        folder.deviceNotice = RegisterHandleNotices(DeviceNotices(), folder.handle.get());
        const FolderIdentity identity = IdentityOf(folder.handle.get());
        if (folder.identity.Known() && identity.Known() && identity != folder.identity) {
            // Another folder stands where the decoys' was: they are gone,
            // whatever copies it holds. It is the one watched from now on.
            ReportGone(folder);
            testWhole = true;
        }
        if (identity.Known())
            folder.identity = identity;
    }
    if (testWhole)
        Test(WholeFolderTargets(table_, folder));
}

void WatcherLoop::ShareOpened(const OVERLAPPED* overlapped)
{
    const std::unique_ptr<ShareOpening> open = shares_.TakeOpened(overlapped);
    if (!open)
        return;
    UniqueFileHandle handle(open->handle);
    WatchedFolder* folder = table_.Find(open->key);
    if (folder == nullptr || folder->stage != ReadStage::Opening)
        return;  // no longer wanted: the handle closes
    folder->stage = ReadStage::Unopened;
    Opened(*folder, std::move(handle), open->error, open->testWhole);
    Publish();
}

void WatcherLoop::TakeAbandonedOpenings()
{
    for (const std::unique_ptr<ShareOpening>& open : shares_.TakeAbandonedOpenings()) {
        WatchedFolder* folder = table_.Find(open->key);
        if (folder != nullptr && folder->stage == ReadStage::Opening)
            folder->stage = open->testWhole ? ReadStage::Closed : ReadStage::Unopened;
    }
}

void WatcherLoop::Reopen(const std::wstring& key)
{
    WatchedFolder* folder = table_.Renew(key);
    if (folder == nullptr)
        return;  // opened by its helper, or left until its drive stays
    told_.insert(key);
    OpenNow(*folder);
    if (folder->stage == ReadStage::Closed)
        Test(WholeFolderTargets(table_, *folder));  // gone from its text: its files are, too
}

void WatcherLoop::Test(const std::vector<NoticeTarget>& targets)
{
    FilesToTest files = FilesOfTargets(targets);
    std::vector<FilePresence> presence;
    for (const std::wstring& file : files.local)
        presence.push_back(LocalPresence(file));
    Report(files.local, presence);
    if (!files.onShares.empty() && !shares_.StartTest(std::move(files.onShares)))
        NoticesLost();  // the cycle tests them
}

FilePresence WatcherLoop::LocalPresence(const std::wstring& file) const
{
    const FilePresence presence = DecoyPresence(file);
    std::wstring folderText, name;
    if (presence != FilePresence::OutOfReach || !SplitFolderAndName(file, folderText, name))
        return presence;
    const WatchedFolder* folder = table_.Find(Folded(folderText));
    if (folder == nullptr || folder->remote || !folder->Watched())
        return presence;
    const std::wstring volume = VolumePath(folder->handle.get());
    if (volume.empty())
        return presence;
    return DecoyPresence(volume + (volume.back() == L'\\' ? L"" : L"\\") + name);
}

void WatcherLoop::ReportGone(const WatchedFolder& folder)
{
    const FilesToTest files = FilesOfTargets(WholeFolderTargets(table_, folder));
    Report(files.local, std::vector<FilePresence>(files.local.size(), FilePresence::Missing));
}

void WatcherLoop::Report(const std::vector<std::wstring>& files, const std::vector<FilePresence>& presence)
{
    const std::vector<std::wstring> missing = report_.Missing(files, presence);
    if (!missing.empty() && !state_.Stopping() && state_.callbacks.onMissing)
        state_.callbacks.onMissing(missing);
}

void WatcherLoop::ShareTested(const OVERLAPPED* overlapped)
{
    if (const std::unique_ptr<ShareTest> test = shares_.TakeTested(overlapped))
        Report(test->files, test->presence);
}

void WatcherLoop::TakeAbandonedTests()
{
    if (shares_.DropAbandonedTests())
        NoticesLost();
}

DeviceNoticeRecipient WatcherLoop::DeviceNotices() const
{
    std::lock_guard<std::mutex> hold(state_.lock);
    return state_.deviceNotices;
}

void WatcherLoop::TakeDeviceChanges()
{
    std::vector<DeviceChange> changes;
    unsigned told = 0;
    {
        std::lock_guard<std::mutex> hold(state_.lock);
        changes.swap(state_.deviceChanges);
        told = state_.devicesTold;
    }
    try {
        for (const DeviceChange& change : changes) {
            // A drive that stays or came back: its folders opened again,
            // and tested whole; one that cannot be opened yet is tried at
            // the checks.
            for (WatchedFolder* folder : table_.DeviceChanged(change)) {
                FolderTable::Reinstate(*folder);
                OpenNow(*folder);
            }
        }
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
