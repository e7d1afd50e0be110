// What the service's end-to-end script asks of Windows from outside, one
// command a run, before any alarm (after one, every new process is frozen):
//   register-service EXE     registers EXE as the service by the program's
//                            own registration, which the program makes only
//                            where the location check passes (Wine's never do)
//   service-pid              prints the process id of the running service
//   end-service              ends the service's process, as taskkill /f does
//   window                   succeeds once the running program's main window
//                            is there
//   click CAPTION            presses the button of that caption in it
//   window-pid               prints the process id of that window's program
//   end-window               ends that program, as taskkill /f does
//   alive PID                succeeds while that process runs
//   usage PID                prints the process's CPU time (user and kernel,
//                            ms), working set and committed bytes
// The exit code is 0 on success.
#include "service/ServiceRegistration.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr const wchar_t* kServiceName = L"WardkeepMonitor";
constexpr const wchar_t* kMainCaption = L"Wardkeep Monitor - Gloamridge";

DWORD ServiceProcessId()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return 0;
    DWORD id = 0;
    if (const SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                                 &needed) &&
            status.dwCurrentState != SERVICE_STOPPED)
            id = status.dwProcessId;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return id;
}

struct Search {
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK FindButton(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t text[256] = {}, kind[64] = {};
    GetWindowTextW(window, text, 256);
    GetClassNameW(window, kind, 64);
    if (lstrcmpiW(kind, L"Button") == 0 && lstrcmpW(text, search->caption) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    const std::wstring command = argv[1];
    if (command == L"register-service" && argc == 3)
        return RegisterService(kServiceName, argv[2]) == ERROR_SUCCESS ? 0 : 1;
    if (command == L"service-pid") {
        const DWORD id = ServiceProcessId();
        if (id == 0)
            return 1;
        std::printf("%lu\n", static_cast<unsigned long>(id));
        return 0;
    }
    if (command == L"end-service" || command == L"end-window") {
        DWORD id = 0;
        if (command == L"end-service")
            id = ServiceProcessId();
        else if (const HWND main = FindWindowW(nullptr, kMainCaption))
            GetWindowThreadProcessId(main, &id);
        const HANDLE process = id ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id) : nullptr;
        if (!process)
            return 1;
        const bool ended = TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
        CloseHandle(process);
        return ended ? 0 : 1;
    }
    if (command == L"window")
        return FindWindowW(nullptr, kMainCaption) ? 0 : 1;
    if (command == L"window-pid") {
        DWORD id = 0;
        if (const HWND main = FindWindowW(nullptr, kMainCaption))
            GetWindowThreadProcessId(main, &id);
        if (id == 0)
            return 1;
        std::printf("%lu\n", static_cast<unsigned long>(id));
        return 0;
    }
    if (command == L"alive" && argc == 3) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, wcstoul(argv[2], nullptr, 10));
        DWORD code = 0;
        const bool running = process && GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
        if (process)
            CloseHandle(process);
        return running ? 0 : 1;
    }
    if (command == L"usage" && argc == 3) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, wcstoul(argv[2], nullptr, 10));
        if (!process)
            return 1;
        FILETIME created, ended, kernel, user;
        PROCESS_MEMORY_COUNTERS_EX memory{};
        memory.cb = sizeof(memory);
        const bool got = GetProcessTimes(process, &created, &ended, &kernel, &user) &&
                         GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
        CloseHandle(process);
        if (!got)
            return 1;
        const auto ms = [](const FILETIME& t) {
            return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
        };
        std::printf("%llu %llu %llu\n", ms(user) + ms(kernel), static_cast<unsigned long long>(memory.WorkingSetSize),
                    static_cast<unsigned long long>(memory.PagefileUsage));
        return 0;
    }
    if (command == L"click" && argc == 3) {
        const HWND main = FindWindowW(nullptr, kMainCaption);
        if (!main)
            return 1;
        Search search{argv[2], nullptr};
        EnumChildWindows(main, FindButton, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            return 1;
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(search.found, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) ? 0 : 1;
    }
    return 2;
}
