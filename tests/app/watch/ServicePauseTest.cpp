// The window's pause of the guard service, against a server of the
// service's pipe in this test program (whose file is then the service's
// own, as the window checks): the banner says paused only while a pause is
// held or no service runs.
#include "service/PauseRequests.h"
#include "support/SilentPipe.h"
#include "watch/WatchFixture.h"

#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr const wchar_t* kMonitoring = L"監控中...";
constexpr const wchar_t* kPausedBanner = L"暫停監控...！";

class ServicePauseTest : public WatchTest {
protected:
    // A server of the service's pipe that tells `paused` its state.
    static std::unique_ptr<TPauseRequests> Serve(std::atomic<bool>& paused)
    {
        auto server = std::make_unique<TPauseRequests>([&paused](bool now) { paused = now; }, kPausePipeName);
        EXPECT_EQ(server->Error(), 0u);
        return server;
    }

    // Runs the window's messages until `done`, at most `milliseconds`.
    static bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds)
    {
        for (const ULONGLONG end = GetTickCount64() + milliseconds; !done();) {
            if (GetTickCount64() >= end)
                return false;
            PumpMessages(10);
        }
        return true;
    }

    bool Monitoring() const { return form->Button36->Caption() == kMonitoring && form->Timer1->Enabled(); }
    bool Paused() const { return form->Button36->Caption() == kPausedBanner && !form->Timer1->Enabled(); }

    // The one line the log gained since `from`, holding `words`.
    void ExpectOneLineSaying(int from, const std::wstring& words) const
    {
        const std::vector<std::wstring> lines = LinesSince(*form->Memo1, from);
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find(words), std::wstring::npos) << WideToUtf8(lines[0]);
    }
};

}  // namespace

// The service restarts under a pause: held again of the new one, or, where
// none serves the pipe within the limit, the window monitors again and
// says so within a second.
TEST_F(ServicePauseTest, ABrokenPauseIsHeldAgainOrTheWindowMonitorsAgain)
{
    const struct {
        const char* name;
        bool serviceBack;
    } cases[] = {
        {"the service gone", false},
        {"the service back 200 ms later", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::atomic<bool> paused{false}, pausedAgain{false};
        auto server = Serve(paused);
        form->Button40->Click();
        ASSERT_TRUE(paused) << "the service was not paused";
        ASSERT_TRUE(Paused());
        const int lines = form->Memo1->Lines().Count();
        const size_t started = events.WithId(EventId::MonitoringStarted).size();

        const ULONGLONG start = GetTickCount64();
        server.reset();
        if (test.serviceBack) {
            PumpMessages(200);
            server = Serve(pausedAgain);
            EXPECT_TRUE(PumpUntil([&] { return pausedAgain.load(); }, 1000)) << "the new service was not paused";
            PumpMessages(1000);
            EXPECT_TRUE(Paused());
            EXPECT_TRUE(LinesSince(*form->Memo1, lines).empty());
            form->Button27->Click();
            EXPECT_TRUE(PumpUntil([&] { return !pausedAgain; }, 1000)) << "the new pause was not let go";
            continue;
        }
        EXPECT_TRUE(PumpUntil([&] { return Monitoring(); }, 1500)) << "still shown as paused";
        EXPECT_LT(GetTickCount64() - start, 1000u);
        ExpectOneLineSaying(lines, L"守護服務的暫停已中斷");
        EXPECT_EQ(events.WithId(EventId::MonitoringStarted).size(), started + 1);
    }
}

// A service that is there and does not pause still guards: "停止監控"
// leaves monitoring on and says why.
TEST_F(ServicePauseTest, AServiceThatDoesNotPauseLeavesMonitoringOn)
{
    const SilentPipe silent(kPausePipeName);
    ASSERT_EQ(silent.Error(), 0u);
    ASSERT_TRUE(Monitoring());
    const int lines = form->Memo1->Lines().Count();

    form->Button40->Click();

    EXPECT_TRUE(Monitoring());
    ExpectOneLineSaying(lines, L"守護服務沒有暫停");
    EXPECT_TRUE(events.WithId(EventId::MonitoringStopped).empty());
    EXPECT_TRUE(silent.Asked()) << "the window never asked it";
}

// Windows-only in its cause: Wine has one session and sends no session
// notices, so the window is sent the message as Windows sends it at a
// switch of user, a remote session left, or a lock.
TEST_F(ServicePauseTest, ADisconnectedSessionEndsItsPauseALockedOneKeepsIt)
{
    DWORD own = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
    const struct {
        const char* name;
        WPARAM change;
        DWORD session;
        bool ends;
    } cases[] = {
        {"locked", WTS_SESSION_LOCK, own, false},
        {"switched away from", WTS_CONSOLE_DISCONNECT, own, true},
        {"a remote session left", WTS_REMOTE_DISCONNECT, own, true},
        {"another session disconnected", WTS_REMOTE_DISCONNECT, own + 1, false},
    };
    std::atomic<bool> paused{false};
    const auto server = Serve(paused);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        form->Button40->Click();
        ASSERT_TRUE(paused);
        const int lines = form->Memo1->Lines().Count();

        SendMessageW(form->Handle(), WM_WTSSESSION_CHANGE, test.change, test.session);

        if (!test.ends) {
            PumpMessages(300);
            EXPECT_TRUE(paused) << "the pause ended";
            EXPECT_TRUE(Paused());
            EXPECT_TRUE(LinesSince(*form->Memo1, lines).empty());
            form->Button27->Click();
        } else {
            EXPECT_TRUE(Monitoring());
            ExpectOneLineSaying(lines, L"此工作階段已中斷連線");
            // And a later notice of the same kind ends nothing more.
            SendMessageW(form->Handle(), WM_WTSSESSION_CHANGE, test.change, test.session);
            EXPECT_EQ(form->Memo1->Lines().Count(), lines + 1);
        }
        EXPECT_TRUE(PumpUntil([&] { return !paused; }, 1000)) << "the service was not continued";
    }
}
