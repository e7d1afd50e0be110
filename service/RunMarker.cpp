#include "service/RunMarker.h"

#include "rtl/Handle.h"

#include <windows.h>

namespace {

constexpr const wchar_t* kMarkerKey = L"SYSTEM\\CurrentControlSet\\Services\\WardkeepMonitor\\Running";
constexpr const wchar_t* kRestartsValue = L"Restarts";

}  // namespace

unsigned MarkRunBegun()
{
    HKEY opened = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMarkerKey, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &opened, &disposition) != ERROR_SUCCESS)
        return 0;
    const UniqueRegKey marker(opened);
    if (disposition != REG_OPENED_EXISTING_KEY)
        return 0;
    DWORD restarts = 0;
    DWORD size = sizeof(restarts);
    if (RegQueryValueExW(marker.get(), kRestartsValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&restarts), &size) !=
        ERROR_SUCCESS)
        restarts = 0;
    ++restarts;
    RegSetValueExW(marker.get(), kRestartsValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&restarts),
                   sizeof(restarts));
    return restarts;
}

void MarkRunEnded() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kMarkerKey); }
