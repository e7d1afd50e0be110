#include "rtl/NewerApi.h"

namespace {

template <class Function>
void Look(HMODULE module, const char* name, Function& function)
{
    function = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

NewerApi LookUp()
{
    NewerApi api;
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    Look(kernel, "SetDefaultDllDirectories", api.SetDefaultDllDirectories);
    Look(user, "GetDpiForWindow", api.GetDpiForWindow);
    Look(user, "ChangeWindowMessageFilterEx", api.ChangeWindowMessageFilterEx);
    Look(user, "ChangeWindowMessageFilter", api.ChangeWindowMessageFilter);
    Look(kernel, "IsProcessCritical", api.IsProcessCritical);
    Look(kernel, "SetProcessInformation", api.SetProcessInformation);
    Look(ntdll, "NtQuerySystemInformation", api.NtQuerySystemInformation);
    Look(ntdll, "NtSuspendProcess", api.NtSuspendProcess);
    Look(ntdll, "NtQueryInformationProcess", api.NtQueryInformationProcess);
    Look(ntdll, "RtlGetLastNtStatus", api.RtlGetLastNtStatus);
    return api;
}

}  // namespace

const NewerApi& Newer()
{
    static const NewerApi api = LookUp();
    return api;
}
