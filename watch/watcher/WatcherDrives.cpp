// The watcher and removable drives: a drive that Windows asks to remove
// has its folders closed so that it can be ejected, and their files are
// out of reach; a removal that failed, or the drive's return, opens them
// again and tests them whole.
#include "watch/watcher/WatcherLoop.h"

#include "watch/watcher/FolderProbe.h"

#include <utility>

namespace {

// The drives ("E:") of a volume notice's mask, bit 0 for A:.
std::vector<std::wstring> Drives(DWORD mask)
{
    std::vector<std::wstring> drives;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
        if (mask & (1u << (letter - L'A')))
            drives.push_back(std::wstring{letter, L':'});
    return drives;
}

}  // namespace

HWND WatcherLoop::DeviceWindow() const
{
    std::lock_guard<std::mutex> hold(state_.lock);
    return state_.deviceWindow;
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

void WatcherLoop::DeviceChanged(const DeviceChange& change)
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

const WatchedFolder* WatcherLoop::FolderOfNotice(const DeviceChange& change) const
{
    for (const auto& [key, folder] : folders_)
        if (folder->Watched() && (folder->handle.get() == change.handle ||
                                  (change.notification && folder->deviceNotice.get() == change.notification)))
            return folder.get();
    return nullptr;
}

const WatchedFolder* WatcherLoop::WithdrawnOfNotice(const DeviceChange& change) const
{
    for (const auto& [key, folder] : folders_)
        if (folder->stage == ReadStage::Withdrawn &&
            (folder->withdrawnHandle == change.handle ||
             (change.notification && folder->deviceNotice.get() == change.notification)))
            return folder.get();
    return nullptr;
}

void WatcherLoop::Withdraw(const std::wstring& drive, const std::wstring& device)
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

void WatcherLoop::Reinstate(const std::wstring& volume)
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
