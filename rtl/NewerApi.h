// Functions newer than Vista, looked up at run time. Each is null where the
// running system lacks it; callers skip the step then.
#pragma once

#include <windows.h>

struct NewerApi {
    BOOL(WINAPI* SetDefaultDllDirectories)(DWORD flags) = nullptr;
    UINT(WINAPI* GetDpiForWindow)(HWND window) = nullptr;
    BOOL(WINAPI* ChangeWindowMessageFilterEx)(HWND window, UINT message, DWORD action, void* status) = nullptr;
    BOOL(WINAPI* ChangeWindowMessageFilter)(UINT message, DWORD flag) = nullptr;  // Vista's own form
};

const NewerApi& Newer();
