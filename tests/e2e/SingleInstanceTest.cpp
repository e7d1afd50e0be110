// One running copy, with two real processes: a second start shows the first
// copy's window and ends. Wine's files all grant the user full control, so
// the location check finds each copy's file replaceable: neither writes an
// autostart value, each removes one that starts its own file and leaves one
// that starts another. Installed as on Windows, they would write it; once
// Wine keeps access lists these cases fail.
#include "RunningProgram.h"

#include "rtl/Text.h"

#include <cstdio>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The autostart value as a start of this file writes it where it may:
// the executable's full path in double quotes and the logon argument.
std::wstring AutostartOf(const std::wstring& exePath) { return L"\"" + exePath + L"\" /logon"; }

bool AutostartValueExists() { return ReadMachineValue(kRunKeyPath, kAutostartValue).has_value(); }

// The autostart value as another program reads it from the prefix's
// registry: REG_SZ, naming the file. The paths the tests start are full
// paths already.
void ExpectAutostartNames(const std::wstring& exePath)
{
    const auto value = ReadMachineValue(kRunKeyPath, kAutostartValue);
    ASSERT_TRUE(value.has_value()) << "no value \"Wardkeep Monitor\" under HKLM\\" << WideToUtf8(kRunKeyPath);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << "type " << value->type;
    EXPECT_EQ(WideToUtf8(value->data), WideToUtf8(AutostartOf(exePath)));
}

// Waits at most 10 s for a copy that must end by itself, watching its
// windows for as long as it lives: shown gets the first visible ones.
bool EndsOnItsOwn(const RunningProgram& program, std::vector<std::wstring>& shown)
{
    return WaitUntil(10s, [&] {
        if (shown.empty())
            shown = program.VisibleWindows();
        return program.HasEnded();
    });
}

struct SecondStartCase {
    const char* name;
    WPARAM trayCommand;  // picked from the first copy's tray menu before the second start; 0: none
};

const SecondStartCase kSecondStartCases[] = {
    {"window hidden by the one-shot hide", 0},
    // Window and icon gone: a second start is the only way back.
    {"window and icon hidden from the tray menu", kHideIconCommand},
};

class SingleInstanceTest : public ProgramTest {};

TEST_F(SingleInstanceTest, SecondCopyShowsTheFirstAndEnds)
{
    for (const auto& test : kSecondStartCases) {
        SCOPED_TRACE(test.name);
        // A value that an earlier start of the first copy's file wrote.
        SetMachineString(kRunKeyPath, kAutostartValue, AutostartOf(MonitorExePath()));

        // The second copy lives in another folder, with a blank in its name,
        // so that the value of the first copy's file is not its own.
        ScratchFolder folder(L"wardkeep second copy");
        const std::wstring secondExe = folder.Path() + L"\\WardkeepMonitor.exe";
        ASSERT_TRUE(CopyFileW(MonitorExePath().c_str(), secondExe.c_str(), FALSE))
            << "copy to " << WideToUtf8(secondExe) << " failed, error " << GetLastError();

        const RunningProgram first = RunningProgram::Start(MonitorExePath());
        ASSERT_TRUE(first);
        HWND window = nullptr;
        ASSERT_TRUE(WaitForOneShotHide(first, window).has_value());
        EXPECT_FALSE(AutostartValueExists()) << "the first copy left the value of its own file";
        SetMachineString(kRunKeyPath, kAutostartValue, AutostartOf(MonitorExePath()));

        if (test.trayCommand != 0) {
            PickFromTrayMenu(first, test.trayCommand);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_FALSE(IsWindowVisible(window));
            EXPECT_FALSE(first.HasEnded()) << "hiding the icon ended the program";
        }

        const RunningProgram second = RunningProgram::Start(secondExe);
        ASSERT_TRUE(second);
        std::vector<std::wstring> shownBySecond;
        ASSERT_TRUE(EndsOnItsOwn(second, shownBySecond)) << "the second copy still runs 10 s after its start";
        std::printf("second start to its end: %lld ms\n", MillisecondsSince(second.StartedAt()));
        EXPECT_EQ(second.ExitCode(), std::optional<DWORD>(0));
        EXPECT_TRUE(shownBySecond.empty()) << "the second copy showed a window: "
                                           << WideToUtf8(shownBySecond.empty() ? L"" : shownBySecond.front());

        EXPECT_TRUE(WaitForVisibility(window, true, 2s)) << "the first copy's window was not shown again";
        EXPECT_FALSE(first.HasEnded()) << "the first copy ended";
        EXPECT_EQ(FindWindowW(nullptr, kCaption), window) << "the titled window is not the first copy's";
        ExpectAutostartNames(MonitorExePath());  // the second copy left another file's value alone

        // Closing the window the second start brought back ends the first copy.
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(first.WaitForExit(5s)) << "the first copy still runs 5 s after WM_CLOSE";
        EXPECT_EQ(first.ExitCode(), std::optional<DWORD>(0));
    }
}

// At logon the task starts a copy and, with User Account Control off, the
// Run value starts another: one keeps running, and neither shows a window,
// the running copy's included.
TEST_F(SingleInstanceTest, TwoCopiesAtLogonShowNoWindow)
{
    SetMachineString(kRunKeyPath, kAutostartValue, AutostartOf(MonitorExePath()));
    const RunningProgram first = RunningProgram::Start(MonitorExePath(), L"/logon");
    ASSERT_TRUE(first);
    std::vector<std::wstring> shownByFirst;
    // Start-up has run once the value of its own file is gone; the one-shot
    // hide would have come 100 ms after the window.
    const bool started = WaitUntil(15s, [&] {
        if (shownByFirst.empty())
            shownByFirst = first.VisibleWindows();
        return first.HasEnded() || !AutostartValueExists();
    });
    ASSERT_TRUE(started) << "the autostart value of the program's file is still there 15 s after the start";
    ASSERT_FALSE(first.HasEnded()) << "the first copy ended";
    WaitUntil(1s, [&] {
        if (shownByFirst.empty())
            shownByFirst = first.VisibleWindows();
        return false;
    });
    EXPECT_TRUE(shownByFirst.empty()) << "the copy started at logon showed a window: "
                                      << WideToUtf8(shownByFirst.empty() ? L"" : shownByFirst.front());
    const HWND window = first.WindowTitled(kCaption);
    ASSERT_NE(window, nullptr) << "the first copy has no main window";
    EXPECT_NE(first.WindowOfClass(kTrayWindowClass), nullptr) << "the tray icon's window is there";

    const RunningProgram second = RunningProgram::Start(MonitorExePath(), L"/logon");
    ASSERT_TRUE(second);
    std::vector<std::wstring> shownBySecond;
    ASSERT_TRUE(EndsOnItsOwn(second, shownBySecond)) << "the second copy still runs 10 s after its start";
    EXPECT_EQ(second.ExitCode(), std::optional<DWORD>(0));
    EXPECT_TRUE(shownBySecond.empty()) << "the second copy showed a window: "
                                       << WideToUtf8(shownBySecond.empty() ? L"" : shownBySecond.front());
    WaitUntil(500ms, [&] { return IsWindowVisible(window) != FALSE; });
    EXPECT_FALSE(IsWindowVisible(window)) << "the second copy showed the first copy's window";
    EXPECT_FALSE(first.HasEnded());

    // A start by hand still brings the window back.
    const RunningProgram byHand = RunningProgram::Start(MonitorExePath());
    ASSERT_TRUE(byHand);
    std::vector<std::wstring> shownByHand;
    ASSERT_TRUE(EndsOnItsOwn(byHand, shownByHand));
    EXPECT_TRUE(WaitForVisibility(window, true, 2s)) << "a start by hand did not show the running copy";

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(first.WaitForExit(5s));
}

// A copy running at another level holds the mutex with rights this copy
// does not have: the system then gives no handle and says access denied.
// That is a second copy too; it ends without a window of its own.
TEST_F(SingleInstanceTest, AMutexThatCannotBeOpenedMeansAnotherCopyRuns)
{
    SECURITY_DESCRIPTOR nobody{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION));
    ACL empty{};
    ASSERT_TRUE(InitializeAcl(&empty, sizeof(empty), ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &nobody, FALSE};
    const UniqueKernelHandle held(CreateMutexW(&attributes, FALSE, kCaption));
    ASSERT_TRUE(held) << "error " << GetLastError();
    SetLastError(0xdeadbeef);
    const UniqueKernelHandle opened(CreateMutexW(nullptr, FALSE, kCaption));
    ASSERT_FALSE(opened) << "this system lets anyone open a mutex with an empty access list";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    const RunningProgram program = RunningProgram::Start(MonitorExePath());
    ASSERT_TRUE(program);
    std::vector<std::wstring> shown;
    ASSERT_TRUE(EndsOnItsOwn(program, shown)) << "it runs as if it were the only copy";
    EXPECT_EQ(program.ExitCode(), std::optional<DWORD>(0));
    EXPECT_TRUE(shown.empty()) << "it showed a window: " << WideToUtf8(shown.empty() ? L"" : shown.front());
}

}  // namespace
}  // namespace e2e
