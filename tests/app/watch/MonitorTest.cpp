// The monitoring cycle over real files: its lines and their order, one
// freeze and one shutdown per cycle before its first line, the banner's
// states, and the timer that must be on again after every cycle, whatever
// failed in it.
#include "rtl/Exception.h"
#include "watch/WatchFixture.h"

namespace {

constexpr const wchar_t* kListTitle = L" 檔案清單(不含隱藏檔、系統檔、資料夾)";
constexpr const wchar_t* kClosing = L"  恭喜，檔案都還在！";
constexpr const wchar_t* kMonitoring = L"監控中...";
constexpr const wchar_t* kAlarm = L"中獎了，按這裡關機！";

std::wstring SystemShutdownProgram()
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, length) + L"\\shutdown.exe";
}

class MonitorTest : public WatchTest {
protected:
    // The change watcher sweeps on its own thread too; the cycle's sweeps
    // are the window thread's.
    size_t FreezesOnWindowThread() const
    {
        size_t count = 0;
        for (const Frozen& process : Freezes())
            count += process.atLine != -1 ? 1 : 0;
        return count;
    }

    // One cycle, as the timer runs it; Edit23 must then hold its stamp.
    void Cycle()
    {
        const StampWindow window = Stamped([&] { form->Timer1Timer(); });
        EXPECT_TRUE(window.Stamps(form->Edit23->Text(), kListTitle)) << WideToUtf8(form->Edit23->Text());
    }

    std::wstring MissLine(const std::wstring& path) const
    {
        return form->Edit23->Text() + L"  " + path + L" ==> 不存在！";
    }
    std::wstring ClosingLine() const { return form->Edit23->Text() + kClosing; }

    // Three listed files in folder slot 1.
    std::vector<std::wstring> ListThreeFiles()
    {
        const std::wstring listed = folder.Folder(L"listed");
        for (const wchar_t* name : {L"a.docx", L"b.xlsx", L"c.pdf"})
            folder.File(L"listed\\" + std::wstring(name), 8);
        form->Edit25->SetText(listed);
        form->RebuildWatchedList();
        return ListedPaths(*form->StringGrid1);
    }
};

}  // namespace

TEST_F(MonitorTest, AllPresentWritesOnlyTheClosingLine)
{
    ASSERT_EQ(ListThreeFiles().size(), 3u);
    form->Edit14->SetText(folder.File(L"slot1.txt", 1));
    form->Edit17->SetText(folder.File(L"slot4.txt", 1));
    const int lines = form->Memo1->Lines().Count();

    Cycle();

    EXPECT_EQ(LinesSince(*form->Memo1, lines), std::vector<std::wstring>{ClosingLine()});
    EXPECT_TRUE(shutdowns.empty());
    EXPECT_EQ(form->Button36->Caption(), kMonitoring);
    EXPECT_FALSE(form->Button36->Enabled());
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->StringGrid1->RowCount(), 4) << "the cycle only reads the list";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MonitorTest, EachMissGetsItsLineAfterOneFreezeAndOneShutdownThenTheClosingLine)
{
    const std::vector<std::wstring> listed = ListThreeFiles();
    ASSERT_EQ(listed.size(), 3u);
    const std::wstring slot2 = folder.File(L"slot2.txt", 1);
    form->Edit14->SetText(folder.File(L"slot1.txt", 1));
    form->Edit15->SetText(slot2);
    form->Edit16->SetText(folder.File(L"slot3.txt", 1));
    // An encryptor gives list row 3 and file slot 2 new extensions.
    ASSERT_TRUE(MoveFileW(listed[2].c_str(), (listed[2] + L".locked").c_str()));
    ASSERT_TRUE(MoveFileW(slot2.c_str(), (folder / L"slot2.locked").c_str()));
    std::vector<bool> timerOnAtShutdown;
    std::vector<size_t> frozenAtShutdown;
    SetShutdownStarter([&](const std::wstring& program, const std::wstring& commandLine) {
        if (GetCurrentThreadId() != windowThread)
            return;  // the change watcher's, which this test leaves aside
        shutdowns.push_back({program, commandLine});
        shutdownAtLine.push_back(form->Memo1->Lines().Count());
        timerOnAtShutdown.push_back(form->Timer1->Enabled());
        frozenAtShutdown.push_back(FreezesOnWindowThread());
    });
    const int lines = form->Memo1->Lines().Count();

    Cycle();

    const std::vector<std::wstring> expected = {MissLine(listed[2]), MissLine(slot2), ClosingLine()};
    EXPECT_EQ(LinesSince(*form->Memo1, lines), expected);
    EXPECT_EQ(shutdownAtLine, std::vector<int>{lines}) << "one shutdown, before the first miss line";
    for (const Shutdown& started : shutdowns) {
        EXPECT_EQ(started.program, SystemShutdownProgram());
        EXPECT_EQ(started.commandLine, L"shutdown /s /f /t 0");
    }
    // The prefix runs processes of its own (its services, its desktop):
    // the sweep chose some, all before the shutdown and the first line.
    std::vector<Frozen> chosen;
    for (const Frozen& process : Freezes())
        if (process.atLine != -1)
            chosen.push_back(process);
    ASSERT_FALSE(chosen.empty()) << "no freeze";
    for (const Frozen& process : chosen) {
        EXPECT_EQ(process.atLine, lines) << WideToUtf8(process.image);
        EXPECT_NE(process.id, GetCurrentProcessId()) << "the program froze itself";
    }
    // The recorded start runs where the real one is begun: once the newest
    // processes are frozen, while the sweep goes on.
    ASSERT_EQ(frozenAtShutdown.size(), 1u);
    EXPECT_LE(frozenAtShutdown[0], std::min(chosen.size(), kNewestFirst))
        << "the shutdown's start waited for more than the newest processes";
    EXPECT_EQ(timerOnAtShutdown, std::vector<bool>{false}) << "the timer is off during the cycle";
    EXPECT_TRUE(form->Timer1->Enabled()) << "and on again after it";
    EXPECT_TRUE(form->Button36->Enabled());
    EXPECT_EQ(form->Button36->Caption(), kAlarm);

    // Still missing at the next cycle: the alarm is raised again.
    const size_t frozenBefore = Freezes().size();
    Cycle();
    EXPECT_EQ(shutdowns.size(), 2u);
    EXPECT_EQ(form->Memo1->Lines().Count(), lines + 6);
    EXPECT_GT(Freezes().size(), frozenBefore) << "every cycle with a miss sweeps again";

    // Stop and start replace the caption only; the banner stays enabled.
    form->Button40->Click();
    EXPECT_EQ(form->Button36->Caption(), L"暫停監控...！");
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Button36->Enabled());
    form->Button27->Click();
    EXPECT_EQ(form->Button36->Caption(), kMonitoring);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Button36->Enabled());
}

// Nothing on the alarm's road stops what comes after it: a freeze that
// fails still starts the shutdown, and a start that fails still writes
// the lines and keeps monitoring on, with no box.
TEST_F(MonitorTest, AFailedFreezeOrShutdownStopsNothingAfterIt)
{
    const std::wstring gone = folder / L"gone.txt";
    form->Edit14->SetText(gone);
    struct Failure {
        const char* name;
        bool freezeThrows, shutdownThrows;
    };
    for (const Failure failure : {Failure{"freeze", true, false}, Failure{"shutdown", false, true},
                                  Failure{"both", true, true}}) {
        SCOPED_TRACE(failure.name);
        size_t starts = 0;
        SetProcessSuspender([&](DWORD, const std::wstring&) -> bool {
            if (failure.freezeThrows)
                throw std::bad_alloc();
            return true;
        });
        SetShutdownStarter([&](const std::wstring&, const std::wstring&) {
            ++starts;
            if (failure.shutdownThrows)
                throw Exception(L"no shutdown for you");
        });
        const int lines = form->Memo1->Lines().Count();

        EXPECT_TRUE(RunGuarded([&] { Cycle(); }));

        EXPECT_EQ(starts, 1u);
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(form->Timer1->Enabled()) << "an error must not leave monitoring off";
        EXPECT_EQ(LinesSince(*form->Memo1, lines), (std::vector<std::wstring>{MissLine(gone), ClosingLine()}));
        EXPECT_EQ(form->Button36->Caption(), kAlarm);
    }
}

TEST_F(MonitorTest, StopHoldsTheCyclesAndStartResumesThemAfterTheInterval)
{
    form->Button40->Click();
    EXPECT_EQ(form->Button36->Caption(), L"暫停監控...！");
    EXPECT_FALSE(form->Timer1->Enabled());
    const int lines = form->Memo1->Lines().Count();
    PumpMessages(3300);
    EXPECT_EQ(form->Memo1->Lines().Count(), lines) << "no cycle while stopped";
    EXPECT_EQ(form->Edit23->Text(), L"@_@");

    form->Edit22->SetText(L"1");  // display only: the interval stays 3 s
    form->Button27->Click();
    EXPECT_EQ(form->Button36->Caption(), kMonitoring);
    EXPECT_TRUE(form->Timer1->Enabled());
    const ULONGLONG started = GetTickCount64();
    PumpMessages(1500);
    form->Button27->Click();  // a second start does not restart the wait
    while (form->Memo1->Lines().Count() == lines && GetTickCount64() - started < 5000)
        PumpMessages(20);
    const ULONGLONG waited = GetTickCount64() - started;

    EXPECT_EQ(LinesSince(*form->Memo1, lines), std::vector<std::wstring>{ClosingLine()});
    EXPECT_GE(waited, 2900u);
    EXPECT_LT(waited, 4400u) << "a second start would have made it 4500 ms";
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Button36->Enabled());
}

TEST_F(MonitorTest, AStartTheSystemRefusesLeavesTheBannerAndTheTimerOff)
{
    form->Button40->Click();
    DestroyWindow(form->Timer1->Handle());  // so that the system refuses the timer

    EXPECT_FALSE(RunGuarded([&] { form->Button27->Click(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Button36->Caption(), L"暫停監控...！") << "it must not say that it is watching";
}

class MonitorBeforeAnyListTest : public MonitorTest {
protected:
    bool CreateOnSetUp() const override { return false; }
};

// When start-up ends early the layout's blank rows are still in the grid,
// and the user can start monitoring by hand. They hold no file.
TEST_F(MonitorBeforeAnyListTest, BlankRowsNeverCountAsMissing)
{
    const DWORD number = 1;
    WriteStored(L"Wardkeep 01", REG_DWORD, &number, sizeof(number));
    Create();
    ASSERT_EQ(boxes.size(), 1u) << "the restore's error ended the start-up";
    ASSERT_EQ(form->StringGrid1->RowCount(), 5);
    ASSERT_FALSE(form->Timer1->Enabled());
    form->Button27->Click();
    const int lines = form->Memo1->Lines().Count();

    Cycle();

    EXPECT_TRUE(shutdowns.empty());
    EXPECT_EQ(LinesSince(*form->Memo1, lines), std::vector<std::wstring>{ClosingLine()});
    EXPECT_FALSE(form->Button36->Enabled());
    EXPECT_EQ(form->Button36->Caption(), kMonitoring);
}

// The cycle's safety net: an error inside a cycle, raised here by its
// existence test, ends that cycle with the standard error report, and the
// timer is on again, so the next cycle comes 3 s later, as the timer runs it.
TEST_F(MonitorTest, ACycleThatThrowsStillLeavesTheTimerRunningAndTheNextCycleComes)
{
    const std::wstring decoy = folder.File(L"decoy.txt", 1);
    form->Edit14->SetText(decoy);
    int tests = 0;
    SetDecoyPresenceTest([&](const std::wstring& path) {
        if (++tests == 1)
            throw Exception(L"the existence test failed");
        return TestFilePresence(path);
    });
    ULONGLONG reportedAt = 0;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        reportedAt = GetTickCount64();
        return IDOK;
    });
    ASSERT_TRUE(form->Timer1->Enabled());
    const int lines = form->Memo1->Lines().Count();
    const ULONGLONG started = GetTickCount64();
    // The first cycle throws; the second writes its closing line.
    while (form->Memo1->Lines().Count() == lines && GetTickCount64() - started < 8000)
        PumpMessages(20);
    const ULONGLONG nextCycleAt = GetTickCount64();
    SetDecoyPresenceTest({});

    EXPECT_EQ(tests, 2) << "the cycle after the one that threw";
    ASSERT_EQ(boxes.size(), 1u) << "the error report of the cycle that threw";
    EXPECT_NE(boxes[0].text.find(L"the existence test failed"), std::wstring::npos);
    EXPECT_EQ(LinesSince(*form->Memo1, lines), std::vector<std::wstring>{ClosingLine()});
    EXPECT_GE(nextCycleAt - reportedAt, 2900u) << "the next cycle comes as the timer runs it";
    EXPECT_TRUE(form->Timer1->Enabled());
}
