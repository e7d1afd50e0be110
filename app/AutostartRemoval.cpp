#include "app/AutostartRemoval.h"

#include "app/LogonTask.h"
#include "rtl/Handle.h"

const wchar_t* const kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kAutostartValue = L"Wardkeep Monitor";
const wchar_t* const kRemoveAutostartArgument = L"/remove-autostart";

namespace {

DWORD RemoveRunValue()
{
    HKEY key = nullptr;
    LSTATUS result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    const UniqueRegKey owned(key);
    result = RegDeleteValueW(key, kAutostartValue);
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(result);
}

int ExitCodeOf(HRESULT result)
{
    return HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<int>(result);
}

}  // namespace

int RemoveAutostart(DWORD taskMilliseconds)
{
    const DWORD runValue = RemoveRunValue();
    const HRESULT task = RemoveLogonTaskWithin(taskMilliseconds);
    if (runValue != ERROR_SUCCESS)
        return static_cast<int>(runValue);
    return SUCCEEDED(task) ? 0 : ExitCodeOf(task);
}
