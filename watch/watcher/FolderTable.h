// The watcher's table of folders and their life: which folders are planned,
// each one's stage, and those let go whose read the system still holds.
// It opens nothing and tests nothing: each change that leaves a folder to
// be opened returns it, and the loop opens it. Only the watcher's thread
// touches it.
#pragma once

#include "watch/watcher/DeviceNotice.h"
#include "watch/watcher/WatchPlan.h"
#include "watch/watcher/WatchedFolder.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class FolderTable {
public:
    FolderTable() = default;
    FolderTable(const FolderTable&) = delete;
    FolderTable& operator=(const FolderTable&) = delete;

    // Keeps the folders that stay, so that no notice is lost while
    // re-arming, lets go of those that went and adds those that came,
    // unopened. Returns the added ones, local folders first, so that no
    // local folder waits for a server.
    std::vector<WatchedFolder*> Apply(FolderPlan plan);

    // The planned folder of that folded text, or none.
    WatchedFolder* Find(const std::wstring& key);
    const WatchedFolder* Find(const std::wstring& key) const;
    const std::map<std::wstring, std::unique_ptr<WatchedFolder>>& Folders() const { return folders_; }

    // The packet's key and overlapped structure are those of a folder of
    // the table, planned or let go; nothing else is trusted.
    WatchedFolder* Owner(ULONG_PTR key, const OVERLAPPED* overlapped) const;

    // A let-go folder's read came back: the folder goes now.
    void Retire(const WatchedFolder& folder);

    // Lets go of the folder's handle and puts a new folder with its own
    // buffer in its place, Closed and so tested whole once open, while the
    // old read comes back. None where the folder is not planned, or is being
    // opened by its helper, or withdrawn until its drive stays.
    WatchedFolder* Renew(const std::wstring& key);

    // The drive changes: a drive to be removed, or removed, withdraws its
    // folders now (their handles closed, their files out of reach). One
    // that stays or came back returns its withdrawn folders, which the loop
    // reinstates and opens one by one.
    std::vector<WatchedFolder*> DeviceChanged(const DeviceChange& change);
    // A withdrawn folder whose drive stays: Closed, to be opened and
    // tested whole.
    static void Reinstate(WatchedFolder& folder);

    // At the end: the let-go folders whose reads are still with the system.
    bool Releasing() const { return !releasing_.empty(); }
    // Their buffers are left to the process, as the system may still write
    // to them.
    void LeaveReleasingToProcess();

private:
    void Release(std::unique_ptr<WatchedFolder> folder, bool closeNow = false);
    // The folder watched through the handle a notice names, or withdrawn
    // from it.
    const WatchedFolder* FolderOfNotice(const DeviceChange& change) const;
    const WatchedFolder* WithdrawnOfNotice(const DeviceChange& change) const;
    // Every local folder on the drive (by its letter) or the device (by its
    // handle's final path).
    void Withdraw(const std::wstring& drive, const std::wstring& device);
    std::vector<WatchedFolder*> WithdrawnFrom(const std::wstring& volume);

    std::map<std::wstring, std::unique_ptr<WatchedFolder>> folders_;  // by folded text
    std::vector<std::unique_ptr<WatchedFolder>> releasing_;
};
