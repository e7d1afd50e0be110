// One alarm is not a loop: the start after an alarm's shutdown finds the
// same decoys missing, says so, holds the shutdown for them and guards the
// rest; a decoy newly gone is the alarm as always, and a decoy back or its
// slot cancelled is guarded again.
#include "watch/AlarmMemory.h"
#include "watch/Reach.h"
#include "watch/WatchFixture.h"

#include <algorithm>

namespace {

class AlarmMemoryTest : public WatchTest {
protected:
    bool CreateOnSetUp() const override { return false; }

    // Folder slot 1 with three decoys and file slot 1, saved; then the
    // decoy deleted by mistake, the alarm it raised, and the boot after
    // its shutdown (the program started again).
    void AlarmAndStartAgain(const std::wstring& deleted)
    {
        Create();
        form->Edit25->SetText(decoys);
        form->Edit14->SetText(fileSlot);
        form->Button38->Click();
        ASSERT_TRUE(DeleteFileW(deleted.c_str()));
        form->Timer1Timer();
        ASSERT_EQ(shutdowns.size(), 1u) << "no alarm to start from";
        form.reset();
        shutdowns.clear();
        events.Clear();
        Create();
    }
    bool Remembered(const std::wstring& path) const
    {
        const std::vector<std::wstring> memory = ReadAlarmMemory();
        return std::find(memory.begin(), memory.end(), path) != memory.end();
    }
    std::vector<std::wstring> HeldLinesSince(int from) const
    {
        std::vector<std::wstring> held;
        for (const std::wstring& line : LinesSince(*form->Memo1, from))
            if (line.ends_with(kHeldVerdict))
                held.push_back(line);
        return held;
    }

    void SetUp() override
    {
        WatchTest::SetUp();
        decoys = folder.Folder(L"decoys");
        for (const wchar_t* name : {L"a.docx", L"b.xlsx", L"c.pdf"})
            folder.File(L"decoys\\" + std::wstring(name), 10);
        fileSlot = folder.File(L"slot.txt", 5);
    }

    std::wstring decoys, fileSlot;
};

}  // namespace

TEST_F(AlarmMemoryTest, TheStartAfterAnAlarmHoldsItsShutdownAndGuardsTheRest)
{
    const std::wstring deleted = decoys + L"\\a.docx";
    AlarmAndStartAgain(deleted);
    int lines = form->Memo1->Lines().Count();
    form->Timer1Timer();
    EXPECT_TRUE(shutdowns.empty()) << "the same decoy shut the computer down again";
    const std::vector<std::wstring> held = HeldLinesSince(lines);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NE(held[0].find(deleted), std::wstring::npos) << WideToUtf8(held[0]);
    const std::vector<ProgramEvent> records = events.WithId(EventId::AlarmHeld);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strings, (std::vector<std::wstring>{L"1", deleted}));
    EXPECT_TRUE(events.WithId(EventId::Alarm).empty());

    lines = form->Memo1->Lines().Count();
    form->Timer1Timer();
    EXPECT_TRUE(HeldLinesSince(lines).empty()) << "told once, not every cycle";
    EXPECT_TRUE(shutdowns.empty());

    // Newly gone: the alarm as always, naming only it. The watcher may
    // report it too, before or beside the cycle: one shutdown either way.
    const std::wstring renamed = decoys + L"\\b.xlsx";
    ASSERT_TRUE(MoveFileW(renamed.c_str(), (renamed + L".locked").c_str()));
    form->Timer1Timer();
    EXPECT_EQ(shutdowns.size(), 1u) << "a decoy newly gone raised no alarm";
    const std::vector<ProgramEvent> alarms = events.WithId(EventId::Alarm);
    ASSERT_FALSE(alarms.empty());
    for (const ProgramEvent& alarm : alarms) {
        EXPECT_EQ(alarm.strings.back(), renamed);
        EXPECT_EQ(std::count(alarm.strings.begin(), alarm.strings.end(), deleted), 0) << "the held decoy named again";
    }
}

// What ends the hold: the decoy back (and gone again, the alarm), or its
// slot cancelled.
TEST_F(AlarmMemoryTest, ADecoyBackOrItsSlotCancelledIsGuardedAgain)
{
    const std::wstring deleted = decoys + L"\\c.pdf";
    AlarmAndStartAgain(deleted);
    form->Timer1Timer();
    ASSERT_TRUE(shutdowns.empty());
    folder.File(L"decoys\\c.pdf", 10);  // put back
    form->Timer1Timer();
    EXPECT_FALSE(Remembered(deleted)) << "the decoy back is still remembered";
    ASSERT_TRUE(DeleteFileW(deleted.c_str()));
    form->Timer1Timer();
    EXPECT_EQ(shutdowns.size(), 1u) << "the decoy back and gone again raised no alarm";

    form.reset();
    shutdowns.clear();
    DeleteSettingsKey();
    AlarmAndStartAgain(fileSlot);
    form->Timer1Timer();
    ASSERT_TRUE(shutdowns.empty());
    ASSERT_TRUE(Remembered(fileSlot));
    form->Button8->Click();  // file slot 1 cancelled
    EXPECT_FALSE(Remembered(fileSlot)) << "the cancelled slot is still remembered";
}
