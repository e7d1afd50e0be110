#include "service/SafeBoot.h"

#include "rtl/Handle.h"

const wchar_t* const kSafeBootKeys[2] = {
    L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal",
    L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network",
};

DWORD RegisterSafeBoot(const std::wstring& name)
{
    static const wchar_t kKind[] = L"Service";
    for (const wchar_t* safeBoot : kSafeBootKeys) {
        const std::wstring path = std::wstring(safeBoot) + L"\\" + name;
        HKEY opened = nullptr;
        LSTATUS result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                         &opened, nullptr);
        if (result != ERROR_SUCCESS)
            return static_cast<DWORD>(result);
        const UniqueRegKey key(opened);
        result = RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kKind), sizeof(kKind));
        if (result != ERROR_SUCCESS)
            return static_cast<DWORD>(result);
    }
    return ERROR_SUCCESS;
}

DWORD RemoveSafeBoot(const std::wstring& name)
{
    DWORD first = ERROR_SUCCESS;
    for (const wchar_t* safeBoot : kSafeBootKeys) {
        const LSTATUS result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(safeBoot) + L"\\" + name).c_str());
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND && first == ERROR_SUCCESS)
            first = static_cast<DWORD>(result);
    }
    return first;
}
