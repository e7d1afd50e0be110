// Starting the system's own programs and opening documents; the running
// processes: their list, their images, and suspending them.
#pragma once

#include "rtl/Handle.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The full path of a program in the system folder (GetSystemDirectoryW),
// so that no copy in the current folder or on PATH is ever started. Empty
// when the system folder cannot be had.
std::wstring SystemProgramPath(const std::wstring& fileName);

// The system folders: System32 (GetSystemDirectoryW, the same for a 32-bit
// program, whose reads of it Windows redirects), and SysWOW64, where a
// 32-bit program's system programs really are; empty on 32-bit Windows.
// And the Windows folder of the system, not a user's (GetSystemWindowsDirectoryW).
// Each empty when the system does not give it.
std::wstring SystemFolder();
std::wstring SystemWow64Folder();
std::wstring SystemWindowsFolder();

// How a started program shows: its window shown, or a console program with
// no console at all (DETACHED_PROCESS): nothing flashes, and no console
// host runs beside it, which a hidden console (CREATE_NO_WINDOW) still has.
enum class StartWindow { Shown, None };

// Starts `program` by its full path with `commandLine` as the command line
// it sees, and does not wait. False when it did not start; else the new
// process's id in `startedId` where one is asked for.
bool StartProgram(const std::wstring& program, const std::wstring& commandLine,
                  StartWindow window = StartWindow::Shown, DWORD* startedId = nullptr);

// Opens a file with its default action (the shell's default verb), shown
// normally, without waiting. False when the shell could not open it.
bool OpenDocument(const std::wstring& fileName);

// Unit tests record the starts and opens here instead of making them; an
// empty function puts the system's own back. Safe to set while another
// thread starts a program: a Set waits for a start in progress.
using ProgramStarter = std::function<bool(const std::wstring& program, const std::wstring& commandLine)>;
using DocumentOpener = std::function<bool(const std::wstring& fileName)>;
void SetProgramStarter(ProgramStarter starter);
void SetDocumentOpener(DocumentOpener opener);

// One thread of a process in the system's list. Windows tells whether it
// is suspended; Wine gives no thread's state.
struct RunningThread {
    enum class State : unsigned char { Unknown, Suspended, NotSuspended };
    DWORD id = 0;
    State state = State::Unknown;
};

// One entry of the system's list of running processes.
struct RunningProcess {
    DWORD id = 0;
    DWORD parentId = 0;
    std::wstring_view exeName;  // the image's file name as the list gives it
    LONGLONG createTime = 0;    // when it started, as a FILETIME count; 0 where the list leaves it out
    std::span<const RunningThread> threads = {};
};

// The memory a snapshot of the running processes is made in. Kept by a
// caller that lists often, or that must list at once (an alarm), it spares
// each list the allocation of a quarter megabyte and more: under Wine that
// took an alarm about a millisecond before the list. One list at a time.
class ProcessListRoom {
public:
    ProcessListRoom();
    ProcessListRoom(const ProcessListRoom&) = delete;
    ProcessListRoom& operator=(const ProcessListRoom&) = delete;

private:
    friend bool WithRunningProcesses(ProcessListRoom&, const std::function<void(std::span<const RunningProcess>)>&);
    std::vector<BYTE> buffer_;
    std::vector<RunningProcess> processes_;
    std::vector<RunningThread> threads_;
    std::vector<std::pair<size_t, size_t>> threadsOf_;  // each process's first thread and count
};

// Hands `use` a snapshot of the running processes, the newest first (by
// start time, and against the system's order where that does not tell),
// valid during the call. False when the system gave no snapshot. Without
// a room, the call makes one of its own.
bool WithRunningProcesses(ProcessListRoom& room, const std::function<void(std::span<const RunningProcess>)>& use);
bool WithRunningProcesses(const std::function<void(std::span<const RunningProcess>)>& use);

// Enables the debug privilege in the process's token, so that processes of
// other accounts and services can be opened too. False when the token does
// not hold it (the program does not run as administrator).
bool EnableDebugPrivilege();

// Opens a process to suspend it and to read its image and its critical
// mark; no handle when it cannot be opened (gone, protected, refused).
UniqueKernelHandle OpenProcessToSuspend(DWORD id);

// The full path of the process's image, written into `path` (of `size`
// characters, terminated); false when it cannot be had or does not fit.
bool ProcessImagePath(HANDLE process, wchar_t* path, DWORD size);

// The system marks the process `id` critical: its end would stop the
// system. `process` is open with limited query rights; where the system
// (before Windows 8.1) answers only with full query rights, the process is
// opened again with them. False where that cannot be told.
bool IsCriticalProcess(DWORD id, HANDLE process);

// Suspends every thread of the process in one call. False when the system
// refused or lacks the call.
bool SuspendProcess(HANDLE process);
