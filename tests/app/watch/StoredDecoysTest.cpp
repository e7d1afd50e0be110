// The decoys a start checks are those the last rebuild listed, kept in the
// settings key: a decoy renamed while no guard ran is missed at the next
// start, a folder out of reach at the start keeps its decoys, and the
// rebuild, a pick and a clear make the list anew.
#include "watch/StoredDecoys.h"
#include "watch/WatchFixture.h"

#include <algorithm>

namespace {

class StoredDecoysTest : public WatchTest {
protected:
    bool CreateOnSetUp() const override { return false; }

    void SetUp() override
    {
        WatchTest::SetUp();
        decoys = folder.Folder(L"decoys");
        for (const wchar_t* name : {L"a.docx", L"b.xlsx", L"c.pdf"})
            folder.File(L"decoys\\" + std::wstring(name), 10);
    }

    // A run of the window program that picks the folder into slot 1 and
    // ends, as the user would.
    void PickDecoysAndEnd()
    {
        Create();
        form->Edit25->SetText(decoys);
        form->Button38->Click();
        form.reset();
    }
    std::vector<std::wstring> SortedListed() const
    {
        std::vector<std::wstring> paths = ListedPaths(*form->StringGrid1);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::wstring> Expected(std::initializer_list<const wchar_t*> names) const
    {
        std::vector<std::wstring> paths;
        for (const wchar_t* name : names)
            paths.push_back(decoys + L"\\" + name);
        return paths;
    }

    std::wstring decoys;
};

}  // namespace

// Renamed while the program was ended: the next start lists the decoy as
// it was, and its first cycle is the alarm (listing the folder again would
// have taken b.xlsx.locked as a new decoy, and never alarmed).
TEST_F(StoredDecoysTest, ADecoyRenamedWhileNoGuardRanIsMissedAtTheNextStart)
{
    PickDecoysAndEnd();
    const std::wstring renamed = decoys + L"\\b.xlsx";
    ASSERT_TRUE(MoveFileW(renamed.c_str(), (renamed + L".locked").c_str()));

    Create();
    EXPECT_EQ(SortedListed(), Expected({L"a.docx", L"b.xlsx", L"c.pdf"}));
    form->Timer1Timer();
    EXPECT_EQ(shutdowns.size(), 1u) << "no alarm for the decoy renamed meanwhile";
    const std::vector<ProgramEvent> alarms = events.WithId(EventId::Alarm);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].strings.back(), renamed);
}

// A folder out of reach at the start (Wine has no client for shares: a UNC
// path is out of reach at once) keeps the decoys its last rebuild listed:
// they are watched, counted out of reach, no alarm, and the list stays
// stored for the start when the share answers.
TEST_F(StoredDecoysTest, AFolderOutOfReachAtTheStartKeepsItsStoredDecoys)
{
    const std::wstring share = L"\\\\127.0.0.1\\wk-no-share\\decoys";
    const std::wstring onShare = share + L"\\report.docx";
    WriteStoredString(L"Wardkeep Folder01", share);
    ASSERT_TRUE(StoreFolderFiles({share}, {{{onShare, 7}}}));

    Create();
    EXPECT_EQ(ListedPaths(*form->StringGrid1), std::vector<std::wstring>{onShare});
    EXPECT_EQ(form->StringGrid1->Cells(2, 1), L"7");
    form->Timer1Timer();
    EXPECT_TRUE(shutdowns.empty());
    const std::vector<ProgramEvent> outOfReach = events.WithId(EventId::OutOfReach);
    ASSERT_EQ(outOfReach.size(), 1u);
    EXPECT_EQ(outOfReach[0].strings.back(), onShare);
    form.reset();
    Create();
    EXPECT_EQ(ListedPaths(*form->StringGrid1), std::vector<std::wstring>{onShare}) << "the stored list was lost";
}

// What makes the list anew, and what only shows the stored one: the
// rebuild and a save take a file added since, the restore does not; a
// slot changed behind the program's back (here by hand in the registry)
// is listed at the start, and that list kept.
TEST_F(StoredDecoysTest, TheRebuildMakesTheListAnewAndTheRestoreShowsTheStoredOne)
{
    PickDecoysAndEnd();
    Create();
    folder.File(L"decoys\\d.txt", 1);
    form->Button39->Click();
    EXPECT_EQ(SortedListed(), Expected({L"a.docx", L"b.xlsx", L"c.pdf"})) << "the restore listed the folder again";
    form->Button56->Click();
    EXPECT_EQ(SortedListed(), Expected({L"a.docx", L"b.xlsx", L"c.pdf", L"d.txt"}));
    folder.File(L"decoys\\e.txt", 1);
    form->Button10->Click();  // the slot cleared
    EXPECT_TRUE(ListedPaths(*form->StringGrid1).empty());
    form->Edit25->SetText(decoys);
    form->Button38->Click();
    form.reset();

    const std::wstring other = folder.Folder(L"other");
    const std::wstring inOther = folder.File(L"other\\x.txt", 1);
    WriteStoredString(L"Wardkeep Folder02", other);
    Create();
    EXPECT_EQ(ListedPaths(*form->StringGrid1).size(), 6u);
    EXPECT_EQ(ListedPaths(*form->StringGrid1).back(), inOther);
    ASSERT_TRUE(DeleteFileW(inOther.c_str()));
    form.reset();
    Create();
    EXPECT_EQ(ListedPaths(*form->StringGrid1).back(), inOther) << "the list made at the start was not kept";
}
