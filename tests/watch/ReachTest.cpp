// Decoys out of reach in the cycle: what the tracker makes of each result,
// a drive letter taken from the prefix while the cycle runs (out of reach,
// no alarm; back; then renamed, the alarm), and a share that does not
// answer beside a local decoy that is renamed (the local alarm comes as
// fast as without the share).
#include "watch/WatchFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr const wchar_t* kClosing = L"  恭喜，檔案都還在！";

TEST(ReachTracker, OneChangeALineNeverOneACycle)
{
    constexpr FilePresence kPresent = FilePresence::Present, kMissing = FilePresence::Missing,
                           kOut = FilePresence::OutOfReach;
    struct Step {
        const char* name;
        FilePresence presence;
        ReachChange change;
    };
    const Step steps[] = {
        {"present", kPresent, ReachChange::None},
        {"goes out of reach", kOut, ReachChange::WentOutOfReach},
        {"still out of reach", kOut, ReachChange::None},
        {"back, and present", kPresent, ReachChange::CameBack},
        {"out again", kOut, ReachChange::WentOutOfReach},
        {"back, and gone", kMissing, ReachChange::CameBack},
        {"still gone", kMissing, ReachChange::None},
        {"out from gone", kOut, ReachChange::WentOutOfReach},
    };
    ReachTracker tracker;
    const std::wstring path = L"\\\\server\\share\\decoy.docx";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(tracker.Note(path, step.presence), step.change);
        tracker.EndCycle();
        EXPECT_EQ(tracker.IsOutOfReach(path), step.presence == kOut);
    }
}

TEST(ReachTracker, APathTwiceInACycleChangesOnceAndOneNoCycleNamesIsForgotten)
{
    ReachTracker tracker;
    const std::wstring slot = L"R:\\decoy.txt", other = L"R:\\other.txt";
    EXPECT_EQ(tracker.Note(slot, FilePresence::OutOfReach), ReachChange::WentOutOfReach);
    EXPECT_EQ(tracker.Note(slot, FilePresence::OutOfReach), ReachChange::None) << "listed and in a slot";
    EXPECT_EQ(tracker.Note(other, FilePresence::OutOfReach), ReachChange::WentOutOfReach);
    tracker.EndCycle();
    // A path whose share is still being tested keeps its state.
    tracker.Keep(slot);
    tracker.EndCycle();
    EXPECT_TRUE(tracker.IsOutOfReach(slot));
    EXPECT_FALSE(tracker.IsOutOfReach(other)) << "taken off the list";
    EXPECT_EQ(tracker.Note(other, FilePresence::OutOfReach), ReachChange::WentOutOfReach) << "put on again";
}

// One share that does not answer holds up only its own paths: the other
// share's answer is there when the cycle stops waiting, and the silent
// one's path has none yet.
TEST(ShareTests, AShareThatDoesNotAnswerHoldsUpOnlyItsOwnPaths)
{
    const auto release = std::make_shared<UniqueKernelHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    TShareTests tests([release](const std::wstring& path) {
        if (path.starts_with(L"\\\\silent\\"))
            WaitForSingleObject(release->get(), 20000);
        return path.ends_with(L"gone.txt") ? FilePresence::Missing : FilePresence::Present;
    });
    // The silent share comes first in the cycle's order.
    const std::vector<std::wstring> paths = {L"\\\\silent\\x\\decoy.txt", L"\\\\answers\\x\\decoy.txt",
                                             L"\\\\answers\\x\\gone.txt"};
    tests.Start(paths);
    const ULONGLONG start = GetTickCount64();
    const std::vector<std::optional<FilePresence>> results = tests.Results(paths, 300);
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_EQ(results, (std::vector<std::optional<FilePresence>>{std::nullopt, FilePresence::Present,
                                                                 FilePresence::Missing}));
    EXPECT_GE(waited, 250u) << "it waits for the silent share within its bound";
    EXPECT_LT(waited, 1000u);

    // Still silent: not asked again, and not waited for.
    tests.Start(paths);
    const ULONGLONG again = GetTickCount64();
    EXPECT_EQ(tests.Results(paths, 300)[1], FilePresence::Present);
    EXPECT_LT(GetTickCount64() - again, 250u);
    SetEvent(release->get());
}

// Runs a program of the host, and waits until `done` says it has done its
// work: Wine starts a Unix program as a process but gives no handle to
// wait on or exit code to read. What it hands back is not closed: under
// WOW64 those values may be handles this process holds for other things
// (closing them took the registry's handle of HKEY_LOCAL_MACHINE from the
// tests that came after).
template <class Done>
bool RunOnHost(const std::wstring& commandLine, Done done)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        ADD_FAILURE() << "cannot run " << WideToUtf8(commandLine) << ": error " << GetLastError();
        return false;
    }
    for (const ULONGLONG end = GetTickCount64() + 10000; !done();) {
        if (GetTickCount64() > end) {
            ADD_FAILURE() << WideToUtf8(commandLine) << " did not do its work within 10 s";
            return false;
        }
        Sleep(10);
    }
    return true;
}

bool Answers(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// A drive letter of the prefix, a link in its dosdevices folder to a host
// folder of its own, that a test takes away and puts back while the
// program runs, as Windows takes away a pulled USB drive or a mapped
// letter. Wine only: it needs the host's programs.
class PrefixDrive {
public:
    PrefixDrive()
    {
        prefix_ = Environment(L"WINEPREFIX");
        const DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'R'; letter <= L'Y'; ++letter)
            if ((used & (1u << (letter - L'A'))) == 0) {
                letter_ = letter;
                break;
            }
        if (prefix_.empty() || !letter_)
            return;
        target_ = L"/tmp/wk-reach-drive-" + std::to_wstring(GetCurrentProcessId());
        link_ = prefix_ + L"/dosdevices/" + std::wstring(1, static_cast<wchar_t>(towlower(letter_))) + L":";
        made_ = RunOnHost(L"/bin/mkdir -p " + target_, [this] { return Answers(L"Z:" + target_); }) && PutBack();
    }
    ~PrefixDrive()
    {
        if (!target_.empty()) {
            RunOnHost(L"/bin/rm -f " + link_, [this] { return !Answers(Root()); });
            RunOnHost(L"/bin/rm -rf " + target_, [this] { return !Answers(L"Z:" + target_); });
        }
    }
    PrefixDrive(const PrefixDrive&) = delete;
    PrefixDrive& operator=(const PrefixDrive&) = delete;

    bool Made() const { return made_; }
    std::wstring Root() const { return std::wstring(1, letter_) + L":\\"; }
    bool TakeAway() { return RunOnHost(L"/bin/rm " + link_, [this] { return !Answers(Root()); }); }
    bool PutBack()
    {
        return RunOnHost(L"/bin/ln -sfn " + target_ + L" " + link_, [this] { return Answers(Root()); });
    }

private:
    std::wstring prefix_, target_, link_;
    wchar_t letter_ = 0;
    bool made_ = false;
};

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class ReachTest : public WatchTest {
protected:
    // One cycle; the lines it added, each without the cycle stamp it must
    // begin with, the closing line left out.
    std::vector<std::wstring> CycleLines()
    {
        const int lines = form->Memo1->Lines().Count();
        form->Timer1Timer();
        const std::wstring stamp = form->Edit23->Text();
        std::vector<std::wstring> added = LinesSince(*form->Memo1, lines);
        EXPECT_FALSE(added.empty() || added.back() != stamp + kClosing) << "no closing line";
        if (!added.empty())
            added.pop_back();
        for (std::wstring& line : added) {
            EXPECT_TRUE(line.starts_with(stamp)) << WideToUtf8(line);
            line.erase(0, stamp.size());
        }
        return added;
    }
    // A line of the cycle about the path, past its stamp.
    static std::wstring Said(const std::wstring& path, const wchar_t* verdict)
    {
        return CyclePathLine(L"", path, verdict);
    }
    // The paths an Event Log record names, one a line.
    static std::wstring Named(const std::vector<std::wstring>& paths)
    {
        std::wstring named;
        for (const std::wstring& path : paths)
            named += (named.empty() ? L"" : L"\r\n") + path;
        return named;
    }
    void ExpectRecord(WORD id, const std::vector<std::wstring>& paths)
    {
        const std::vector<ProgramEvent> found = events.WithId(id);
        ASSERT_EQ(found.size(), 1u) << "event " << id;
        EXPECT_EQ(found[0].type, EVENTLOG_WARNING_TYPE);
        EXPECT_EQ(found[0].strings, (std::vector<std::wstring>{std::to_wstring(paths.size()), Named(paths)}));
        events.Clear();
    }
};

}  // namespace

TEST_F(ReachTest, ADriveTakenAwayIsOutOfReachUntilItIsBackThenARenameIsTheAlarm)
{
    if (!UnderWine())
        GTEST_SKIP() << "takes a drive letter from Wine's prefix with the host's programs";
    PrefixDrive drive;
    ASSERT_TRUE(drive.Made());
    const std::wstring decoy = drive.Root() + L"decoy.txt";
    const std::wstring inFolder = drive.Root() + L"gone\\decoy.txt";  // "path not found" below the root
    {
        UniqueFileHandle made(
            CreateFileW(decoy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(made) << "error " << GetLastError();
    }
    const std::wstring local = folder.File(L"local.txt", 1);
    form->Edit14->SetText(decoy);
    form->Edit15->SetText(local);
    EXPECT_EQ(TestFilePresence(decoy), FilePresence::Present);
    EXPECT_EQ(TestFilePresence(inFolder), FilePresence::Missing) << "its root answers";
    EXPECT_TRUE(CycleLines().empty());
    events.Clear();

    ASSERT_TRUE(drive.TakeAway());
    EXPECT_EQ(TestFilePresence(decoy), FilePresence::OutOfReach);
    EXPECT_EQ(TestFilePresence(inFolder), FilePresence::OutOfReach);
    EXPECT_FALSE(FileExists(decoy)) << "FileExists keeps its answer";
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{Said(decoy, kOutOfReachVerdict)});
    ExpectRecord(EventId::OutOfReach, {decoy});
    EXPECT_TRUE(CycleLines().empty()) << "one line a change, not one a cycle";
    EXPECT_TRUE(events.WithId(EventId::OutOfReach).empty());
    EXPECT_TRUE(shutdowns.empty());
    EXPECT_FALSE(form->Button36->Enabled()) << "no alarm";
    EXPECT_TRUE(form->Timer1->Enabled());

    ASSERT_TRUE(drive.PutBack());
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{Said(decoy, kBackInReachVerdict)});
    ExpectRecord(EventId::BackInReach, {decoy});
    EXPECT_TRUE(CycleLines().empty());

    ASSERT_TRUE(MoveFileW(decoy.c_str(), (drive.Root() + L"decoy.locked").c_str())) << "error " << GetLastError();
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{Said(decoy, kMissVerdict)});
    EXPECT_EQ(shutdowns.size(), 1u);
    EXPECT_TRUE(form->Button36->Enabled());

    // Gone while out of reach: once the drive is back, the line that says so, then the alarm.
    ASSERT_TRUE(drive.TakeAway());
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{Said(decoy, kOutOfReachVerdict)});
    EXPECT_EQ(shutdowns.size(), 1u);
    ASSERT_TRUE(drive.PutBack());
    EXPECT_EQ(CycleLines(), (std::vector<std::wstring>{Said(decoy, kBackInReachVerdict), Said(decoy, kMissVerdict)}));
    EXPECT_EQ(shutdowns.size(), 2u);
}

// Wine has no client for shares: a UNC path fails at once, with an error
// of the network. Out of reach, no alarm.
TEST_F(ReachTest, AShareWineCannotReachIsOutOfReach)
{
    const std::wstring onShare = L"\\\\127.0.0.1\\x\\decoy.txt";
    EXPECT_EQ(TestFilePresence(onShare), FilePresence::OutOfReach);
    form->Edit14->SetText(onShare);
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{Said(onShare, kOutOfReachVerdict)});
    EXPECT_TRUE(shutdowns.empty());
    EXPECT_TRUE(CycleLines().empty());
}

// A share that does not answer, stood in for by a test of its own that holds
// on as a server that accepts and says nothing would, for 20 s (Wine has no
// client for shares to meet a real one), beside a local decoy that an
// encryptor renamed. The local alarm comes as fast as with no share; the
// cycle waits for the share once, within its bound, and not at all while
// the share's test is still under way.
TEST_F(ReachTest, AShareThatDoesNotAnswerCostsTheLocalDecoysNothing)
{
    const auto release = std::make_shared<UniqueKernelHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto sharesAsked = std::make_shared<std::atomic<int>>(0);
    form->ShareTests1 = std::make_unique<TShareTests>([release, sharesAsked](const std::wstring&) {
        ++*sharesAsked;
        WaitForSingleObject(release->get(), 20000);
        return FilePresence::OutOfReach;
    });
    const std::wstring onShare = L"\\\\127.0.0.1\\x\\decoy.txt";
    const std::wstring local = folder.File(L"local.txt", 1);
    ASSERT_TRUE(MoveFileW(local.c_str(), (folder / L"local.locked").c_str()));
    form->Edit15->SetText(local);
    ULONGLONG alarmAt = 0;
    SetShutdownStarter([&](const std::wstring&, const std::wstring&) {
        if (GetCurrentThreadId() == windowThread)
            alarmAt = GetTickCount64();
    });
    struct Timing {
        ULONGLONG alarm, cycle;
    };
    const auto timed = [&] {
        alarmAt = 0;
        const ULONGLONG start = GetTickCount64();
        form->Timer1Timer();
        const ULONGLONG end = GetTickCount64();
        EXPECT_NE(alarmAt, 0u) << "no alarm";
        return Timing{alarmAt - start, end - start};
    };

    const Timing alone = timed();
    form->Edit14->SetText(onShare);
    const Timing first = timed();   // the share's test begins, and is waited for within the bound
    const Timing second = timed();  // still under way: not begun again, not waited for
    std::printf("alarm after %llu ms alone, %llu / %llu ms with the share; cycle %llu ms alone, "
                "%llu / %llu ms with the share\n",
                alone.alarm, first.alarm, second.alarm, alone.cycle, first.cycle, second.cycle);

    // Any wait for the share costs at least the cycle's bound, 300 ms; the
    // margins leave room for a loaded machine below that.
    EXPECT_LE(first.alarm, alone.alarm + 200) << "the local alarm waited for the share";
    EXPECT_LE(second.alarm, alone.alarm + 200);
    EXPECT_LT(first.cycle, alone.cycle + 300 + 200) << "the cycle waits for a share within its bound";
    EXPECT_LT(second.cycle, alone.cycle + 200) << "a share still being tested costs the cycle nothing";
    EXPECT_EQ(sharesAsked->load(), 1) << "one test at a time on a share";
    // How many lines so far say that of the share.
    const auto saidOfShare = [&](const wchar_t* verdict) {
        const std::wstring ending = L"  " + onShare + verdict;
        const std::vector<std::wstring> lines = LinesOf(*form->Memo1);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::wstring& line) { return line.ends_with(ending); });
    };
    EXPECT_EQ(saidOfShare(kOutOfReachVerdict), 0) << "nothing is known of the share yet";
    EXPECT_TRUE(form->Timer1->Enabled());

    // The share fails at last: a later cycle takes its answer, once.
    SetEvent(release->get());
    for (int tries = 0; tries < 20 && saidOfShare(kOutOfReachVerdict) == 0; ++tries)
        form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_EQ(saidOfShare(kOutOfReachVerdict), 1);
}

// A fixed drive's letter taken away while its volume stays (mountvol D: /D,
// as an encryptor run as administrator may do) leaves the decoy on its
// volume: the cycle tests it there, by the volume's name kept from when the
// paths were handed over, so gone is gone and only a volume that does not
// answer is out of reach. Windows only: Wine reaches no path by a volume's
// name (ERROR_BAD_DEV_TYPE) and cannot take a letter from a volume, so the
// cycle's existence test stands in for both: the letter does not answer,
// and the volume's name reaches C:'s files, or does not answer either.
TEST_F(ReachTest, WindowsOnlyAFixedDrivesLetterTakenAwayIsTestedOnItsVolume)
{
    const std::wstring decoy = folder.File(L"letter.docx", 4);
    ASSERT_EQ(PathRoot(decoy), L"C:\\") << "the fixture's folder is on C:";
    form->Edit14->SetText(decoy);
    form->RebuildWatchedList();
    bool volumeAnswers = true;
    SetDecoyPresenceTest([&](const std::wstring& path) {
        if (!path.starts_with(L"\\\\?\\Volume{"))
            return FilePresence::OutOfReach;  // the letter is gone
        if (!volumeAnswers)
            return FilePresence::OutOfReach;
        return TestFilePresence(L"C:\\" + path.substr(PathRoot(path).size()));
    });
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{}) << "the decoy is there on its volume";

    ASSERT_TRUE(MoveFileW(decoy.c_str(), (decoy + L".locked").c_str()));
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{Said(decoy, kMissVerdict)}) << "gone from its volume";

    volumeAnswers = false;
    EXPECT_EQ(CycleLines(), std::vector<std::wstring>{Said(decoy, kOutOfReachVerdict)});
    SetDecoyPresenceTest({});
}
