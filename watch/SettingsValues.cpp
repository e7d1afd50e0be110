#include "watch/SettingsValues.h"

#include "watch/SettingsKeyAccess.h"
#include "watch/StoredSlots.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr DWORD kLargestValueBytes = 16 * 1024 * 1024;

}  // namespace

UniqueRegKey OpenSettingsKey(REGSAM access, bool create)
{
    HKEY key = nullptr;
    const LSTATUS opened = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                                                    access | WRITE_DAC, nullptr, &key, nullptr)
                                  : RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, access, &key);
    UniqueRegKey settings(opened == ERROR_SUCCESS ? key : nullptr);
    if (settings && create)
        KeepAdminOnly(settings.get());  // what is written next names decoys
    return settings;
}

bool ReadStrings(HKEY key, const wchar_t* name, std::vector<std::wstring>& strings)
{
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_MULTI_SZ ||
        bytes > kLargestValueBytes)
        return false;
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');  // terminated whatever was stored
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return false;
    const size_t end = bytes / sizeof(wchar_t);
    for (size_t start = 0; start < end && data[start] != L'\0';) {
        const size_t length = std::wcslen(&data[start]);
        strings.emplace_back(&data[start], length);
        start += length + 1;
    }
    return true;
}

LSTATUS WriteStrings(HKEY key, const wchar_t* name, const std::vector<std::wstring>& strings)
{
    std::wstring data;
    for (const std::wstring& text : strings)
        if (!text.empty())
            data += text + L'\0';
    data += L'\0';
    return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}
