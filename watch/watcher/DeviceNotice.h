// What Windows says of a drive that holds watched folders (WM_DEVICECHANGE):
// that it is about to be removed, that the removal failed or happened, or
// that a drive came back. So that a drive can be ejected, the watcher closes
// its handles on it when asked, and opens them again once the drive stays
// or comes back. Windows asks the holders of handles: each folder handle is
// registered for its notices (DBT_DEVTYP_HANDLE); a drive's return is told
// to every window by its letter (DBT_DEVTYP_VOLUME).
#pragma once

#include "rtl/Handle.h"

#include <optional>
#include <string>

struct DeviceNotificationTraits {
    using pointer = HDEVNOTIFY;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer h) noexcept { ::UnregisterDeviceNotification(h); }
};
using UniqueDeviceNotification = UniqueHandle<DeviceNotificationTraits>;

// Who Windows tells of a handle's device: the program's window (as
// WM_DEVICECHANGE), or a service by its status handle (as its control
// handler's SERVICE_CONTROL_DEVICEEVENT). None: nobody is told.
struct DeviceNoticeRecipient {
    HANDLE recipient = nullptr;
    DWORD kind = DEVICE_NOTIFY_WINDOW_HANDLE;
};
DeviceNoticeRecipient NoticesToWindow(HWND window);
DeviceNoticeRecipient NoticesToService(SERVICE_STATUS_HANDLE status);

// Asks that the recipient be told when the device under `handle` is to be
// removed. None where there is no recipient or the system refuses.
UniqueDeviceNotification RegisterHandleNotices(const DeviceNoticeRecipient& to, HANDLE handle);

struct DeviceChange {
    enum class Kind {
        QueryRemove,        // Windows asks to remove it: close the handles now
        QueryRemoveFailed,  // it stays: open them again
        Removed,            // it went, asked or not
        Arrival,            // a drive came (back)
    };
    Kind kind;
    // A handle's notice: the handle registered, and its registration.
    HANDLE handle = nullptr;
    HDEVNOTIFY notification = nullptr;
    // A volume's notice: its drive letters, bit 0 for A:.
    DWORD drives = 0;
};

// The change that a WM_DEVICECHANGE's wParam and lParam tell, where it is
// one the watcher acts on: of a handle or of a volume, checked for its size.
std::optional<DeviceChange> ReadDeviceChange(WPARAM event, LPARAM data);

// The device part of a final path in the system's own naming,
// "\Device\HarddiskVolume3" of "\Device\HarddiskVolume3\decoys", or nothing.
std::wstring DeviceOfFinalPath(const std::wstring& finalPath);
