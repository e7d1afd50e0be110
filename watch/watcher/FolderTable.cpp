#include "watch/watcher/FolderTable.h"

#include "watch/watcher/FolderProbe.h"

#include <algorithm>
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

// A folder of the same text and names as `folder`, in a new place with a
// buffer of its own.
std::unique_ptr<WatchedFolder> TakeOver(WatchedFolder& folder, ReadStage stage)
{
    auto fresh = std::make_unique<WatchedFolder>();
    fresh->key = folder.key;
    fresh->text = folder.text;
    fresh->remote = folder.remote;
    fresh->identity = folder.identity;
    fresh->names = std::move(folder.names);
    fresh->stage = stage;
    return fresh;
}

}  // namespace

std::vector<WatchedFolder*> FolderTable::Apply(FolderPlan plan)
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
    std::stable_partition(added.begin(), added.end(), [](const WatchedFolder* folder) { return !folder->remote; });
    return added;
}

WatchedFolder* FolderTable::Find(const std::wstring& key)
{
    const auto found = folders_.find(key);
    return found == folders_.end() ? nullptr : found->second.get();
}

const WatchedFolder* FolderTable::Find(const std::wstring& key) const
{
    const auto found = folders_.find(key);
    return found == folders_.end() ? nullptr : found->second.get();
}

WatchedFolder* FolderTable::Owner(ULONG_PTR key, const OVERLAPPED* overlapped) const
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

void FolderTable::Retire(const WatchedFolder& folder)
{
    std::erase_if(releasing_, [&](const auto& held) { return held.get() == &folder; });
}

WatchedFolder* FolderTable::Renew(const std::wstring& key)
{
    const auto found = folders_.find(key);
    if (found == folders_.end() || found->second->stage == ReadStage::Opening ||
        found->second->stage == ReadStage::Withdrawn)
        return nullptr;
    std::unique_ptr<WatchedFolder> fresh = TakeOver(*found->second, ReadStage::Closed);
    Release(std::move(found->second));
    found->second = std::move(fresh);
    return found->second.get();
}

std::vector<WatchedFolder*> FolderTable::DeviceChanged(const DeviceChange& change)
{
    switch (change.kind) {
    case DeviceChange::Kind::QueryRemove:
    case DeviceChange::Kind::Removed:
        if (const WatchedFolder* folder = FolderOfNotice(change))
            Withdraw(DriveOfText(folder->text), DeviceOfFinalPath(folder->finalPath));
        for (const std::wstring& drive : Drives(change.drives))
            Withdraw(drive, std::wstring());
        return {};
    case DeviceChange::Kind::QueryRemoveFailed:
        if (const WatchedFolder* folder = WithdrawnOfNotice(change))
            return WithdrawnFrom(folder->volume);
        return {};
    case DeviceChange::Kind::Arrival: {
        std::vector<WatchedFolder*> reinstated;
        for (const std::wstring& drive : Drives(change.drives))
            for (WatchedFolder* folder : WithdrawnFrom(drive))
                reinstated.push_back(folder);
        return reinstated;
    }
    }
    return {};
}

void FolderTable::LeaveReleasingToProcess()
{
    for (auto& folder : releasing_)
        folder.release();
    releasing_.clear();
}

void FolderTable::Release(std::unique_ptr<WatchedFolder> folder, bool closeNow)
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

const WatchedFolder* FolderTable::FolderOfNotice(const DeviceChange& change) const
{
    for (const auto& [key, folder] : folders_)
        if (folder->Watched() && (folder->handle.get() == change.handle ||
                                  (change.notification && folder->deviceNotice.get() == change.notification)))
            return folder.get();
    return nullptr;
}

const WatchedFolder* FolderTable::WithdrawnOfNotice(const DeviceChange& change) const
{
    for (const auto& [key, folder] : folders_)
        if (folder->stage == ReadStage::Withdrawn &&
            (folder->withdrawnHandle == change.handle ||
             (change.notification && folder->deviceNotice.get() == change.notification)))
            return folder.get();
    return nullptr;
}

void FolderTable::Withdraw(const std::wstring& drive, const std::wstring& device)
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
        // A read still with the system comes back to the folder's old self,
        // as when it is opened again.
        std::unique_ptr<WatchedFolder> withdrawn = TakeOver(*folder, ReadStage::Withdrawn);
        withdrawn->withdrawnHandle = folder->handle.get();
        withdrawn->deviceNotice = std::move(folder->deviceNotice);
        withdrawn->volume = volume;
        Release(std::move(folder), true);
        folder = std::move(withdrawn);
    }
}

std::vector<WatchedFolder*> FolderTable::WithdrawnFrom(const std::wstring& volume)
{
    std::vector<WatchedFolder*> withdrawn;
    for (auto& [key, folder] : folders_)
        if (folder->stage == ReadStage::Withdrawn && folder->volume == volume)
            withdrawn.push_back(folder.get());
    return withdrawn;
}

void FolderTable::Reinstate(WatchedFolder& folder)
{
    folder.deviceNotice.reset();
    folder.withdrawnHandle = nullptr;
    folder.volume.clear();
    folder.stage = ReadStage::Closed;
}
