// The existence test on real files: what counts as still there and what
// raises the alarm. Each case is judged by FileExists and by a cycle that
// holds the path both in a file slot and in the list, so the cycle is seen
// to use the same test on both of its roads.
#include "watch/WatchFixture.h"

#include <functional>

namespace {

struct ExistenceCase {
    const char* name;
    std::function<std::wstring(const TempFolder&, std::vector<UniqueFileHandle>& held)> make;
    bool present;
};

const ExistenceCase kCases[] = {
    {"plain file", [](const TempFolder& f, auto&) { return f.File(L"plain.docx", 10); }, true},
    {"hidden file", [](const TempFolder& f, auto&) { return f.File(L"hidden.txt", 1, FILE_ATTRIBUTE_HIDDEN); }, true},
    {"read-only file",
     [](const TempFolder& f, auto&) { return f.File(L"readonly.pdf", 1, FILE_ATTRIBUTE_READONLY); }, true},
    {"system file", [](const TempFolder& f, auto&) { return f.File(L"system.xls", 1, FILE_ATTRIBUTE_SYSTEM); }, true},
    {"file held open with no sharing",
     [](const TempFolder& f, std::vector<UniqueFileHandle>& held) {
         const std::wstring path = f.File(L"locked.jpg", 5);
         held.emplace_back(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
         EXPECT_TRUE(held.back()) << "error " << GetLastError();
         return path;
     },
     true},
    {"file with a Chinese name", [](const TempFolder& f, auto&) { return f.File(L"誘餌檔案.txt", 3); }, true},
    {"folder", [](const TempFolder& f, auto&) { return f.Folder(L"folder.txt"); }, false},
    {"missing file", [](const TempFolder& f, auto&) { return f / L"never-made.txt"; }, false},
    {"deleted file",
     [](const TempFolder& f, auto&) {
         const std::wstring path = f.File(L"deleted.txt", 3);
         DeleteFileW(path.c_str());
         return path;
     },
     false},
    {"file whose extension was changed",
     [](const TempFolder& f, auto&) {
         const std::wstring path = f.File(L"report.txt", 3);
         EXPECT_TRUE(MoveFileW(path.c_str(), (f / L"report.locked").c_str())) << "error " << GetLastError();
         return path;
     },
     false},
    {"path in a missing folder", [](const TempFolder& f, auto&) { return f / L"gone\\decoy.txt"; }, false},
    {"name the file system refuses", [](const TempFolder& f, auto&) { return f / L"bad|name.txt"; }, false},
};

class ExistenceTest : public WatchTest {
protected:
    // Miss lines a cycle writes when the path is file slot 1 and listed row 1.
    size_t MissesInACycle(const std::wstring& path)
    {
        form->Edit14->SetText(path);
        form->StringGrid1->SetRowCount(2);
        form->StringGrid1->SetCells(1, 1, path);
        shutdowns.clear();
        const int lines = form->Memo1->Lines().Count();
        form->Timer1Timer();
        size_t misses = 0;
        for (const std::wstring& line : LinesSince(*form->Memo1, lines))
            misses += line.ends_with(L" ==> 不存在！") ? 1 : 0;
        EXPECT_EQ(shutdowns.size(), misses ? 1u : 0u) << "one shutdown a cycle with misses";
        return misses;
    }
};

}  // namespace

TEST_F(ExistenceTest, WhatCountsAsPresent)
{
    std::vector<UniqueFileHandle> held;
    for (const ExistenceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = c.make(folder, held);
        EXPECT_EQ(FileExists(path), c.present) << WideToUtf8(path);
        // On a drive that answers, what is not present is missing, never out of reach.
        EXPECT_EQ(TestFilePresence(path), c.present ? FilePresence::Present : FilePresence::Missing)
            << WideToUtf8(path);
        EXPECT_EQ(MissesInACycle(path), c.present ? 0u : 2u) << WideToUtf8(path);
    }
}

// Links need the system's support: on Windows a privilege or developer
// mode, and Wine 8 answers CreateSymbolicLinkW with success but makes no
// link. The test runs wherever the link really appears.
TEST_F(ExistenceTest, SymbolicLinkCountsAsItsTarget)
{
    const std::wstring target = folder.File(L"target.txt", 4);
    const std::wstring link = folder / L"link.txt";
    const std::wstring dangling = folder / L"dangling.txt";
    const DWORD allowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    for (const std::wstring& made : {link, dangling}) {
        const std::wstring to = made == link ? target : folder / L"target-gone.txt";
        if (!CreateSymbolicLinkW(made.c_str(), to.c_str(), allowUnprivileged))
            CreateSymbolicLinkW(made.c_str(), to.c_str(), 0);
        WIN32_FIND_DATAW entry;
        UniqueFindHandle search(FindFirstFileW(made.c_str(), &entry));
        if (!search || !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            GTEST_SKIP() << "the system made no symbolic link at " << WideToUtf8(made)
                         << " (Wine 8 reports success and makes none; Windows needs the privilege)";
    }

    struct {
        const char* name;
        std::wstring path;
        bool present;
    } const cases[] = {{"link to a file", link, true}, {"link whose target is gone", dangling, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(c.path), c.present);
        EXPECT_EQ(MissesInACycle(c.path), c.present ? 0u : 2u);
    }
    // The target goes: the link that pointed at it is missing too.
    ASSERT_TRUE(DeleteFileW(target.c_str()));
    EXPECT_FALSE(FileExists(link));
}
