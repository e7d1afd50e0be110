// Every way out of the program ends it with exit code 0; the tray menu's
// show and hide bring the same window back in place and take it away again.
#include "RunningProgram.h"

#include <cstdio>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class EndingTest : public ProgramTest {
protected:
    // Starts the program and waits for the one-shot hide; the time it took
    // is kept for the mean.
    HWND StartHidden(std::optional<RunningProgram>& program)
    {
        program.emplace(RunningProgram::Start(MonitorExePath()));
        if (!*program)
            return nullptr;
        HWND window = nullptr;
        const auto startup = WaitForOneShotHide(*program, window);
        if (!startup)
            return nullptr;
        startups_.push_back(startup->hiddenMs);
        return window;
    }

    void PrintMeanStartup() const
    {
        if (startups_.empty())
            return;
        long long sum = 0, lowest = startups_.front(), highest = startups_.front();
        for (long long ms : startups_) {
            sum += ms;
            lowest = std::min(lowest, ms);
            highest = std::max(highest, ms);
        }
        const long long mean = sum / static_cast<long long>(startups_.size());
        std::printf("start-up to hidden: %lld ms mean over %zu starts (%lld to %lld ms)\n", mean, startups_.size(),
                    lowest, highest);
        RecordProperty("startup_to_hidden_ms", static_cast<int>(mean));
    }

    std::vector<long long> startups_;
};

struct EndingCase {
    const char* name;
    bool shownFirst;  // the window is shown from the tray menu before the end
    void (*end)(const RunningProgram& program, HWND mainWindow);
};

const EndingCase kEndingCases[] = {
    {"WM_CLOSE to the hidden main window", false,
     [](const RunningProgram&, HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }},
    {"WM_CLOSE to the shown main window", true,
     [](const RunningProgram&, HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }},
    {"tray menu exit, window hidden", false,
     [](const RunningProgram& program, HWND) {
         // Posted: the program ends inside the handler.
         const HWND tray = program.WindowOfClass(kTrayWindowClass);
         ASSERT_NE(tray, nullptr) << "the program has no window of class WardkeepTrayIcon";
         PostMessageW(tray, WM_COMMAND, kExitCommand, 0);
     }},
    {"結束 button of the shown window", true,
     [](const RunningProgram&, HWND window) {
         const HWND button = FindDescendant(window, L"Button", L"結束");
         ASSERT_NE(button, nullptr) << "the main window has no button \"結束\"";
         EXPECT_EQ(WindowText(button), std::wstring(L"結束"));
         PostMessageW(button, BM_CLICK, 0, 0);
     }},
};

TEST_F(EndingTest, EveryWayOutEndsWithExitCodeZero)
{
    for (const auto& test : kEndingCases) {
        SCOPED_TRACE(test.name);
        std::optional<RunningProgram> program;
        const HWND window = StartHidden(program);
        ASSERT_NE(window, nullptr);
        if (test.shownFirst) {
            PickFromTrayMenu(*program, kShowWindowCommand);
            ASSERT_TRUE(WaitForVisibility(window, true, 2s)) << "show window from the tray menu did not show it";
        }
        test.end(*program, window);
        const auto asked = Clock::now();
        ASSERT_TRUE(program->WaitForExit(5s)) << "the program still runs 5 s after it was asked to end";
        std::printf("asked to end to ended: %lld ms\n", MillisecondsSince(asked));
        EXPECT_EQ(program->ExitCode(), std::optional<DWORD>(0));
    }
    PrintMeanStartup();
}

// Seen from another process, the window brought back is the same one when
// it has its old place and size (the log draws itself and cannot be read
// from outside).
TEST_F(EndingTest, TrayShowAndHideBringBackTheSameWindow)
{
    std::optional<RunningProgram> program;
    const HWND window = StartHidden(program);
    ASSERT_NE(window, nullptr);
    RECT placed{};
    ASSERT_TRUE(GetWindowRect(window, &placed));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PickFromTrayMenu(*program, kShowWindowCommand);
        ASSERT_TRUE(WaitForVisibility(window, true, 2s)) << "show window did not show it";
        RECT shown{};
        ASSERT_TRUE(GetWindowRect(window, &shown));
        EXPECT_TRUE(EqualRect(&placed, &shown))
            << "placed at " << placed.left << "," << placed.top << " " << placed.right - placed.left << "x"
            << placed.bottom - placed.top << ", shown at " << shown.left << "," << shown.top << " "
            << shown.right - shown.left << "x" << shown.bottom - shown.top;

        PickFromTrayMenu(*program, kHideWindowCommand);
        ASSERT_TRUE(WaitForVisibility(window, false, 2s)) << "hide window did not hide it";
        EXPECT_FALSE(program->HasEnded()) << "hiding the window ended the program";
    }

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(program->WaitForExit(5s)) << "the program still runs 5 s after WM_CLOSE";
    EXPECT_EQ(program->ExitCode(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace e2e
