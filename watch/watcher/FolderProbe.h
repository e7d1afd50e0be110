// What the watcher asks of a folder by its text or its handle: whether it
// is on a share, where its handle's folder is now, and a handle to read
// its notices from.
#pragma once

#include "rtl/Handle.h"

#include <string>

// The drive a folder's text lies on, "E:", or nothing for a share or a
// text with no drive letter. "\\?\E:\..." is a local path in its long form.
std::wstring DriveOfText(const std::wstring& text);

// A folder on a share (a UNC path or a network drive), whose opening may
// wait for the server.
bool IsRemote(const std::wstring& text);

// Where the handle's folder is now, as the system names it, or nothing
// where it cannot tell. Windows follows the folder when it, or a folder
// above it, is renamed or moved. The system's own device name, not a
// drive letter: under Wine the letter comes from the mount manager, a
// service process that the alarm's freeze stops.
std::wstring FinalPath(HANDLE handle);

// Where the handle's folder is now, on its volume by the volume's name
// ("\\?\Volume{...}\decoys"), which answers while the drive letter it was
// opened by is taken away; nothing where the system cannot tell.
std::wstring VolumePath(HANDLE handle);

// What tells one folder from another on a volume: its volume's serial
// number and its file index. A folder renamed or moved keeps it; another
// folder put in its place (a junction followed to copies, a folder of
// copies renamed in) has another.
struct FolderIdentity {
    DWORD volume = 0;
    ULONGLONG file = 0;
    bool Known() const { return volume != 0 || file != 0; }
    bool operator==(const FolderIdentity&) const = default;
};
// The identity of the folder a handle is open on; unknown where the
// system cannot tell.
FolderIdentity IdentityOf(HANDLE handle);

// A handle for overlapped reads of the folder's notices, which lets others
// rename and delete what is in it.
UniqueFileHandle OpenFolderHandle(const std::wstring& text);
