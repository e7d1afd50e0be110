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
    Look(kernel, "SetDefaultDllDirectories", api.SetDefaultDllDirectories);
    Look(user, "GetDpiForWindow", api.GetDpiForWindow);
    Look(user, "ChangeWindowMessageFilterEx", api.ChangeWindowMessageFilterEx);
    Look(user, "ChangeWindowMessageFilter", api.ChangeWindowMessageFilter);
    return api;
}

}  // namespace

const NewerApi& Newer()
{
    static const NewerApi api = LookUp();
    return api;
}
