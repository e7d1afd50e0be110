// The change watcher over real folders: a watched name that goes starts the
// shutdown from the watcher's own thread while the window's thread is held
// busy, and the miss line and the banner follow once that thread is free.
// Names that are not watched, a file replaced in one step and stopped
// monitoring give nothing. The cycle is kept off, so every alarm seen here
// is the watcher's.
#include "watch/WatchFixture.h"

#include <set>

namespace {

constexpr const wchar_t* kListTitle = L" 檔案清單(不含隱藏檔、系統檔、資料夾)";
constexpr const wchar_t* kAlarm = L"中獎了，按這裡關機！";
constexpr const wchar_t* kMonitoring = L"監控中...";
constexpr DWORD kAlarmWithin = 2000;  // generous: the goal is milliseconds
constexpr DWORD kQuietFor = 400;

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags = 0)
{
    return MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE;
}

class ChangeWatcherTest : public WatchTest {
public:
    void SetUp() override
    {
        WatchTest::SetUp();
        form->Timer1->SetEnabled(false);  // no cycle: what alarms is the watcher
        decoys = folder.Folder(L"decoys");
        for (const wchar_t* name : {L"a.docx", L"b.xlsx", L"c.pdf"})
            listed.push_back(folder.File(L"decoys\\" + std::wstring(name), 4));
        slotFile = folder.File(L"slot.txt", 4);
        unwatched = folder.File(L"unwatched.txt", 4);  // beside the slot's file and the decoy folder
        form->Edit25->SetText(decoys);
        form->Edit14->SetText(slotFile);
        form->Button56->Click();  // the rebuild hands the paths over
        ASSERT_EQ(ListedPaths(*form->StringGrid1).size(), 3u);
        WaitUntilSettled();
        lines = form->Memo1->Lines().Count();
    }

    void WaitUntilSettled()
    {
        const ULONGLONG end = GetTickCount64() + 5000;
        while (!form->ChangeWatcher1->Settled() && GetTickCount64() < end)
            Sleep(5);
        ASSERT_TRUE(form->ChangeWatcher1->Settled());
    }

    // The shutdown starts while this thread, the window's, runs no message;
    // then the miss lines for exactly these paths reach the log.
    // The stamps of the action, where it is short enough to tell them.
    void ExpectAlarmFor(const std::set<std::wstring>& missing, const StampWindow* stamps)
    {
        ASSERT_TRUE(watcherShutdowns.WaitFor(1, kAlarmWithin)) << "no shutdown from the watcher";
        EXPECT_EQ(form->Memo1->Lines().Count(), lines) << "the log waits for the window's thread";
        for (const Shutdown& started : watcherShutdowns.Taken())
            EXPECT_EQ(started.commandLine, L"shutdown /s /f /t 0");
        // The sweep runs while the shutdown starts, and the lines come after
        // it: on a busy machine that takes a while.
        const ULONGLONG end = GetTickCount64() + 5000;
        while (LinesSince(*form->Memo1, lines).size() < missing.size() && GetTickCount64() < end)
            PumpMessages(10);
        PumpMessages(100);
        std::set<std::wstring> reported;
        for (const std::wstring& line : LinesSince(*form->Memo1, lines)) {
            const size_t gap = line.find(L"  ");
            ASSERT_NE(gap, std::wstring::npos) << WideToUtf8(line);
            if (stamps)
                EXPECT_TRUE(stamps->Stamps(line.substr(0, gap), kListTitle)) << WideToUtf8(line);
            else
                EXPECT_TRUE(line.substr(0, gap).ends_with(kListTitle)) << WideToUtf8(line);
            ASSERT_TRUE(line.ends_with(L" ==> 不存在！")) << WideToUtf8(line);
            reported.insert(line.substr(gap + 2, line.size() - gap - 2 - wcslen(L" ==> 不存在！")));
        }
        EXPECT_EQ(reported, missing);
        EXPECT_EQ(LinesSince(*form->Memo1, lines).size(), missing.size()) << "each missing path once";
        EXPECT_TRUE(form->Button36->Enabled());
        EXPECT_EQ(form->Button36->Caption(), kAlarm);
        EXPECT_TRUE(shutdowns.empty()) << "no cycle ran";
    }

    void ExpectNothing()
    {
        EXPECT_FALSE(watcherShutdowns.WaitFor(1, kQuietFor)) << "the watcher started a shutdown";
        PumpMessages(100);
        EXPECT_EQ(LinesSince(*form->Memo1, lines), std::vector<std::wstring>{});
        EXPECT_FALSE(form->Button36->Enabled());
        EXPECT_FALSE(form->Timer1->Enabled()) << "no cycle was asked for";
    }

    std::wstring decoys, slotFile, unwatched;
    std::vector<std::wstring> listed;
    int lines = 0;
};

}  // namespace

namespace {

// What an encryptor does to a decoy, and the paths that are then missing.
struct Encryption {
    const char* name;
    void (*act)(ChangeWatcherTest& test);
    std::set<std::wstring> (*missing)(ChangeWatcherTest& test);
};

class WatchedNameGoes : public ChangeWatcherTest, public testing::WithParamInterface<Encryption> {};

std::set<std::wstring> FirstListed(ChangeWatcherTest& t) { return {t.listed[0]}; }
std::set<std::wstring> AllListed(ChangeWatcherTest& t) { return {t.listed.begin(), t.listed.end()}; }

}  // namespace

TEST_P(WatchedNameGoes, AndTheWatcherAlarmsAtOnce)
{
    const StampWindow stamps = Stamped([&] {
        GetParam().act(*this);
        watcherShutdowns.WaitFor(1, kAlarmWithin);
    });
    ExpectAlarmFor(GetParam().missing(*this), &stamps);
    EXPECT_EQ(watcherShutdowns.Count(), 1u) << "one start for the batch";
}

INSTANTIATE_TEST_SUITE_P(
    Encryptions, WatchedNameGoes,
    testing::Values(
        Encryption{"ListedFileRenamed", [](auto& t) { ASSERT_TRUE(Move(t.listed[0], t.decoys + L"\\x.docx")); },
                   FirstListed},
        Encryption{"ListedFileGivenAnotherExtension",
                   [](auto& t) { ASSERT_TRUE(Move(t.listed[0], t.listed[0] + L".locked")); }, FirstListed},
        Encryption{"ListedFileDeleted", [](auto& t) { ASSERT_TRUE(DeleteFileW(t.listed[0].c_str())); }, FirstListed},
        Encryption{"FileSlotsFileRenamed", [](auto& t) { ASSERT_TRUE(Move(t.slotFile, t.slotFile + L".locked")); },
                   [](auto& t) { return std::set<std::wstring>{t.slotFile}; }},
        Encryption{"WatchedFolderRenamed", [](auto& t) { ASSERT_TRUE(Move(t.decoys, t.decoys + L"-locked")); },
                   AllListed},
        Encryption{"WatchedFolderDeleted", [](auto& t) { RemoveTree(t.decoys); }, AllListed}),
    [](const testing::TestParamInfo<Encryption>& info) { return std::string(info.param.name); });

TEST_F(ChangeWatcherTest, NamesThatAreNotWatchedAndAOneStepReplaceGiveNothing)
{
    // Beside the slot's file, beside the decoy folder, and a hidden file in
    // the decoy folder, which the list leaves out.
    ASSERT_TRUE(Move(unwatched, folder / L"unwatched.locked"));
    const std::wstring hidden = folder.File(L"decoys\\hidden.txt", 1, FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(DeleteFileW(hidden.c_str()));
    // An editor's save: a new copy replaces the watched name in one step.
    const std::wstring copy = folder.File(L"decoys\\a.docx.tmp", 9);
    ASSERT_TRUE(Move(copy, listed[0], MOVEFILE_REPLACE_EXISTING));
    ExpectNothing();
}

TEST_F(ChangeWatcherTest, StoppedMonitoringSilencesTheWatcherAndStartArmsItAgain)
{
    form->Button40->Click();
    WaitUntilSettled();
    EXPECT_TRUE(form->ChangeWatcher1->WatchedFolders().empty()) << "stopped, it holds no folder open";
    ASSERT_TRUE(Move(listed[0], listed[0] + L".locked"));
    EXPECT_FALSE(watcherShutdowns.WaitFor(1, kQuietFor));
    PumpMessages(100);
    EXPECT_FALSE(form->Button36->Enabled());

    form->Button27->Click();
    form->Timer1->SetEnabled(false);
    WaitUntilSettled();
    lines = form->Memo1->Lines().Count();
    const StampWindow stamps = Stamped([&] {
        ASSERT_TRUE(Move(listed[1], listed[1] + L".locked"));
        watcherShutdowns.WaitFor(1, kAlarmWithin);
    });
    ExpectAlarmFor({listed[1]}, &stamps);
}

TEST_F(ChangeWatcherTest, WhatItWatchesFollowsTheSlotsAfterEveryRebuild)
{
    // One handle per distinct folder: the temp folder holds the slot's file
    // and the decoy folder, and is watched once.
    std::set<std::wstring> watched;
    for (const std::wstring& path : form->ChangeWatcher1->WatchedFolders())
        watched.insert(path);
    EXPECT_EQ(watched, (std::set<std::wstring>{folder.Path(), decoys}));

    const std::wstring added = folder.Folder(L"added");
    const std::wstring file = folder.File(L"added\\d.docx", 1);
    form->Edit26->SetText(added);
    form->Button56->Click();
    WaitUntilSettled();
    lines = form->Memo1->Lines().Count();
    const StampWindow stamps = Stamped([&] {
        ASSERT_TRUE(Move(file, file + L".locked"));
        watcherShutdowns.WaitFor(1, kAlarmWithin);
    });
    ExpectAlarmFor({file}, &stamps);

    // Cleared slots are no longer watched: the old decoy folder goes quiet.
    form->Edit25->SetText(L"");
    form->Edit26->SetText(L"");
    form->Edit14->SetText(L"");
    form->Button56->Click();
    WaitUntilSettled();
    EXPECT_TRUE(form->ChangeWatcher1->WatchedFolders().empty());
    const size_t before = watcherShutdowns.Count();
    ASSERT_TRUE(Move(listed[2], listed[2] + L".locked"));
    EXPECT_FALSE(watcherShutdowns.WaitFor(before + 1, kQuietFor));
}

TEST_F(ChangeWatcherTest, AFolderThatCannotBeWatchedIsLeftToTheCycleWithoutABox)
{
    form->Edit27->SetText(folder / L"no such folder");
    form->Edit15->SetText(L"Z:\\nowhere\\report.docx");
    form->Button56->Click();
    WaitUntilSettled();
    std::set<std::wstring> watched;
    for (const std::wstring& path : form->ChangeWatcher1->WatchedFolders())
        watched.insert(path);
    EXPECT_EQ(watched, (std::set<std::wstring>{folder.Path(), decoys}));
    EXPECT_TRUE(boxes.empty());
}

// Many renames at once can overflow the system's buffer of notices; the
// watched file among them still alarms.
// Renames of ten unlisted files beside the slot's file, in a watched
// folder, each renamed back and forth.
void RenameBackAndForth(const std::vector<std::wstring>& names, int renames)
{
    for (int done = 0; done < renames; done += 2 * static_cast<int>(names.size())) {
        for (const std::wstring& name : names)
            ASSERT_TRUE(Move(name, name + L".locked"));
        for (const std::wstring& name : names)
            ASSERT_TRUE(Move(name + L".locked", name));
    }
}

TEST_F(ChangeWatcherTest, ABurstOfTenThousandRenamesStillAlarms)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < 10; ++i)
        names.push_back(folder.File(L"bulk" + std::to_wstring(i) + L".txt"));
    RenameBackAndForth(names, 5000);
    ASSERT_TRUE(Move(slotFile, slotFile + L".locked"));
    RenameBackAndForth(names, 5000);
    ExpectAlarmFor({slotFile}, nullptr);
}

// With a buffer too small for the burst, notices are lost: the folder is
// tested whole at once, and a cycle runs at once as a safety net.
TEST_F(ChangeWatcherTest, LostNoticesAskForACycleAtOnce)
{
    form->ChangeWatcher1 = std::make_unique<TChangeWatcher>(form->ChangeWatcherCallbacks(), 64);
    form->ChangeWatcher1->SetArmed(true);
    form->Button56->Click();
    WaitUntilSettled();
    std::vector<std::wstring> names;
    for (int i = 0; i < 10; ++i)
        names.push_back(folder.File(L"bulk" + std::to_wstring(i) + L".txt"));
    form->Timer1->SetEnabled(true);  // monitoring on, the next tick 3 s away
    RenameBackAndForth(names, 200);
    PumpMessages(500);

    // Before the timer's tick: cycles asked for, none finding anything
    // missing.
    const std::vector<std::wstring> logged = LinesSince(*form->Memo1, lines);
    ASSERT_FALSE(logged.empty()) << "no cycle was asked for";
    for (const std::wstring& line : logged)
        EXPECT_TRUE(line.ends_with(L"  恭喜，檔案都還在！")) << WideToUtf8(line);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(watcherShutdowns.Count(), 0u);

    // A watched file lost among the notices is still found, by the test of
    // the whole folder.
    lines = form->Memo1->Lines().Count();
    ASSERT_TRUE(Move(slotFile, slotFile + L".locked"));
    RenameBackAndForth(names, 200);
    ASSERT_TRUE(watcherShutdowns.WaitFor(1, kAlarmWithin));
}
