#include "watch/SettingsKeyAccess.h"

#include "rtl/Handle.h"
#include "watch/StoredSlots.h"

#include <sddl.h>

const wchar_t* const kSettingsKeyRights = L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";

bool KeepAdminOnly(HKEY key)
{
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSettingsKeyRights, SDDL_REVISION_1, &made, nullptr))
        return false;
    const UniqueLocalMemory descriptor(made);
    const LSTATUS set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          descriptor.get());
    SetLastError(static_cast<DWORD>(set));
    return set == ERROR_SUCCESS;
}

bool KeepSettingsKeyAdminOnly()
{
    HKEY opened = nullptr;
    const LSTATUS made = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, WRITE_DAC, nullptr, &opened,
                                         nullptr);
    if (made != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(made));
        return false;
    }
    const UniqueRegKey key(opened);
    return KeepAdminOnly(key.get());
}
