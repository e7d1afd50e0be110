// The decoys the program places: their names against names users keep, in
// the volume's upper-case order; what a place gets on disk; the stored
// list; removal that takes only what is still as written; and where
// decoys may go. Every place here is a temp folder of the test's own.
#include "watch/PlacedDecoys.h"
#include "watch/PlacedPlaces.h"
#include "watch/WatchFixture.h"

#include <cwctype>

namespace {

// The order NTFS lists a folder in: the names compared upper-cased, code
// unit by code unit (Wine lists in the host's order, so the test sorts).
bool ListedBefore(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_LESS_THAN;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

FILETIME Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

unsigned long long Ticks(const FILETIME& time)
{
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::string Bytes(const std::wstring& path, size_t count)
{
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(count, '\0');
    DWORD got = 0;
    if (!file || !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(count), &got, nullptr))
        return std::string();
    bytes.resize(got);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Names users keep at the top of their folders, and the words a name must
// never hold (a name ransomware can list is a name it can skip).
const wchar_t* const kUserNames[] = {
    L"0.txt",           L"00 index.docx",    L"1.jpg",           L"2024-05-01 報告.docx", L"20240501.pdf",
    L"_notes.txt",      L"__init__.py",      L"~$report.docx",   L"~tmp",                L"會議紀錄.docx",
    L"新增資料夾",      L"#1 plan.xlsx",     L"#todo",           L"$data.csv",           L"(1) copy.docx",
    L"(draft).pdf",     L"a.docx",           L"Zebra.pdf",       L"desktop.ini",         L"-dash.txt",
    L"+plus.txt",       L"@home",            L"[backup]",        L"{guid}",              L"%temp%.txt",
    L"&co.docx",        L"'quoted'.txt",     L"1 (2).jpg",       L"!important.docx",     L"!Readme.txt",
};
const wchar_t* const kBannedWords[] = {L"decoy", L"canary", L"trap", L"bait", L"wardkeep", L"誘餌", L"陷阱"};

TEST(PlacedNamesTest, EveryNameOfAnyPcSortsBeforeTheNamesUsersKeepAndSaysNothingOfWhatItIs)
{
    const FILETIME now = Now();
    size_t differ = 0;
    for (unsigned long long seed = 1; seed <= 300; ++seed) {
        const PlacedPlan plan = PlanForPlace(L"C:\\Users\\anna\\Desktop", seed * 0x9E3779B97F4A7C15ULL, now);
        const std::wstring names[] = {plan.fileName, plan.folderName, plan.innerNames[0], plan.innerNames[1]};
        for (const std::wstring& name : names) {
            SCOPED_TRACE(WideToUtf8(name));
            for (const wchar_t* user : kUserNames)
                EXPECT_TRUE(ListedBefore(name, user)) << WideToUtf8(user);
            for (const wchar_t* word : kBannedWords)
                EXPECT_EQ(Lower(name).find(Lower(word)), std::wstring::npos) << WideToUtf8(word);
        }
        // The file and the folder's two are of three different kinds.
        EXPECT_NE(plan.fileKind, plan.innerKinds[0]);
        EXPECT_NE(plan.fileKind, plan.innerKinds[1]);
        EXPECT_NE(plan.innerKinds[0], plan.innerKinds[1]);
        const PlacedPlan other = PlanForPlace(L"C:\\Users\\anna\\Desktop", seed * 0x9E3779B97F4A7C15ULL + 1, now);
        differ += other.fileName != plan.fileName || other.folderName != plan.folderName ? 1 : 0;
        // The same PC gives the same names at every start.
        EXPECT_EQ(PlanForPlace(L"c:\\users\\ANNA\\desktop", seed * 0x9E3779B97F4A7C15ULL, now).fileName, plan.fileName);
    }
    // No fixed list of names: another PC's seed mostly gives other names.
    EXPECT_GT(differ, 250u);
}

TEST(PlacedListTest, TheStoredFormKeepsEachEntryAndSkipsLinesItCannotRead)
{
    const PlacedList list = {{L"C:\\Users\\anna\\Desktop\\!01 預算表.xlsx", false, 0x0123456789ABCDEFULL},
                             {L"C:\\Users\\anna\\Desktop\\!00 工作", true, 0},
                             {L"D:\\!0 Invoice.pdf", false, 0xFFFFFFFFFFFFFFFFULL}};
    EXPECT_EQ(ParsePlacedList(FormatPlacedList(list)), list);
    const struct {
        const char* name;
        std::wstring text;
        size_t entries;
    } cases[] = {
        {"no tab", L"0123456789ABCDEF C:\\a.docx\n", 0},
        {"short hash", L"0123\tC:\\a.docx\n", 0},
        {"hash not hex", L"0123456789ABCDEG\tC:\\a.docx\n", 0},
        {"no path", L"0123456789ABCDEF\t\n", 0},
        {"a good line among bad ones", L"x\ty\n0123456789ABCDEF\tC:\\a.docx\n\n-\n", 1},
        {"no closing newline", L"-\tC:\\folder", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePlacedList(c.text).size(), c.entries);
    }
}

class PlacedDecoysTest : public testing::Test {
protected:
    TempFolder folder;
    const unsigned long long seed = 0x5EED5EED5EED5EEDULL;
};

TEST_F(PlacedDecoysTest, APlaceGetsAHiddenDocumentAndAFolderOfTwoWithOrdinaryTimesAndTheirHashes)
{
    const std::wstring places[] = {folder.Folder(L"Desktop"), folder.Folder(L"Documents")};
    const PlacedList list = PlaceDecoys({places[0], places[1]}, {}, seed);
    ASSERT_EQ(list.size(), 8u);  // per place: a file, a folder, two files in it
    const unsigned long long now = Ticks(Now());
    constexpr unsigned long long kDay = 24ULL * 3600 * 10000000;
    for (const PlacedEntry& entry : list) {
        SCOPED_TRACE(WideToUtf8(entry.path));
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(entry.path.c_str(), GetFileExInfoStandard, &data)) << GetLastError();
        EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_EQ(entry.folder, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        const unsigned long long written = Ticks(data.ftLastWriteTime);
        EXPECT_LE(written, now - 29 * kDay);
        EXPECT_GE(written, now - 740 * kDay);
        if (entry.folder)
            continue;
        // A document of its kind by its first bytes, and the hash of them.
        const std::string head = Bytes(entry.path, 4);
        const std::wstring extension = entry.path.substr(entry.path.rfind(L'.'));
        if (extension == L".docx" || extension == L".xlsx")
            EXPECT_EQ(head, std::string("PK\x03\x04", 4));
        else if (extension == L".pdf")
            EXPECT_EQ(head, "%PDF");
        else {
            EXPECT_EQ(extension, L".jpg");
            EXPECT_EQ(head.substr(0, 3), "\xFF\xD8\xFF");
        }
        const std::string whole = Bytes(entry.path, 64 * 1024);
        EXPECT_EQ(entry.hash, ContentHash(reinterpret_cast<const unsigned char*>(whole.data()), whole.size()));
    }
    // Placed once: a second placing adds nothing.
    EXPECT_EQ(PlaceDecoys({places[0], places[1]}, list, seed), list);
}

TEST_F(PlacedDecoysTest, ANameOfTheUsersIsNeverOverwrittenNorTakenIntoTheList)
{
    const std::wstring place = folder.Folder(L"Desktop");
    const PlacedPlan plan = PlanForPlace(place, seed, Now());
    const std::wstring users = folder.File(L"Desktop\\" + plan.fileName, 5);
    const PlacedList list = PlaceDecoys({place}, {}, seed);
    EXPECT_EQ(Bytes(users, 100), "wwwww");
    for (const PlacedEntry& entry : list)
        EXPECT_NE(entry.path, users);
    EXPECT_EQ(list.size(), 3u);  // the folder and its two
}

TEST_F(PlacedDecoysTest, RemovalTakesOnlyWhatIsStillAsWrittenAndSaysWhatStayed)
{
    const std::wstring place = folder.Folder(L"Desktop");
    const PlacedList list = PlaceDecoys({place}, {}, seed);
    ASSERT_EQ(list.size(), 4u);
    // The user wrote into one of the folder's two, and added a file there.
    const std::wstring changed = list[2].path, folderPath = list[1].path;
    ASSERT_TRUE(list[1].folder);
    {
        UniqueFileHandle file(CreateFileW(changed.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD wrote = 0;
        ASSERT_TRUE(file && WriteFile(file.get(), "x", 1, &wrote, nullptr));
    }
    const RemovalOutcome outcome = RemoveDecoys(list);
    EXPECT_EQ(outcome.removed, 2u);  // the place's file, the folder's other file
    EXPECT_FALSE(Exists(list[0].path));
    EXPECT_FALSE(Exists(list[3].path));
    EXPECT_TRUE(Exists(changed));
    EXPECT_TRUE(Exists(folderPath));  // it still holds the changed one
    ASSERT_EQ(outcome.stayed.size(), 2u);
    EXPECT_EQ(outcome.stayed[0].path, changed);
    EXPECT_EQ(outcome.stayed[0].why, StayedDecoy::Why::Changed);
    EXPECT_EQ(outcome.stayed[1].path, folderPath);
    EXPECT_EQ(outcome.stayed[1].why, StayedDecoy::Why::HoldsOthers);
    EXPECT_TRUE(outcome.left.empty());  // the changed file is the user's now
    // What is gone already is no trouble for a second removal.
    EXPECT_EQ(RemoveDecoys({list[0], list[3]}).stayed.size(), 0u);
}

// Where decoys go, for folders of this prefix's C: drive. A removable drive
// and a subst'ed one are judged in the placing prefix (tests/placed).
TEST_F(PlacedDecoysTest, WhereDecoysGoAndWhereNever)
{
    PlaceContext context;
    context.syncRoots.push_back(folder / L"OneDrive");
    context.neverFolders.push_back(folder / L"Downloads");
    const struct {
        const char* name;
        std::wstring path;
        PlaceVerdict verdict;
    } cases[] = {
        {"a profile's Documents", folder.Folder(L"Documents"), PlaceVerdict::Placed},
        {"a folder redirected elsewhere on the drive", folder.Folder(L"Redirected\\Desktop"), PlaceVerdict::Placed},
        {"the drive's root", L"C:\\", PlaceVerdict::Placed},
        {"OneDrive's folder backup", folder.Folder(L"OneDrive\\Desktop"), PlaceVerdict::UnderSyncRoot},
        {"a sync root itself", folder.Folder(L"OneDrive"), PlaceVerdict::UnderSyncRoot},
        {"Downloads", folder.Folder(L"Downloads"), PlaceVerdict::NeverHere},
        {"inside Downloads", folder.Folder(L"Downloads\\Pictures"), PlaceVerdict::NeverHere},
        {"the Recycle Bin", folder.Folder(L"$Recycle.Bin\\S-1-5-21-1"), PlaceVerdict::NeverHere},
        {"a share", L"\\\\127.0.0.1\\c$\\Users\\anna\\Documents", PlaceVerdict::NotLocal},
        {"a device path", L"\\\\?\\C:\\Users", PlaceVerdict::NotLocal},
        {"no such folder", folder / L"Videos", PlaceVerdict::NotAFolder},
        {"a file", folder.File(L"a.docx"), PlaceVerdict::NotAFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(JudgePlace(c.path, context)), static_cast<int>(c.verdict)) << WideToUtf8(c.path);
    }
}

}  // namespace
