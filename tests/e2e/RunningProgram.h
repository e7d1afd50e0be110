// Helpers of the end-to-end tests: the real WardkeepMonitor.exe started as
// a process of its own in the test's Wine prefix, its windows found from
// outside, bounded waits, and the registry read as another program sees it.
#pragma once

#include "rtl/Handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

constexpr const wchar_t* kCaption = L"Wardkeep Monitor - Gloamridge";
constexpr const wchar_t* kTrayWindowClass = L"WardkeepTrayIcon";
constexpr const wchar_t* kRunKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kAutostartValue = L"Wardkeep Monitor";
constexpr const wchar_t* kSettingsKeyPath = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";

// Tray menu commands: items are numbered from 0x8000 in menu order.
constexpr WPARAM kShowWindowCommand = 0x8000;  // PM13
constexpr WPARAM kHideWindowCommand = 0x8001;  // PM12
constexpr WPARAM kHideIconCommand = 0x8002;    // N3
constexpr WPARAM kExitCommand = 0x8003;        // PM11
// N4 (0x8004) and N5 place and remove the program's own decoys: no test in
// a prefix whose Z: is the host's root ever sends them.

// A path of the build machine as this program sees it under Wine.
std::wstring WindowsPathOfHost(const char* hostPath);
// The built program, as a Windows path.
std::wstring MonitorExePath();

long long MillisecondsSince(Clock::time_point start);

// Polls the condition every pollMs until it holds or the bound has passed;
// the result is the condition's last value.
template <class Condition>
bool WaitUntil(std::chrono::milliseconds bound, Condition condition, DWORD pollMs = 1)
{
    const auto end = Clock::now() + bound;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= end)
            return false;
        Sleep(pollMs);
    }
}

// A process of the program. It is made part of a job that ends it when the
// test program ends, and the destructor ends it if it still runs, so no
// copy outlives its test (a leftover would hold the single-instance mutex).
class RunningProgram {
public:
    // Starts the program, with the arguments after its quoted path; on
    // failure the result holds no process and a test failure names the error.
    static RunningProgram Start(const std::wstring& exePath, const std::wstring& arguments = {});
    // The same, with its first thread never resumed: the process and its
    // image are there, none of its code has run, it has no window.
    static RunningProgram StartSuspended(const std::wstring& exePath);

    RunningProgram(RunningProgram&&) noexcept = default;
    RunningProgram& operator=(RunningProgram&&) noexcept = default;
    ~RunningProgram();

    explicit operator bool() const { return static_cast<bool>(process_); }
    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_.get(); }
    Clock::time_point StartedAt() const { return startedAt_; }

    bool HasEnded() const;
    // True when the process ended within the bound.
    bool WaitForExit(std::chrono::milliseconds bound) const;
    // The exit code, once ended.
    std::optional<DWORD> ExitCode() const;

    // Its top-level window with this title (any class), or null.
    HWND WindowTitled(const wchar_t* title) const;
    // Its top-level window of this class, or null.
    HWND WindowOfClass(const wchar_t* className) const;
    // Its top-level windows that are visible, described for a failure message.
    std::vector<std::wstring> VisibleWindows() const;

private:
    RunningProgram() = default;
    static RunningProgram Create(const std::wstring& exePath, const std::wstring& arguments, bool resume);

    UniqueKernelHandle process_;
    DWORD id_ = 0;
    Clock::time_point startedAt_{};
};

// Times from the process's start, in ms, as seen by polling every 1 ms.
struct StartupTimes {
    long long windowMs = 0;  // the main window exists
    long long shownMs = 0;   // it is visible
    long long hiddenMs = 0;  // the one-shot hide took it away again
};

// Waits for the main window to appear, be shown and be hidden again by the
// one-shot hide after start-up, and prints the times. On a bound or an
// unexpected state a test failure says what was seen, and the result is
// empty.
std::optional<StartupTimes> WaitForOneShotHide(const RunningProgram& program, HWND& mainWindow);

// Picks a tray menu item: the pick reaches the tray icon's hidden window as
// WM_COMMAND with the item's command. Sent, so that it has been handled when
// this returns; the exit command must be posted instead, as the program
// ends inside its handler.
void PickFromTrayMenu(const RunningProgram& program, WPARAM command);

bool WaitForVisibility(HWND window, bool visible, std::chrono::milliseconds bound = std::chrono::seconds(5));

// Text of a window of another process (WM_GETTEXT, bounded).
std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);
// The first descendant of the class (case-insensitive) whose text starts
// with the prefix, or null.
HWND FindDescendant(HWND parent, const wchar_t* className, const std::wstring& textPrefix);

struct RegistryValue {
    DWORD type = REG_NONE;
    std::wstring data;  // string types; the bytes as read, without the final null
};
// A value under HKEY_LOCAL_MACHINE, or empty when the key or value is missing.
std::optional<RegistryValue> ReadMachineValue(const wchar_t* keyPath, const wchar_t* name);
// `view`: 0 for this program's own view of the registry, or
// KEY_WOW64_32KEY, KEY_WOW64_64KEY for the one of that width.
void DeleteMachineValue(const wchar_t* keyPath, const wchar_t* name, REGSAM view = 0);
// A REG_SZ value under HKEY_LOCAL_MACHINE, its key made if missing.
void SetMachineString(const wchar_t* keyPath, const wchar_t* name, const std::wstring& data, REGSAM view = 0);
void DeleteMachineKey(const wchar_t* keyPath);

// A folder of its own under the temp folder, removed with what it holds.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// Each test starts in a prefix where no copy of the program runs, the
// settings key is gone (so no decoy can be missing and no shutdown can
// start) and the autostart value is unset; it leaves the same behind.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace e2e
