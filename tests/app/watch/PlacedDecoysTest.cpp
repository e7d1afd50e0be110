// The program's own decoys through the window: placed from the tray menu
// into folders of the test's own, shown in the watched list marked as
// placed, guarded by the change watcher and the cycle as the slots' files
// are; placing and removing with monitoring on raise no alarm, and removal
// leaves a file whose content changed and says so.
#include "app/PlacedDecoysCommand.h"
#include "watch/PlacedDecoys.h"
#include "watch/WatchFixture.h"

namespace {

class PlacedDecoysFormTest : public WatchTest {
protected:
    void SetUp() override
    {
        WatchTest::SetUp();
        places = {folder.Folder(L"Desktop"), folder.Folder(L"Documents")};
        SetDecoyPlaces([this] { return places; });
    }

    // The rows marked as placed, by their paths.
    std::vector<std::wstring> PlacedRows() const
    {
        std::vector<std::wstring> paths;
        for (int row = 1; row < form->StringGrid1->RowCount(); ++row)
            if (form->StringGrid1->Cells(0, row).rfind(L"置", 0) == 0)
                paths.push_back(form->StringGrid1->Cells(1, row));
        return paths;
    }

    // The watcher has taken its paths, and had time to see any notice.
    void Settle()
    {
        for (const ULONGLONG end = GetTickCount64() + 3000; !form->ChangeWatcher1->Settled();)
            if (GetTickCount64() >= end || (Sleep(10), false))
                break;
        Sleep(300);
    }

    // No alarm of either kind: the watcher's start of the shutdown, or a
    // cycle's.
    void ExpectNoAlarm()
    {
        Settle();
        form->Timer1Timer();
        EXPECT_EQ(watcherShutdowns.Count(), 0u);
        EXPECT_TRUE(shutdowns.empty());
        EXPECT_EQ(form->Button36->Caption(), L"監控中...");
    }

    std::vector<std::wstring> places;
};

TEST_F(PlacedDecoysFormTest, PlacingAndRemovingWithMonitoringOnRaiseNoAlarm)
{
    form->N4Click();
    const std::vector<std::wstring> placed = PlacedRows();
    ASSERT_EQ(placed.size(), 6u);  // per place: the file and the folder's two
    EXPECT_EQ(placed, PlacedFilePaths(ReadPlacedList()));
    EXPECT_TRUE(PlacingWanted());
    ExpectNoAlarm();

    form->N5Click();
    EXPECT_TRUE(PlacedRows().empty());
    EXPECT_TRUE(ReadPlacedList().empty());
    EXPECT_FALSE(PlacingWanted());
    for (const std::wstring& path : placed)
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << WideToUtf8(path);
    ExpectNoAlarm();
    EXPECT_TRUE(form->ChangeWatcher1->Settled());
}

TEST_F(PlacedDecoysFormTest, APlacedDecoyRenamedIsTheAlarmOfTheWatcherAndOfTheCycle)
{
    form->N4Click();
    const std::vector<std::wstring> placed = PlacedRows();
    ASSERT_FALSE(placed.empty());
    Settle();
    ASSERT_TRUE(MoveFileW(placed[0].c_str(), (placed[0] + L".locked").c_str())) << GetLastError();
    EXPECT_TRUE(watcherShutdowns.WaitFor(1, 3000));
    form->Timer1Timer();
    EXPECT_EQ(shutdowns.size(), 1u);
    EXPECT_EQ(form->Button36->Caption(), L"中獎了，按這裡關機！");
}

// Another copy of the program (another user's window, the setup) removes
// the placed decoys as every copy does, the stored list emptied before the
// first file goes, pausing only the service and its own watcher: this
// window, which took them at its last rebuild, raises no alarm for it,
// from its watcher or its cycle, nor when monitoring starts again over the
// same rows. A list that cannot be read leaves every placed decoy an alarm.
TEST_F(PlacedDecoysFormTest, AnotherCopysRemovalIsNoAlarmHere)
{
    form->N4Click();
    const std::vector<std::wstring> placed = PlacedRows();
    ASSERT_FALSE(placed.empty());
    Settle();
    TPauseRequest otherCopysPause;
    const RemovalOutcome outcome = RemovePlacedDecoys(otherCopysPause, [] { return true; });
    EXPECT_TRUE(outcome.stayed.empty());
    for (const std::wstring& path : placed)
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << WideToUtf8(path);
    ExpectNoAlarm();
    EXPECT_EQ(PlacedRows(), placed) << "the rows stay until this window's next rebuild";
    form->Button40Click();
    form->Button27Click();
    ExpectNoAlarm();
}

TEST_F(PlacedDecoysFormTest, APlacedDecoyGoneWhileItsListCannotBeReadIsTheAlarm)
{
    form->N4Click();
    const std::vector<std::wstring> placed = PlacedRows();
    ASSERT_FALSE(placed.empty());
    Settle();
    const DWORD unreadable = 1;  // a value of another type than the list's
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, kPlacedValueName, REG_DWORD, &unreadable,
                              sizeof(unreadable)),
              ERROR_SUCCESS);
    ASSERT_TRUE(DeleteFileW(placed[0].c_str())) << GetLastError();
    EXPECT_TRUE(watcherShutdowns.WaitFor(1, 3000));
    form->Timer1Timer();
    EXPECT_EQ(shutdowns.size(), 1u);
}

TEST_F(PlacedDecoysFormTest, RemovalLeavesAFileWhoseContentChangedAndTheLogSaysSo)
{
    form->N4Click();
    const std::vector<std::wstring> placed = PlacedRows();
    ASSERT_FALSE(placed.empty());
    form->Button40Click();  // the user stops monitoring to open one
    {
        UniqueFileHandle file(CreateFileW(placed[0].c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD wrote = 0;
        ASSERT_TRUE(file && WriteFile(file.get(), "edited", 6, &wrote, nullptr));
    }
    form->Button27Click();
    form->N5Click();
    EXPECT_NE(GetFileAttributesW(placed[0].c_str()), INVALID_FILE_ATTRIBUTES);
    const std::vector<std::wstring> lines = LinesOf(*form->Memo1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
        return line.find(placed[0]) != std::wstring::npos && line.find(L"保留") != std::wstring::npos;
    }));
    for (size_t i = 1; i < placed.size(); ++i)
        EXPECT_EQ(GetFileAttributesW(placed[i].c_str()), INVALID_FILE_ATTRIBUTES) << WideToUtf8(placed[i]);
    ExpectNoAlarm();
}

// Where the user wants them, a start places decoys for a place that has
// none (a new profile or drive) and leaves those placed before.
class PlacedDecoysStartTest : public PlacedDecoysFormTest {
protected:
    bool CreateOnSetUp() const override { return false; }
};

TEST_F(PlacedDecoysStartTest, AStartPlacesForANewPlaceOnlyWhereTheUserWantsThem)
{
    Create();
    EXPECT_TRUE(ReadPlacedList().empty());  // never asked for: nothing placed
    form->N4Click();
    const PlacedList before = ReadPlacedList();
    form.reset();
    places.push_back(folder.Folder(L"D drive"));
    Create();
    const PlacedList after = ReadPlacedList();
    ASSERT_EQ(after.size(), before.size() + 4);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(PlacedRows().size(), 9u);
}

// The setups' removal has no window: its exit code counts what stayed, and
// the Event Log names it.
TEST_F(PlacedDecoysStartTest, TheSetupsRemovalNamesWhatStayedInTheEventLog)
{
    ASSERT_EQ(RunPlacedDecoysCommand(kPlaceDecoysArgument), std::optional<int>(0));
    const std::vector<std::wstring> placed = PlacedFilePaths(ReadPlacedList());
    ASSERT_FALSE(placed.empty());
    {
        UniqueFileHandle file(CreateFileW(placed[0].c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD wrote = 0;
        ASSERT_TRUE(file && WriteFile(file.get(), "edited", 6, &wrote, nullptr));
    }
    EXPECT_EQ(RunPlacedDecoysCommand(kRemoveDecoysArgument), std::optional<int>(1));
    const std::vector<ProgramEvent> records = events.WithId(EventId::PlacedDecoysStayed);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strings, (std::vector<std::wstring>{L"1", placed[0]}));
    EXPECT_EQ(records[0].type, EVENTLOG_WARNING_TYPE);

    events.Clear();
    ASSERT_EQ(RunPlacedDecoysCommand(kPlaceDecoysArgument), std::optional<int>(0));
    EXPECT_EQ(RunPlacedDecoysCommand(kRemoveDecoysArgument), std::optional<int>(0));
    EXPECT_TRUE(events.WithId(EventId::PlacedDecoysStayed).empty()) << "a removal that left nothing";
}

}  // namespace
