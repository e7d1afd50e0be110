// The change watcher over real folders: a watched name that goes starts the
// shutdown from the watcher's own thread while the window's thread is held
// busy, and the miss line and the banner follow once that thread is free.
// So does a folder that holds watched files when it, or a folder above it,
// is renamed or moved. Names that are not watched, a file replaced in one
// step and stopped monitoring give nothing. The cycle is kept off, so every
// alarm seen here is the watcher's, unless a test turns it on.
#include "watch/WatchFixture.h"

#include "watch/CheckInterval.h"

#include <dbt.h>

#include <set>

namespace {

constexpr const wchar_t* kListTitle = L" 檔案清單(不含隱藏檔、系統檔、資料夾)";
constexpr const wchar_t* kAlarm = L"中獎了，按這裡關機！";
constexpr const wchar_t* kMonitoring = L"監控中...";
constexpr DWORD kAlarmWithin = 2000;  // generous: the goal is milliseconds
constexpr DWORD kQuietFor = 400;
// What the watcher finds at its checks, on the cycle's rhythm.
constexpr DWORD kCheckedWithin = kCheckIntervalMilliseconds + 2000;

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags = 0)
{
    return MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE;
}

class ChangeWatcherTest : public WatchTest {
public:
    using WatchTest::folder;  // for the table's cases
    using WatchTest::form;
    void SetUp() override
    {
        WatchTest::SetUp();
        form->Timer1->SetEnabled(false);  // no cycle: what alarms is the watcher
        // The decoy folder two levels below the temp folder, so that the
        // folders above it can move; the slot's file in a folder of its own.
        decoys = folder.Folder(L"top\\mid\\decoys");
        for (const wchar_t* name : {L"a.docx", L"b.xlsx", L"c.pdf"})
            listed.push_back(folder.File(L"top\\mid\\decoys\\" + std::wstring(name), 4));
        slots = folder.Folder(L"slots");
        slotFile = folder.File(L"slots\\slot.txt", 4);
        unwatched = folder.File(L"slots\\unwatched.txt", 4);  // beside the slot's file
        form->Edit25->SetText(decoys);
        form->Edit14->SetText(slotFile);
        form->RebuildWatchedList();  // the rebuild hands the paths over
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

    std::set<std::wstring> Watched() const
    {
        const std::vector<std::wstring> watched = form->ChangeWatcher1->WatchedFolders();
        return {watched.begin(), watched.end()};
    }

    // Waits, without running the window's messages, until the watcher has
    // the folder open.
    bool WaitUntilWatched(const std::wstring& path, DWORD milliseconds) const
    {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (!Watched().contains(path) && GetTickCount64() < end)
            Sleep(20);
        return Watched().contains(path);
    }

    // The alarm records the watcher wrote, each naming its missing paths.
    std::vector<std::wstring> WatcherAlarms() const
    {
        std::vector<std::wstring> named;
        for (const ProgramEvent& event : events.WithId(EventId::Alarm))
            if (event.strings.size() == 6 && event.strings[2] == L"the change watcher")
                named.push_back(event.strings[5]);
        return named;
    }

    bool WaitForWatcherAlarms(size_t count, DWORD milliseconds) const
    {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (WatcherAlarms().size() < count && GetTickCount64() < end)
            Sleep(5);
        return WatcherAlarms().size() >= count;
    }

    // The shutdown starts while this thread, the window's, runs no message;
    // then the miss lines for exactly these paths reach the log.
    // The stamps of the action, where it is short enough to tell them.
    void ExpectAlarmFor(const std::set<std::wstring>& missing, const StampWindow* stamps,
                        DWORD within = kAlarmWithin)
    {
        ASSERT_TRUE(watcherShutdowns.WaitFor(1, within)) << "no shutdown from the watcher";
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

    // No shutdown, no line, and no cycle asked for: with the timer on (its
    // tick 3 s away) while the queue runs, an asked-for cycle would write
    // its closing line.
    void ExpectNothing()
    {
        EXPECT_FALSE(watcherShutdowns.WaitFor(1, kQuietFor)) << "the watcher started a shutdown";
        form->Timer1->SetEnabled(true);
        PumpMessages(100);
        form->Timer1->SetEnabled(false);
        EXPECT_EQ(LinesSince(*form->Memo1, lines), std::vector<std::wstring>{}) << "no cycle was asked for";
        EXPECT_FALSE(form->Button36->Enabled());
    }

    std::wstring decoys, slots, slotFile, unwatched;
    std::vector<std::wstring> listed;
    int lines = 0;
};

}  // namespace

namespace {

// What an encryptor does to a decoy, the paths that are then missing, and
// how soon the watcher must find it: at once by a notice, or at its next
// check for a move further up than the watched folders' parents.
struct Encryption {
    const char* name;
    void (*act)(ChangeWatcherTest& test);
    std::set<std::wstring> (*missing)(ChangeWatcherTest& test);
    DWORD within = kAlarmWithin;
};

class WatchedNameGoes : public ChangeWatcherTest, public testing::WithParamInterface<Encryption> {};

std::set<std::wstring> FirstListed(ChangeWatcherTest& t) { return {t.listed[0]}; }
std::set<std::wstring> AllListed(ChangeWatcherTest& t) { return {t.listed.begin(), t.listed.end()}; }

}  // namespace

TEST_P(WatchedNameGoes, AndTheWatcherAlarmsAtOnce)
{
    const DWORD within = GetParam().within;
    const StampWindow stamps = Stamped([&] {
        GetParam().act(*this);
        watcherShutdowns.WaitFor(1, within);
    });
    // A wait of seconds spans more stamps than the two around it.
    ExpectAlarmFor(GetParam().missing(*this), within == kAlarmWithin ? &stamps : nullptr, within);
    EXPECT_EQ(watcherShutdowns.Count(), 1u) << "one start for the batch";
}

namespace {

// Windows may name a file in a notice by its short 8.3 name, "A~1.DOC" for
// "a.docx"; Wine gives long names only. So the decoy goes while nothing
// watches, and the one notice that follows carries its short name.
void GoneAndNamedByItsShortForm(ChangeWatcherTest& t)
{
    t.form->Button40->Click();
    t.WaitUntilSettled();
    ASSERT_TRUE(DeleteFileW(t.listed[0].c_str()));
    t.form->Button27->Click();
    t.form->Timer1->SetEnabled(false);
    t.WaitUntilSettled();
    const std::wstring shortName = t.decoys + L"\\A~1.DOC";
    UniqueFileHandle made(
        CreateFileW(shortName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(static_cast<bool>(made));
    made.reset();
    ASSERT_TRUE(DeleteFileW(shortName.c_str()));
}

}  // namespace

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
        Encryption{"WatchedFolderDeleted", [](auto& t) { RemoveTree(t.decoys); }, AllListed},
        Encryption{"FileSlotsFolderRenamed", [](auto& t) { ASSERT_TRUE(Move(t.slots, t.slots + L"-locked")); },
                   [](auto& t) { return std::set<std::wstring>{t.slotFile}; }},
        Encryption{"FolderSlotsParentRenamed",
                   [](auto& t) { ASSERT_TRUE(Move(t.folder / L"top\\mid", t.folder / L"top\\mid-locked")); }, AllListed,
                   kCheckedWithin},
        Encryption{"ListedFilesFolderMovedWithTheFolderTwoLevelsUp",
                   [](auto& t) {
                       t.folder.Folder(L"bin");
                       ASSERT_TRUE(Move(t.folder / L"top", t.folder / L"bin\\top"));
                   },
                   AllListed, kCheckedWithin},
        Encryption{"ListedFileNamedByItsShortForm", GoneAndNamedByItsShortForm, FirstListed}),
    [](const testing::TestParamInfo<Encryption>& info) { return std::string(info.param.name); });

TEST_F(ChangeWatcherTest, NamesThatAreNotWatchedAndAOneStepReplaceGiveNothing)
{
    // Beside the slot's file, beside the decoy folder, and a hidden file in
    // the decoy folder, which the list leaves out.
    ASSERT_TRUE(Move(unwatched, folder / L"slots\\unwatched.locked"));
    const std::wstring beside = folder.File(L"top\\mid\\beside.txt", 1);
    ASSERT_TRUE(Move(beside, beside + L".locked"));
    const std::wstring hidden = folder.File(L"top\\mid\\decoys\\hidden.txt", 1, FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(DeleteFileW(hidden.c_str()));
    // An editor's save: a new copy replaces the watched name in one step.
    const std::wstring copy = folder.File(L"top\\mid\\decoys\\a.docx.tmp", 9);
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
    // One handle per distinct folder: the folders of the watched files and
    // their parents, the temp folder once for the decoys' and the slot's.
    EXPECT_EQ(Watched(), (std::set<std::wstring>{decoys, folder / L"top\\mid", slots, folder.Path()}));

    const std::wstring added = folder.Folder(L"added");
    const std::wstring file = folder.File(L"added\\d.docx", 1);
    form->Edit26->SetText(added);
    form->RebuildWatchedList();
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
    form->RebuildWatchedList();
    WaitUntilSettled();
    EXPECT_TRUE(form->ChangeWatcher1->WatchedFolders().empty());
    const size_t before = watcherShutdowns.Count();
    ASSERT_TRUE(Move(listed[2], listed[2] + L".locked"));
    EXPECT_FALSE(watcherShutdowns.WaitFor(before + 1, kQuietFor));
}

TEST_F(ChangeWatcherTest, AFolderThatCannotBeWatchedIsLeftToTheCycleWithoutABox)
{
    const std::wstring report = folder / L"gone\\nowhere\\report.docx";
    form->Edit27->SetText(folder / L"no such folder");
    form->Edit15->SetText(report);
    form->RebuildWatchedList();
    WaitUntilSettled();
    EXPECT_EQ(Watched(), (std::set<std::wstring>{decoys, folder / L"top\\mid", slots, folder.Path()}));
    std::set<std::wstring> notWatchable;
    for (const ProgramEvent& event : events.WithId(EventId::FolderNotWatchable))
        notWatchable.insert(event.strings.at(0));
    EXPECT_EQ(notWatchable, (std::set<std::wstring>{folder / L"no such folder", folder / L"gone\\nowhere",
                                                    folder / L"gone"}));
    EXPECT_TRUE(boxes.empty());

    // The cycle finds the slot's file missing, as the watcher cannot.
    form->Timer1Timer();
    EXPECT_EQ(shutdowns.size(), 1u);
    const std::vector<std::wstring> logged = LinesSince(*form->Memo1, lines);
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(logged[0].ends_with(L"  " + report + L" ==> 不存在！")) << WideToUtf8(logged[0]);
    EXPECT_EQ(watcherShutdowns.Count(), 0u);
}

// A share's folders are opened on a helper thread: the local ones are armed
// and alarm meanwhile, and a share that cannot be opened is told once its
// opening failed. (Loopback only; Wine opens no share.)
TEST_F(ChangeWatcherTest, AShareThatCannotBeOpenedIsToldFromItsHelperWhileLocalFoldersAlarm)
{
    const std::wstring share = L"\\\\127.0.0.1\\wk-no-share";
    form->Edit15->SetText(share + L"\\deep\\report.docx");
    form->RebuildWatchedList();
    WaitUntilSettled();
    EXPECT_EQ(Watched(), (std::set<std::wstring>{decoys, folder / L"top\\mid", slots, folder.Path()}));
    const auto toldOf = [this] {
        std::set<std::wstring> told;
        for (const ProgramEvent& event : events.WithId(EventId::FolderNotWatchable))
            told.insert(event.strings.at(0));
        return told;
    };
    const std::set<std::wstring> expected{share, share + L"\\deep"};
    const ULONGLONG end = GetTickCount64() + 10000;
    while (toldOf() != expected && GetTickCount64() < end)
        Sleep(20);
    EXPECT_EQ(toldOf(), expected);
    ASSERT_TRUE(Move(listed[2], listed[2] + L".locked"));
    ExpectAlarmFor({listed[2]}, nullptr);
}

// A folder that could not be opened is tried again at the watcher's checks:
// one made later is watched within a cycle's interval.
TEST_F(ChangeWatcherTest, AFolderThatCouldNotBeOpenedIsWatchedOnceItIsThere)
{
    const std::wstring later = folder / L"later\\deep";
    form->Edit15->SetText(later + L"\\report.docx");
    form->RebuildWatchedList();
    WaitUntilSettled();
    ASSERT_FALSE(Watched().contains(later));
    folder.Folder(L"later\\deep");
    const std::wstring report = folder.File(L"later\\deep\\report.docx", 4);
    ASSERT_TRUE(WaitUntilWatched(later, kCheckedWithin)) << "not opened at the checks";
    EXPECT_FALSE(watcherShutdowns.WaitFor(1, kQuietFor)) << "the file is there";
    ASSERT_TRUE(Move(report, report + L".locked"));
    ExpectAlarmFor({report}, nullptr);
}

// A watched folder deleted and made again: the first deletion alarms, and
// the new folder is watched as the old one was.
TEST_F(ChangeWatcherTest, AFolderDeletedAndMadeAgainIsWatchedAgain)
{
    RemoveTree(decoys);
    ASSERT_TRUE(WaitForWatcherAlarms(1, kAlarmWithin));
    folder.Folder(L"top\\mid\\decoys");
    for (const std::wstring& path : listed)
        folder.File(path.substr(folder.Path().size() + 1), 4);
    ASSERT_TRUE(WaitUntilWatched(decoys, kCheckedWithin)) << "not opened again";
    Sleep(kQuietFor);  // the new files' notices
    const size_t before = WatcherAlarms().size();
    ASSERT_TRUE(Move(listed[1], listed[1] + L".locked"));
    ASSERT_TRUE(WaitForWatcherAlarms(before + 1, kAlarmWithin)) << "the new folder is not watched";
    EXPECT_EQ(WatcherAlarms().back(), listed[1]);
}

// A decoy folder swapped for another (renamed away, and a folder of copies,
// or a junction to one, renamed into its place) has its decoys gone,
// whatever the copies: the watcher keeps each folder's identity from its
// first open, and one of another identity opened in its place is the
// alarm. A listed file's folder is not watched from its parent, so the
// swap is found at the watcher's next check, by the handle that moved.
TEST_F(ChangeWatcherTest, ADecoyFolderSwappedForCopiesIsItsDecoysGone)
{
    const std::wstring swapped = folder.Folder(L"swap\\decoys");
    const std::wstring report = folder.File(L"swap\\decoys\\report.docx", 4);
    form->Edit15->SetText(report);
    form->RebuildWatchedList();
    WaitUntilSettled();
    ASSERT_TRUE(WaitUntilWatched(swapped, kCheckedWithin));
    folder.Folder(L"swap\\copies");
    folder.File(L"swap\\copies\\report.docx", 4);

    ASSERT_TRUE(Move(swapped, folder / L"swap\\away"));
    ASSERT_TRUE(Move(folder / L"swap\\copies", swapped));
    ExpectAlarmFor({report}, nullptr, kCheckedWithin);
}

// An error inside a batch of notices ends neither the program nor the
// watch: a cycle runs at once and alarms, and the next notice is heard.
TEST_F(ChangeWatcherTest, AnErrorInsideANoticeLeavesTheAlarmToACycleAtOnce)
{
    SetEventRecorder([this](const ProgramEvent& event) {
        if (GetCurrentThreadId() != windowThread && LOWORD(event.id) == EventId::Alarm &&
            events.WithId(EventId::Alarm).empty()) {
            events.Add(ProgramEvent{event.id, event.type, {L"thrown"}});
            throw std::bad_alloc();
        }
        events.Add(event);
    });
    form->Timer1->SetEnabled(true);  // monitoring on, the next tick 3 s away
    ASSERT_TRUE(Move(listed[0], listed[0] + L".locked"));
    const ULONGLONG end = GetTickCount64() + kAlarmWithin;
    while (shutdowns.empty() && GetTickCount64() < end)
        PumpMessages(10);
    EXPECT_EQ(events.WithId(EventId::Alarm).size(), 2u) << "the thrown one, then the cycle's";
    ASSERT_EQ(shutdowns.size(), 1u) << "no cycle at once";
    std::vector<std::wstring> misses;
    for (const std::wstring& line : LinesSince(*form->Memo1, lines))
        if (line.ends_with(L" ==> 不存在！"))
            misses.push_back(line);
    ASSERT_EQ(misses.size(), 1u);
    EXPECT_NE(misses[0].find(L"  " + listed[0] + L" ==> "), std::wstring::npos) << WideToUtf8(misses[0]);

    form->Timer1->SetEnabled(false);
    ASSERT_TRUE(Move(listed[1], listed[1] + L".locked"));
    ASSERT_TRUE(WaitForWatcherAlarms(1, kAlarmWithin)) << "the watcher no longer hears";
    EXPECT_EQ(WatcherAlarms().back(), listed[1]);
}

// Many renames at once can overflow the system's buffer of notices; the
// watched file among them still alarms.
// Renames of unlisted files beside the slot's file, in a watched folder,
// each renamed back and forth.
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
        names.push_back(folder.File(L"slots\\bulk" + std::to_wstring(i) + L".txt"));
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
    form->RebuildWatchedList();
    WaitUntilSettled();
    std::vector<std::wstring> names;
    for (int i = 0; i < 10; ++i)
        names.push_back(folder.File(L"slots\\bulk" + std::to_wstring(i) + L".txt"));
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

// A drive that holds watched folders, removed as Windows removes it: it
// asks the holders of handles on it first (DBT_DEVICEQUERYREMOVE to the
// window registered for the handle), then tells of a failed removal
// (DBT_DEVICEQUERYREMOVEFAILED), or of a removal without warning and the
// drive's return by its letter, to every window (DBT_DEVICEREMOVECOMPLETE,
// DBT_DEVICEARRIVAL). Asked, the watcher has closed its handles there by
// the time the message returns, and opens none there at its checks; what
// goes meanwhile is out of reach, and once the drive stays or is back the
// folders are watched again and tested whole. Wine sends no such message
// and holds no drive back for an open handle: the test sends them.
struct DriveRemoval {
    const char* name;
    UINT removed;  // how the removal is told
    UINT stays;    // how its end is told
};

class ADriveIsRemoved : public ChangeWatcherTest, public testing::WithParamInterface<DriveRemoval> {
public:
    LRESULT Tell(UINT event, const std::wstring& on)
    {
        if (event == DBT_DEVICEQUERYREMOVE || event == DBT_DEVICEQUERYREMOVEFAILED) {
            DEV_BROADCAST_HANDLE notice{};
            notice.dbch_size = sizeof(notice);
            notice.dbch_devicetype = DBT_DEVTYP_HANDLE;
            if (event == DBT_DEVICEQUERYREMOVE)
                handle = form->ChangeWatcher1->WatchedHandle(on);
            notice.dbch_handle = handle;
            return SendMessageW(form->Handle(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice));
        }
        DEV_BROADCAST_VOLUME notice{};
        notice.dbcv_size = sizeof(notice);
        notice.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        notice.dbcv_unitmask = 1u << (towupper(on[0]) - L'A');
        return SendMessageW(form->Handle(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice));
    }
    HANDLE handle = nullptr;
};

TEST_P(ADriveIsRemoved, AndTheWatcherLetsGoOfItsFoldersThereUntilItStays)
{
    ASSERT_NE(form->ChangeWatcher1->WatchedHandle(decoys), nullptr);
    EXPECT_EQ(Tell(GetParam().removed, decoys), TRUE) << "a removal is never refused";
    if (GetParam().removed != DBT_DEVICEQUERYREMOVE) {  // told, not asked: nothing waits for the watcher
        const ULONGLONG end = GetTickCount64() + kAlarmWithin;
        while (!Watched().empty() && GetTickCount64() < end)
            Sleep(20);
    }
    EXPECT_EQ(Watched(), std::set<std::wstring>{}) << "every folder here is on the drive";
    ASSERT_TRUE(Move(listed[0], listed[0] + L".locked"));
    EXPECT_FALSE(watcherShutdowns.WaitFor(1, kCheckedWithin)) << "out of reach is no alarm";
    EXPECT_EQ(Watched(), std::set<std::wstring>{}) << "opened again at a check";

    Tell(GetParam().stays, decoys);
    ASSERT_TRUE(WaitUntilWatched(decoys, kAlarmWithin));
    EXPECT_EQ(Watched(), (std::set<std::wstring>{decoys, folder / L"top\\mid", slots, folder.Path()}));
    ExpectAlarmFor({listed[0]}, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, ADriveIsRemoved,
    testing::Values(DriveRemoval{"AskedAndRefusedElsewhere", DBT_DEVICEQUERYREMOVE, DBT_DEVICEQUERYREMOVEFAILED},
                    DriveRemoval{"AskedAndTheDriveComesBack", DBT_DEVICEQUERYREMOVE, DBT_DEVICEARRIVAL},
                    DriveRemoval{"WithoutWarningAndTheDriveComesBack", DBT_DEVICEREMOVECOMPLETE,
                                 DBT_DEVICEARRIVAL}),
    [](const testing::TestParamInfo<DriveRemoval>& info) { return std::string(info.param.name); });

// A decoy on a drive letter that goes away while it is watched (a USB drive
// pulled out, a mapped letter dropped) is out of reach, not gone: the
// watcher finds its folder gone from its text at a check and tests the
// decoy, and its drive's root does not answer, so nothing alarms. Once the
// drive is back, the folder is watched again, and a rename alarms. The
// prefix's F: is a link in dosdevices to its drive_f, which goes away for
// the test (moved aside, as Wine sees it through Z:).
TEST_F(ChangeWatcherTest, ADecoyWhoseDriveGoesIsOutOfReachNotGone)
{
    const wchar_t* const prefix = _wgetenv(L"WINEPREFIX");
    if (prefix == nullptr || GetDriveTypeW(L"F:\\") == DRIVE_NO_ROOT_DIR)
        GTEST_SKIP() << "no prefix with a drive F: of its own";
    std::wstring drive = std::wstring(L"Z:") + prefix + L"/drive_f";
    std::replace(drive.begin(), drive.end(), L'/', L'\\');
    const std::wstring aside = drive + L"-away";
    const std::wstring decoys = L"F:\\wk-watch-" + std::to_wstring(GetCurrentProcessId()) + L"\\decoys";
    const std::wstring decoy = decoys + L"\\r.docx";
    struct Cleanup {
        std::wstring drive, aside, top;
        ~Cleanup()
        {
            MoveFileW(aside.c_str(), drive.c_str());
            RemoveTree(top);
        }
    } const cleanup{drive, aside, decoys.substr(0, decoys.rfind(L'\\'))};
    RemoveTree(cleanup.top);  // left by a run cut short
    ASSERT_TRUE(CreateDirectoryW(cleanup.top.c_str(), nullptr) && CreateDirectoryW(decoys.c_str(), nullptr))
        << GetLastError();
    UniqueFileHandle(CreateFileW(decoy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)).reset();
    form->Edit16->SetText(decoy);
    form->RebuildWatchedList();
    WaitUntilSettled();
    ASSERT_TRUE(WaitUntilWatched(decoys, kCheckedWithin));

    ASSERT_TRUE(MoveFileW(drive.c_str(), aside.c_str())) << GetLastError();
    EXPECT_FALSE(watcherShutdowns.WaitFor(1, kCheckedWithin + kCheckIntervalMilliseconds))
        << "a drive that does not answer is no alarm";
    EXPECT_FALSE(Watched().contains(decoys));

    ASSERT_TRUE(MoveFileW(aside.c_str(), drive.c_str())) << GetLastError();
    ASSERT_TRUE(WaitUntilWatched(decoys, kCheckedWithin)) << "not watched again";
    EXPECT_FALSE(watcherShutdowns.WaitFor(1, kQuietFor)) << "the decoy is there";
    ASSERT_TRUE(Move(decoy, decoy + L".locked"));
    ExpectAlarmFor({decoy}, nullptr);
}

// A fixed drive's letter taken away (mountvol D: /D) while its volume
// stays: the decoy's path by its letter does not answer, yet the notice of
// its rename still comes on the folder's handle, whose volume answers for
// it. Windows only: Wine opens no path by a volume's name and takes no
// letter away, so the existence test stands in for Windows here: a path by
// the letter is out of reach, one on the volume answers as the folder does.
TEST_F(ChangeWatcherTest, WindowsOnlyADecoyWhoseLetterWasTakenAwayIsTestedOnItsFoldersVolume)
{
    const std::wstring letterRoot = decoys.substr(0, 3);  // "C:\"
    SetDecoyPresenceTest([&](const std::wstring& path) {
        if (path.starts_with(letterRoot))
            return FilePresence::OutOfReach;
        const std::wstring volume = L"\\\\?\\Volume{";
        const size_t close = path.find(L"}\\");
        if (!path.starts_with(volume) || close == std::wstring::npos)
            return FilePresence::OutOfReach;
        return TestFilePresence(letterRoot + path.substr(close + 2));
    });
    struct PutBack {
        ~PutBack() { SetDecoyPresenceTest({}); }
    } const putBack;

    ASSERT_TRUE(Move(listed[0], listed[0] + L".locked"));
    ExpectAlarmFor({listed[0]}, nullptr);
}
