// WM_DEVICECHANGE as Windows fills it in, read without a window: which
// events and which kinds of notice the watcher acts on, and notices whose
// size is short of their kind's.
#include "watch/watcher/DeviceNotice.h"
#include "watch/watcher/FolderProbe.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <optional>

namespace {

using Kind = DeviceChange::Kind;
HANDLE const kHandle = reinterpret_cast<HANDLE>(0x1234);
HDEVNOTIFY const kNotification = reinterpret_cast<HDEVNOTIFY>(0x5678);

}  // namespace

TEST(DeviceNotice, ReadsTheChangesOfHandlesAndVolumes)
{
    DEV_BROADCAST_HANDLE handle{};
    handle.dbch_size = sizeof(handle);
    handle.dbch_devicetype = DBT_DEVTYP_HANDLE;
    handle.dbch_handle = kHandle;
    handle.dbch_hdevnotify = kNotification;
    DEV_BROADCAST_HANDLE shortHandle = handle;
    shortHandle.dbch_size = sizeof(DEV_BROADCAST_HDR);
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << 4;  // E:
    DEV_BROADCAST_VOLUME shortVolume = volume;
    shortVolume.dbcv_size = sizeof(DEV_BROADCAST_HDR);
    DEV_BROADCAST_HDR port{};
    port.dbch_size = sizeof(port);
    port.dbch_devicetype = DBT_DEVTYP_PORT;

    struct Case {
        const char* name;
        WPARAM event;
        const void* data;
        std::optional<Kind> kind;
        HANDLE handle;
        DWORD drives;
    } const cases[] = {
        {"QueryRemoveOfAHandle", DBT_DEVICEQUERYREMOVE, &handle, Kind::QueryRemove, kHandle, 0},
        {"QueryRemoveFailedOfAHandle", DBT_DEVICEQUERYREMOVEFAILED, &handle, Kind::QueryRemoveFailed, kHandle, 0},
        {"RemovePendingOfAHandle", DBT_DEVICEREMOVEPENDING, &handle, Kind::Removed, kHandle, 0},
        {"RemoveCompleteOfAHandle", DBT_DEVICEREMOVECOMPLETE, &handle, Kind::Removed, kHandle, 0},
        {"RemoveCompleteOfAVolume", DBT_DEVICEREMOVECOMPLETE, &volume, Kind::Removed, nullptr, 1u << 4},
        {"ArrivalOfAVolume", DBT_DEVICEARRIVAL, &volume, Kind::Arrival, nullptr, 1u << 4},
        {"AHandleNoticeShortOfItsSize", DBT_DEVICEQUERYREMOVE, &shortHandle, std::nullopt, nullptr, 0},
        {"AVolumeNoticeShortOfItsSize", DBT_DEVICEARRIVAL, &shortVolume, std::nullopt, nullptr, 0},
        {"APort", DBT_DEVICEARRIVAL, &port, std::nullopt, nullptr, 0},
        {"NoNotice", DBT_DEVICEQUERYREMOVE, nullptr, std::nullopt, nullptr, 0},
        {"AnotherEvent", DBT_DEVNODES_CHANGED, &volume, std::nullopt, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DeviceChange> change = ReadDeviceChange(c.event, reinterpret_cast<LPARAM>(c.data));
        ASSERT_EQ(change.has_value(), c.kind.has_value());
        if (!change)
            continue;
        EXPECT_EQ(change->kind, *c.kind);
        EXPECT_EQ(change->handle, c.handle);
        EXPECT_EQ(change->notification, c.handle ? kNotification : nullptr);
        EXPECT_EQ(change->drives, c.drives);
    }
}

TEST(DeviceNotice, TheDriveOfATextAndTheDeviceOfAFinalPath)
{
    EXPECT_EQ(DriveOfText(L"e:\\decoys"), L"E:");
    EXPECT_EQ(DriveOfText(L"\\\\?\\E:\\decoys"), L"E:");
    EXPECT_EQ(DriveOfText(L"\\\\server\\share\\decoys"), L"");
    EXPECT_EQ(DriveOfText(L"decoys"), L"");
    EXPECT_EQ(DeviceOfFinalPath(L"\\Device\\HarddiskVolume3\\decoys"), L"\\Device\\HarddiskVolume3");
    EXPECT_EQ(DeviceOfFinalPath(L"\\Device\\HarddiskVolume3"), L"\\Device\\HarddiskVolume3");
    EXPECT_EQ(DeviceOfFinalPath(L"C:\\decoys"), L"");
    EXPECT_EQ(DeviceOfFinalPath(L""), L"");
}
