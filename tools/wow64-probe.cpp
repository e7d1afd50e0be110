// Tells whether it runs as 64-bit Windows runs a 32-bit program (WOW64):
// IsWow64Process says so, and system32\cmd.exe started from here is the
// one Windows puts there for 32-bit programs, syswow64\cmd.exe. Prints what
// it saw; exits 0 only when both hold. Built by tools/wow64-run.sh.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain()
{
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) {
        std::printf("IsWow64Process failed: %lu\n", GetLastError());
        return 2;
    }
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        std::printf("GetSystemDirectoryW failed: %lu\n", GetLastError());
        return 2;
    }
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /c exit";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &child)) {
        std::printf("cannot start %ls: %lu\n", cmd.c_str(), GetLastError());
        return 2;
    }
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const BOOL named = QueryFullProcessImageNameW(child.hProcess, 0, image, &size);
    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::wstring lower(image);
    _wcslwr(lower.data());
    const bool redirected = named && lower.find(L"\\syswow64\\cmd.exe") != std::wstring::npos;
    std::printf("IsWow64Process %s; %ls started as %ls\n", wow64 ? "TRUE" : "FALSE", cmd.c_str(),
                named ? image : L"(no image name)");
    return wow64 && redirected ? 0 : 1;
}
