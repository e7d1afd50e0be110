#include "rtl/Process.h"

#include "rtl/Handle.h"

#include "rtl/NewerApi.h"
#include "rtl/TestSeam.h"

#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace {

TestSeam<ProgramStarter>& StarterSeam()
{
    static TestSeam<ProgramStarter> seam;
    return seam;
}

TestSeam<DocumentOpener>& OpenerSeam()
{
    static TestSeam<DocumentOpener> seam;
    return seam;
}

// A folder the system writes into `folder` (MAX_PATH characters); empty
// when the call fails or the folder does not fit.
template <class Call>
std::wstring FolderFrom(Call call)
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = call(folder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

}  // namespace

void SetProgramStarter(ProgramStarter starter) { StarterSeam().Set(std::move(starter)); }
void SetDocumentOpener(DocumentOpener opener) { OpenerSeam().Set(std::move(opener)); }

std::wstring SystemFolder() { return FolderFrom(GetSystemDirectoryW); }
// Fails with ERROR_CALL_NOT_IMPLEMENTED on 32-bit Windows.
std::wstring SystemWow64Folder() { return FolderFrom(GetSystemWow64DirectoryW); }
std::wstring SystemWindowsFolder() { return FolderFrom(GetSystemWindowsDirectoryW); }

std::wstring SystemProgramPath(const std::wstring& fileName)
{
    const std::wstring folder = SystemFolder();
    return folder.empty() ? folder : folder + L"\\" + fileName;
}

bool StartProgram(const std::wstring& program, const std::wstring& commandLine, StartWindow window,
                  DWORD* startedId)
{
    bool recorded = false, started = false;
    StarterSeam().With([&](const ProgramStarter& recorder) {
        if (recorder) {
            recorded = true;
            started = recorder(program, commandLine);
        }
    });
    if (recorded)
        return started;
    if (program.empty())
        return false;
    // CreateProcessW may write into the command line, so it gets a copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    // A console program started with CREATE_NO_WINDOW still gets a console,
    // only hidden, and with it a console host (conhost.exe) beside it; with
    // DETACHED_PROCESS it "does not inherit its parent's console" and gets
    // none (Process Creation Flags, Microsoft Learn). conhost.exe is "the
    // server application for all of the Windows Console APIs" (Windows
    // Console and Terminal Ecosystem Roadmap, Microsoft Learn).
    const DWORD flags = window == StartWindow::None ? DETACHED_PROCESS : 0;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &process))
        return false;
    UniqueKernelHandle processHandle(process.hProcess);
    UniqueKernelHandle threadHandle(process.hThread);
    if (startedId)
        *startedId = process.dwProcessId;
    return true;
}

bool OpenDocument(const std::wstring& fileName)
{
    bool recorded = false, opened = false;
    OpenerSeam().With([&](const DocumentOpener& recorder) {
        if (recorder) {
            recorded = true;
            opened = recorder(fileName);
        }
    });
    if (recorded)
        return opened;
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

// The entries of its threads follow an entry's whole record, each of the
// documented size; of each, the thread's id and its state.
constexpr size_t kProcessRecordSize = sizeof(void*) == 8 ? 0x100 : 0xB8;
constexpr size_t kThreadRecordSize = sizeof(void*) == 8 ? 0x50 : 0x40;
constexpr size_t kThreadIdAt = sizeof(void*) == 8 ? 0x30 : 0x24;
constexpr size_t kThreadStateAt = sizeof(void*) == 8 ? 0x44 : 0x34;  // then its wait reason
constexpr ULONG kThreadWaiting = 5, kWaitSuspended = 5;

constexpr int kSystemProcessInformation = 5;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

}  // namespace

// Room for the list of a busy system: scores of processes, thousands of
// threads. The buffer is zeroed here, so that a list writes to pages the
// system has already given.
ProcessListRoom::ProcessListRoom() : buffer_(256 * 1024)
{
    processes_.reserve(buffer_.size() / 256);
    threads_.reserve(buffer_.size() / 128);
    threadsOf_.reserve(processes_.capacity());
}

// The system's own list in one call: a toolhelp snapshot is the same list
// copied once more, and many times slower under load.
bool WithRunningProcesses(ProcessListRoom& room, const std::function<void(std::span<const RunningProcess>)>& use)
{
    if (!Newer().NtQuerySystemInformation)
        return false;
    std::vector<BYTE>& buffer = room.buffer_;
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
    std::vector<RunningProcess>& processes = room.processes_;
    std::vector<RunningThread>& threads = room.threads_;
    std::vector<std::pair<size_t, size_t>>& threadsOf = room.threadsOf_;
    processes.clear();
    threads.clear();
    threadsOf.clear();
    bool statesGiven = false;  // Wine gives every thread the state 0, and no reason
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
        const size_t first = threads.size();
        for (size_t t = 0; t < entry.numberOfThreads; ++t) {
            const size_t at = offset + kProcessRecordSize + t * kThreadRecordSize;
            if (at + kThreadRecordSize > buffer.size())
                break;
            ULONG_PTR id = 0;
            ULONG stateAndReason[2] = {};
            std::memcpy(&id, buffer.data() + at + kThreadIdAt, sizeof(id));
            std::memcpy(stateAndReason, buffer.data() + at + kThreadStateAt, sizeof(stateAndReason));
            statesGiven = statesGiven || stateAndReason[0] != 0;
            const bool suspended = stateAndReason[0] == kThreadWaiting && stateAndReason[1] == kWaitSuspended;
            threads.push_back({static_cast<DWORD>(id), suspended ? RunningThread::State::Suspended
                                                                  : RunningThread::State::NotSuspended});
        }
        threadsOf.push_back({first, threads.size() - first});
        if (entry.nextEntryOffset == 0)
            break;
        offset += entry.nextEntryOffset;
    }
    // At least the calling thread runs: where no thread has a state, the
    // list gives none.
    if (!statesGiven)
        for (RunningThread& thread : threads)
            thread.state = RunningThread::State::Unknown;
    for (size_t i = 0; i < processes.size(); ++i)
        processes[i].threads = std::span<const RunningThread>(threads.data() + threadsOf[i].first, threadsOf[i].second);
    // The system lists the oldest first.
    std::reverse(processes.begin(), processes.end());
    std::stable_sort(processes.begin(), processes.end(),
                     [](const RunningProcess& a, const RunningProcess& b) { return a.createTime > b.createTime; });
    use(processes);
    return true;
}

bool WithRunningProcesses(const std::function<void(std::span<const RunningProcess>)>& use)
{
    ProcessListRoom room;
    return WithRunningProcesses(room, use);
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

bool IsCriticalProcess(DWORD id, HANDLE process)
{
    BOOL critical = FALSE;
    if (Newer().IsProcessCritical)
        return Newer().IsProcessCritical(process, &critical) && critical;
    // Before Windows 8.1: the process's "break on termination" mark, which
    // Vista and 7 tell only through a handle with full query rights.
    constexpr int kProcessBreakOnTermination = 29;
    constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
    if (!Newer().NtQueryInformationProcess)
        return false;
    ULONG mark = 0;
    LONG status = Newer().NtQueryInformationProcess(process, kProcessBreakOnTermination, &mark, sizeof(mark), nullptr);
    if (status == kAccessDenied) {
        const UniqueKernelHandle full(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
        if (!full)
            return false;
        status = Newer().NtQueryInformationProcess(full.get(), kProcessBreakOnTermination, &mark, sizeof(mark),
                                                   nullptr);
    }
    return status >= 0 && mark != 0;
}

bool SuspendProcess(HANDLE process)
{
    return Newer().NtSuspendProcess && Newer().NtSuspendProcess(process) >= 0;
}
