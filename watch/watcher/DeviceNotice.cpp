#include "watch/watcher/DeviceNotice.h"

#include <dbt.h>

DeviceNoticeRecipient NoticesToWindow(HWND window)
{
    return {window, DEVICE_NOTIFY_WINDOW_HANDLE};
}

DeviceNoticeRecipient NoticesToService(SERVICE_STATUS_HANDLE status)
{
    return {reinterpret_cast<HANDLE>(status), DEVICE_NOTIFY_SERVICE_HANDLE};
}

UniqueDeviceNotification RegisterHandleNotices(const DeviceNoticeRecipient& to, HANDLE handle)
{
    if (to.recipient == nullptr)
        return UniqueDeviceNotification();
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof(filter);
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = handle;
    return UniqueDeviceNotification(RegisterDeviceNotificationW(to.recipient, &filter, to.kind));
}

std::optional<DeviceChange> ReadDeviceChange(WPARAM event, LPARAM data)
{
    DeviceChange change{};
    switch (event) {
    case DBT_DEVICEQUERYREMOVE:
        change.kind = DeviceChange::Kind::QueryRemove;
        break;
    case DBT_DEVICEQUERYREMOVEFAILED:
        change.kind = DeviceChange::Kind::QueryRemoveFailed;
        break;
    case DBT_DEVICEREMOVEPENDING:
    case DBT_DEVICEREMOVECOMPLETE:
        change.kind = DeviceChange::Kind::Removed;
        break;
    case DBT_DEVICEARRIVAL:
        change.kind = DeviceChange::Kind::Arrival;
        break;
    default:
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || header->dbch_size < sizeof(DEV_BROADCAST_HDR))
        return std::nullopt;
    if (header->dbch_devicetype == DBT_DEVTYP_HANDLE && change.kind != DeviceChange::Kind::Arrival &&
        header->dbch_size >= offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid)) {
        const auto* notice = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(data);
        change.handle = notice->dbch_handle;
        change.notification = notice->dbch_hdevnotify;
        return change;
    }
    if (header->dbch_devicetype == DBT_DEVTYP_VOLUME && change.kind != DeviceChange::Kind::QueryRemoveFailed &&
        header->dbch_size >= sizeof(DEV_BROADCAST_VOLUME)) {
        change.drives = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(data)->dbcv_unitmask;
        return change;
    }
    return std::nullopt;
}

std::wstring DeviceOfFinalPath(const std::wstring& finalPath)
{
    if (!finalPath.starts_with(L"\\Device\\"))
        return {};
    const size_t end = finalPath.find(L'\\', 8);
    if (end == 8)
        return {};
    return end == std::wstring::npos ? finalPath : finalPath.substr(0, end);
}
