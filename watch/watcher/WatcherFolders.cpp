// The watcher's folders opened and let go: a local folder here, a share's
// on a helper thread; one whose handle no longer stands for its text is let
// go and opened anew.
#include "watch/watcher/WatcherLoop.h"

#include "watch/watcher/FolderProbe.h"

#include <utility>

void WatcherLoop::OpenNow(WatchedFolder& folder)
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
    if (!folder.remote)
        folder.deviceNotice = RegisterHandleNotices(DeviceWindow(), folder.handle.get());
    if (testWhole)
        Test(WholeFolder(folder));
}

void WatcherLoop::StartOpening(WatchedFolder& folder, bool testWhole)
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

void WatcherLoop::ShareOpened(const OVERLAPPED* overlapped)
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

void WatcherLoop::TakeAbandonedOpenings()
{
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

void WatcherLoop::Release(std::unique_ptr<WatchedFolder> folder, bool closeNow)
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

void WatcherLoop::Reopen(const std::wstring& key)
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
