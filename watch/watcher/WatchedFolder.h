// One watched folder and its read of change notices. Its address is the
// key of its completion packets, and it never moves while a read is with
// the system, which owns the buffer and the overlapped structure until the
// read comes back.
#pragma once

#include "rtl/Handle.h"
#include "watch/watcher/DeviceNotice.h"
#include "watch/watcher/FolderProbe.h"
#include "watch/watcher/WatchPlan.h"

#include <string>
#include <vector>

// Where a folder's read stands.
enum class ReadStage {
    Unopened,   // planned, not tried yet: opened without a test of its files
    Opening,    // a helper thread opens it (a share)
    Open,       // its handle is held and no read is with the system (between two reads)
    Reading,    // a read is with the system
    Closed,     // no handle: it was watched or tried before, and is opened again at a check and tested whole
    Withdrawn,  // its drive is being removed, or was: no handle, its files out of reach until the drive stays
    Released,   // no longer watched: waits for its cancelled read to come back
};

struct WatchedFolder {
    std::wstring key;  // its folded text
    std::wstring text;
    NamedTargets names;
    bool remote = false;
    ReadStage stage = ReadStage::Unopened;
    UniqueFileHandle handle;  // held while Open and Reading, and maybe while Released
    std::wstring finalPath;   // where the handle was when opened; empty: not known
    // A local folder's identity from its first open, kept by the folders
    // that take its place in the table (FolderProbe.h).
    FolderIdentity identity;
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer;  // notices are DWORD-aligned
    // Windows asks through it before the handle's drive is removed; it
    // stays while Withdrawn, so that a failed removal is told too.
    UniqueDeviceNotification deviceNotice;
    // While Withdrawn: the handle it had, and the drive ("E:") or device
    // whose removal withdrew it.
    HANDLE withdrawnHandle = nullptr;
    std::wstring volume;

    // A handle is held and notices are heard.
    bool Watched() const { return stage == ReadStage::Open || stage == ReadStage::Reading; }
};

// Renames and deletions of files and folders; content changes do not
// matter to a tripwire that only asks whether a name still exists.
constexpr DWORD kNoticeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

// A read of a folder on a share fails with a buffer larger than 64 KiB.
// ReadDirectoryChangesW function (winbase.h), Microsoft Learn: it "fails with
// ERROR_INVALID_PARAMETER when the buffer length is greater than 64 KB and
// the application is monitoring a directory over the network".
constexpr DWORD kShareNoticeBufferBytes = 64 * 1024;

// The size of a folder's buffer of notices: the size asked for, at most
// what a share takes where the folder is on one.
DWORD NoticeBufferBytes(DWORD asked, bool remote);

// Asks the system for the next notices of an open folder: Reading, or
// false and Open still (the error in GetLastError).
bool StartRead(WatchedFolder& folder);

// Lets go of the folder's handle: Closed, tested whole once opened again.
void CloseFolder(WatchedFolder& folder);

// A folder no longer watched. True if its read is still with the system:
// it comes back once more, cancelled or completed just before, and only
// then may the folder go. Should the system not cancel it, or `closeNow`
// ask it (a drive to be removed), closing the handle ends the read.
bool ReleaseFolder(WatchedFolder& folder, bool closeNow = false);
