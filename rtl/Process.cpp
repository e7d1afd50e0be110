#include "rtl/Process.h"

#include "rtl/Handle.h"

#include "rtl/NewerApi.h"

#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace {

ProgramStarter& StarterHook()
{
    static ProgramStarter hook;
    return hook;
}

DocumentOpener& OpenerHook()
{
    static DocumentOpener hook;
    return hook;
}

}  // namespace

void SetProgramStarter(ProgramStarter starter) { StarterHook() = std::move(starter); }
void SetDocumentOpener(DocumentOpener opener) { OpenerHook() = std::move(opener); }

std::wstring SystemProgramPath(const std::wstring& fileName)
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    return std::wstring(folder, length) + L"\\" + fileName;
}

bool StartProgram(const std::wstring& program, const std::wstring& commandLine)
{
    if (StarterHook())
        return StarterHook()(program, commandLine);
    if (program.empty())
        return false;
    // CreateProcessW may write into the command line, so it gets a copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    UniqueKernelHandle processHandle(process.hProcess);
    UniqueKernelHandle threadHandle(process.hThread);
    return true;
}

bool OpenDocument(const std::wstring& fileName)
{
    if (OpenerHook())
        return OpenerHook()(fileName);
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, fileName.c_str(), nullptr, nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

// The leading fields of an entry of the system's process information, as
// NtQuerySystemInformation documents them.
struct ProcessInformation {
    ULONG nextEntryOffset;
    ULONG numberOfThreads;
    BYTE reserved1[24];
    LARGE_INTEGER createTime;
    BYTE reserved2[16];
    USHORT nameLength;  // the image name: bytes, room, text
    USHORT nameRoom;
    const wchar_t* name;
    LONG basePriority;
    HANDLE processId;
    HANDLE parentId;
};

static_assert(offsetof(ProcessInformation, createTime) == 0x20);
static_assert(offsetof(ProcessInformation, processId) == (sizeof(void*) == 8 ? 0x50 : 0x44));

constexpr int kSystemProcessInformation = 5;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

}  // namespace

// The system's own list in one call: a toolhelp snapshot is the same list
// copied once more, and many times slower under load.
bool WithRunningProcesses(const std::function<void(std::span<const RunningProcess>)>& use)
{
    if (!Newer().NtQuerySystemInformation)
        return false;
    std::vector<BYTE> buffer(256 * 1024);
    for (;;) {
        ULONG needed = 0;
        const LONG status = Newer().NtQuerySystemInformation(kSystemProcessInformation, buffer.data(),
                                                            static_cast<ULONG>(buffer.size()), &needed);
        if (status >= 0)
            break;
        if (status != kInfoLengthMismatch || buffer.size() >= 64 * 1024 * 1024)
            return false;
        // Processes may start meanwhile: room for some more.
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 64 * 1024));
    }
    std::vector<RunningProcess> processes;
    processes.reserve(buffer.size() / 256);
    for (size_t offset = 0;;) {
        if (offset + sizeof(ProcessInformation) > buffer.size())
            break;
        ProcessInformation entry;
        std::memcpy(&entry, buffer.data() + offset, sizeof(entry));
        processes.push_back(
            {static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.processId)),
             static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.parentId)),
             std::wstring_view(entry.name ? entry.name : L"", entry.name ? entry.nameLength / sizeof(wchar_t) : 0),
             entry.createTime.QuadPart});
        if (entry.nextEntryOffset == 0)
            break;
        offset += entry.nextEntryOffset;
    }
    // The system lists the oldest first.
    std::reverse(processes.begin(), processes.end());
    std::stable_sort(processes.begin(), processes.end(),
                     [](const RunningProcess& a, const RunningProcess& b) { return a.createTime > b.createTime; });
    use(processes);
    return true;
}

bool EnableDebugPrivilege()
{
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened))
        return false;
    UniqueKernelHandle token(opened);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid))
        return false;
    // It succeeds also when the token lacks the privilege; the last error
    // tells.
    SetLastError(ERROR_SUCCESS);
    return AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof(privileges), nullptr, nullptr) &&
           GetLastError() == ERROR_SUCCESS;
}

UniqueKernelHandle OpenProcessToSuspend(DWORD id)
{
    return UniqueKernelHandle(OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
}

bool ProcessImagePath(HANDLE process, wchar_t* path, DWORD size)
{
    DWORD length = size;
    if (size == 0 || !QueryFullProcessImageNameW(process, 0, path, &length) || length >= size) {
        if (size)
            path[0] = L'\0';
        return false;
    }
    path[length] = L'\0';
    return true;
}

bool IsCriticalProcess(HANDLE process)
{
    BOOL critical = FALSE;
    if (Newer().IsProcessCritical)
        return Newer().IsProcessCritical(process, &critical) && critical;
    // Before Windows 8.1: the process's "break on termination" mark.
    constexpr int kProcessBreakOnTermination = 29;
    ULONG mark = 0;
    return Newer().NtQueryInformationProcess &&
           Newer().NtQueryInformationProcess(process, kProcessBreakOnTermination, &mark, sizeof(mark), nullptr) >= 0 &&
           mark != 0;
}

bool SuspendProcess(HANDLE process)
{
    return Newer().NtSuspendProcess && Newer().NtSuspendProcess(process) >= 0;
}
