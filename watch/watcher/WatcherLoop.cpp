// The watcher's loop: its thread's packets, the hand-over from the window's
// thread, the folders' completions, the checks on the cycle's rhythm and
// the drain at the end.
#include "watch/watcher/WatcherLoop.h"

#include "watch/CheckInterval.h"
#include "watch/watcher/FolderProbe.h"
#include "watch/watcher/NoticeDecoding.h"

#include <algorithm>
#include <cstddef>
#include <utility>

static_assert(notice::kNotifyEnumDir == ERROR_NOTIFY_ENUM_DIR && notice::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(notice::kNameOffset == offsetof(FILE_NOTIFY_INFORMATION, FileName));

namespace {

// At the end: how long the thread waits for the system to let go of the
// folders' buffers.
constexpr DWORD kDrainMilliseconds = 500;

// Its text names no folder now, or its handle is no longer where it was
// when opened.
bool Moved(const WatchedFolder& folder)
{
    return !FolderExists(folder.text) ||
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
    : shared_(std::move(shared)), state_(*shared_)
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
    } else if (key == kOpenedKey) {
        ShareOpened(overlapped);
    } else if (key == kTestedKey) {
        ShareTested(overlapped);
    } else if (WatchedFolder* folder = Owner(key, overlapped)) {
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

void WatcherLoop::Apply(FolderPlan plan)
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

WatchedFolder* WatcherLoop::Owner(ULONG_PTR key, const OVERLAPPED* overlapped) const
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

void WatcherLoop::Completed(WatchedFolder& folder, DWORD bytes, DWORD error)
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

void WatcherLoop::Check()
{
    TakeAbandonedTests();
    TakeAbandonedOpenings();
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

void WatcherLoop::Drain()
{
    const Deadline end = Deadline::After(kDrainMilliseconds);
    while (!releasing_.empty()) {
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
        if (key == kOpenedKey)
            ShareOpened(overlapped);  // nothing is planned any more: its handle closes
        else if (key == kTestedKey)
            testing_.erase(overlapped);
        else if (WatchedFolder* folder = Owner(key, overlapped))
            Completed(*folder, bytes, ERROR_OPERATION_ABORTED);
    }
    for (auto& folder : releasing_)
        folder.release();
    TakeAbandonedTests();
    TakeAbandonedOpenings();
    for (auto& [overlapped, open] : opening_)
        open.release();
    for (auto& [overlapped, test] : testing_)
        test.release();
}
