#include "RunningProgram.h"

#include "rtl/Text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// One job for every program a test starts: closing its last handle, as
// happens when the test program ends in any way, ends them all.
HANDLE ProgramsJob()
{
    static const UniqueKernelHandle job = [] {
        UniqueKernelHandle made(CreateJobObjectW(nullptr, nullptr));
        if (made) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(made.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        }
        return made;
    }();
    return job.get();
}

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;  // null: any
    const wchar_t* title;      // null: any
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM lParam)
{
    auto& search = *reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId)
        return TRUE;
    if (search.className && _wcsicmp(ClassOf(window).c_str(), search.className) != 0)
        return TRUE;
    if (search.title) {
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        if (wcscmp(title, search.title) != 0)
            return TRUE;
    }
    search.found.push_back(window);
    return TRUE;
}

std::vector<HWND> TopWindows(DWORD processId, const wchar_t* className, const wchar_t* title)
{
    WindowSearch search{processId, className, title, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring Describe(HWND window)
{
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    return ClassOf(window) + L" \"" + title + L"\"";
}

}  // namespace

std::wstring WindowsPathOfHost(const char* hostPath)
{
    // Under Wine, drive Z: is the host's root.
    std::wstring path = Utf8ToWide(hostPath);
    if (!path.empty() && path.front() == L'/')
        path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The build hands over the host path.
std::wstring MonitorExePath() { return WindowsPathOfHost(WK_MONITOR_EXE); }

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

RunningProgram RunningProgram::Start(const std::wstring& exePath, const std::wstring& arguments)
{
    return Create(exePath, arguments, true);
}

RunningProgram RunningProgram::StartSuspended(const std::wstring& exePath) { return Create(exePath, {}, false); }

RunningProgram RunningProgram::Create(const std::wstring& exePath, const std::wstring& arguments, bool resume)
{
    RunningProgram program;
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    program.startedAt_ = Clock::now();
    // Wine reports a child whose loader died before the process began (its
    // 32-bit loader does, now and then, on a loaded machine) as
    // ERROR_INTERNAL_ERROR; none of the program's code ran, so it is started
    // again.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        SetLastError(0xdeadbeef);
        started = CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &startup, &created);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    if (!started) {
        ADD_FAILURE() << "CreateProcessW(" << WideToUtf8(exePath) << ") failed, error " << GetLastError();
        return program;
    }
    program.process_.reset(created.hProcess);
    UniqueKernelHandle thread(created.hThread);
    program.id_ = created.dwProcessId;
    // Without the job the destructor still ends it; the job only covers a
    // test program that dies on the way.
    AssignProcessToJobObject(ProgramsJob(), created.hProcess);
    if (resume)
        ResumeThread(thread.get());
    return program;
}

RunningProgram::~RunningProgram()
{
    if (process_ && !HasEnded()) {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }
}

bool RunningProgram::HasEnded() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

bool RunningProgram::WaitForExit(std::chrono::milliseconds bound) const
{
    return WaitForSingleObject(process_.get(), static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
}

std::optional<DWORD> RunningProgram::ExitCode() const
{
    DWORD code = 0;
    if (!HasEnded() || !GetExitCodeProcess(process_.get(), &code))
        return std::nullopt;
    return code;
}

HWND RunningProgram::WindowTitled(const wchar_t* title) const
{
    const auto found = TopWindows(id_, nullptr, title);
    return found.empty() ? nullptr : found.front();
}

HWND RunningProgram::WindowOfClass(const wchar_t* className) const
{
    const auto found = TopWindows(id_, className, nullptr);
    return found.empty() ? nullptr : found.front();
}

std::vector<std::wstring> RunningProgram::VisibleWindows() const
{
    std::vector<std::wstring> visible;
    for (HWND window : TopWindows(id_, nullptr, nullptr))
        if (IsWindowVisible(window))
            visible.push_back(Describe(window));
    return visible;
}

std::optional<StartupTimes> WaitForOneShotHide(const RunningProgram& program, HWND& mainWindow)
{
    StartupTimes times;
    mainWindow = nullptr;
    // Poll as fast as the system lets us: the window is visible for only
    // about 100 ms.
    const bool appeared = WaitUntil(10s, [&] {
        mainWindow = program.WindowTitled(kCaption);
        return mainWindow != nullptr || program.HasEnded();
    });
    if (!appeared || mainWindow == nullptr) {
        ADD_FAILURE() << "no window titled \"" << WideToUtf8(kCaption) << "\" within 10 s; the program "
                      << (program.HasEnded() ? "ended with exit code " + std::to_string(program.ExitCode().value_or(~0u))
                                             : std::string("still runs"));
        return std::nullopt;
    }
    times.windowMs = MillisecondsSince(program.StartedAt());
    if (!WaitUntil(5s, [&] { return IsWindowVisible(mainWindow) || program.HasEnded(); }) || program.HasEnded()) {
        ADD_FAILURE() << "the main window was never seen visible within 5 s of its creation";
        return std::nullopt;
    }
    times.shownMs = MillisecondsSince(program.StartedAt());
    if (!WaitUntil(5s, [&] { return !IsWindowVisible(mainWindow) || program.HasEnded(); }) || program.HasEnded()) {
        ADD_FAILURE() << "the main window was not hidden within 5 s of being shown";
        return std::nullopt;
    }
    times.hiddenMs = MillisecondsSince(program.StartedAt());
    // The one-shot timer starts with the window and runs 100 ms.
    EXPECT_GE(times.hiddenMs - times.windowMs, 95) << "hidden " << times.hiddenMs - times.windowMs
                                                   << " ms after the window appeared, before its 100 ms timer";
    std::printf("start-up to hidden: %lld ms (window there at %lld ms, shown at %lld ms)\n", times.hiddenMs,
                times.windowMs, times.shownMs);
    return times;
}

void PickFromTrayMenu(const RunningProgram& program, WPARAM command)
{
    const HWND tray = program.WindowOfClass(kTrayWindowClass);
    ASSERT_NE(tray, nullptr) << "the program has no window of class WardkeepTrayIcon";
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(tray, WM_COMMAND, command, 0, SMTO_ABORTIFHUNG, 2000, &ignored))
        << "the tray window did not take command 0x" << std::hex << command << ", error " << std::dec
        << GetLastError();
}

bool WaitForVisibility(HWND window, bool visible, std::chrono::milliseconds bound)
{
    return WaitUntil(bound, [&] { return (IsWindowVisible(window) != FALSE) == visible; });
}

std::wstring WindowText(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return std::wstring();
    std::vector<wchar_t> text(length + 1);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             2000, &copied))
        return std::wstring();
    return std::wstring(text.data(), std::min<size_t>(copied, length));
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? length : 0);
}

namespace {

struct DescendantSearch {
    const wchar_t* className;
    const std::wstring* prefix;
    HWND found;
};

BOOL CALLBACK MatchDescendant(HWND child, LPARAM lParam)
{
    auto& search = *reinterpret_cast<DescendantSearch*>(lParam);
    if (_wcsicmp(ClassOf(child).c_str(), search.className) != 0)
        return TRUE;
    if (WindowText(child).compare(0, search.prefix->size(), *search.prefix) != 0)
        return TRUE;
    search.found = child;
    return FALSE;
}

}  // namespace

HWND FindDescendant(HWND parent, const wchar_t* className, const std::wstring& textPrefix)
{
    DescendantSearch search{className, &textPrefix, nullptr};
    EnumChildWindows(parent, MatchDescendant, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::optional<RegistryValue> ReadMachineValue(const wchar_t* keyPath, const wchar_t* name)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    UniqueRegKey key(opened);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
    DWORD read = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(data.data(), read / sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return RegistryValue{type, text};
}

void DeleteMachineValue(const wchar_t* keyPath, const wchar_t* name, REGSAM view)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE | view, &opened) != ERROR_SUCCESS)
        return;
    UniqueRegKey key(opened);
    RegDeleteValueW(key.get(), name);
}

void SetMachineString(const wchar_t* keyPath, const wchar_t* name, const std::wstring& data, REGSAM view)
{
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    UniqueRegKey key(created);
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void DeleteMachineKey(const wchar_t* keyPath) { RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath); }

ScratchFolder::ScratchFolder(const std::wstring& name)
{
    wchar_t temp[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp, length) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(path_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        ADD_FAILURE() << "cannot make the folder " << WideToUtf8(path_) << ", error " << GetLastError();
}

ScratchFolder::~ScratchFolder()
{
    // A program that just ended may still hold its file for a moment.
    WaitUntil(
        5s,
        [&] {
            WIN32_FIND_DATAW entry;
            UniqueFindHandle find(FindFirstFileW((path_ + L"\\*").c_str(), &entry));
            if (find) {
                do {
                    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
                } while (FindNextFileW(find.get(), &entry));
            }
            return RemoveDirectoryW(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
        },
        50);
}

void ProgramTest::SetUp()
{
    const HWND other = FindWindowW(nullptr, kCaption);
    DWORD otherId = 0;
    if (other)
        GetWindowThreadProcessId(other, &otherId);
    ASSERT_EQ(other, nullptr) << "a copy of the program not started by this test runs already (process " << otherId
                              << "); it holds the single-instance mutex";
    DeleteMachineKey(kSettingsKeyPath);
    DeleteMachineValue(kRunKeyPath, kAutostartValue);
}

void ProgramTest::TearDown()
{
    DeleteMachineKey(kSettingsKeyPath);
    DeleteMachineValue(kRunKeyPath, kAutostartValue);
}

}  // namespace e2e
