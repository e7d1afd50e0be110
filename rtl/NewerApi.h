// Functions newer than Vista, and those of ntdll that no import library
// offers, looked up at run time. Each is null where the running system
// lacks it; callers skip the step then.
#pragma once

#include <windows.h>

struct NewerApi {
    BOOL(WINAPI* SetDefaultDllDirectories)(DWORD flags) = nullptr;
    UINT(WINAPI* GetDpiForWindow)(HWND window) = nullptr;
    BOOL(WINAPI* ChangeWindowMessageFilterEx)(HWND window, UINT message, DWORD action, void* status) = nullptr;
    BOOL(WINAPI* ChangeWindowMessageFilter)(UINT message, DWORD flag) = nullptr;  // Vista's own form
    BOOL(WINAPI* IsProcessCritical)(HANDLE process, BOOL* critical) = nullptr;    // Windows 8.1
    BOOL(WINAPI* SetProcessInformation)(HANDLE process, int infoClass, void* info, DWORD size) = nullptr;  // 8
    // ntdll: the list of processes, all threads of a process stopped in one
    // call, and the query that tells a critical process where
    // IsProcessCritical is missing.
    LONG(WINAPI* NtQuerySystemInformation)(int infoClass, void* info, ULONG size, ULONG* returned) = nullptr;
    LONG(WINAPI* NtSuspendProcess)(HANDLE process) = nullptr;
    LONG(WINAPI* NtQueryInformationProcess)(HANDLE process, int infoClass, void* info, ULONG size,
                                            ULONG* returned) = nullptr;
    // The status beneath the thread's last error.
    LONG(WINAPI* RtlGetLastNtStatus)() = nullptr;
};

const NewerApi& Newer();
