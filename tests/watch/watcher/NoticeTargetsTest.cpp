// Which watched files a folder's notices name, over a table of folders that
// nothing opens: the decision alone, without a thread or a handle.
#include "watch/watcher/NoticeTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// C:\d holds two decoys and the folder slot C:\d\inner, watched from C:\d
// too; F:\s is a folder on a share (a UNC path).
const WatchedPaths kPaths{
    {L"C:\\d\\a.docx", L"C:\\d\\b.xlsx", L"C:\\d\\inner\\x.pdf", L"C:\\d\\inner\\y.jpg", L"\\\\server\\s\\z.docx"},
    {L"C:\\d\\inner"},
};

std::vector<std::wstring> Folded(std::vector<std::wstring> names)
{
    for (std::wstring& name : names)
        name = ::Folded(name);
    return names;
}

}  // namespace

TEST(NoticeTargets, FilesANoticeNames)
{
    struct Case {
        const char* name;
        std::wstring folder;  // the folder whose read gave the names
        std::vector<std::wstring> names;
        bool withdrawn;  // the inner folder's drive is being removed
        FilesToTest expected;
    } const cases[] = {
        {"ADecoysName", L"C:\\d", {L"a.docx"}, false, {{L"C:\\d\\a.docx"}, {}}},
        {"ANameNotWatched", L"C:\\d", {L"notes.txt"}, false, {}},
        // Windows may name a file by the short name it made for it.
        {"AShortNameTestsTheWholeFolder",
         L"C:\\d",
         {L"notes.txt", L"REPORT~1.DOC"},
         false,
         {{L"C:\\d\\a.docx", L"C:\\d\\b.xlsx", L"C:\\d\\inner\\x.pdf", L"C:\\d\\inner\\y.jpg"}, {}}},
        {"AParentsNameTestsTheInnerFoldersFiles",
         L"C:\\d",
         {L"INNER"},
         false,
         {{L"C:\\d\\inner\\x.pdf", L"C:\\d\\inner\\y.jpg"}, {}}},
        {"ADecoyNamedTwiceIsTestedOnce",
         L"C:\\d\\inner",
         {L"x.pdf", L"X.PDF", L"x.pdf"},
         false,
         {{L"C:\\d\\inner\\x.pdf"}, {}}},
        {"AnInnerFolderNamedAndShortNamedIsTestedOnce",
         L"C:\\d",
         {L"inner", L"AB12C~3"},
         false,
         {{L"C:\\d\\a.docx", L"C:\\d\\b.xlsx", L"C:\\d\\inner\\x.pdf", L"C:\\d\\inner\\y.jpg"}, {}}},
        {"AWithdrawnFoldersFilesAreOutOfReach", L"C:\\d", {L"inner", L"a.docx"}, true, {{L"C:\\d\\a.docx"}, {}}},
        {"AShareFolderFilesGoToAHelper", L"\\\\server\\s", {L"z.docx"}, false, {{}, {L"\\\\server\\s\\z.docx"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderTable table;
        table.Apply(PlanFolders(kPaths));
        if (c.withdrawn)
            table.Find(::Folded(L"C:\\d\\inner"))->stage = ReadStage::Withdrawn;
        const WatchedFolder* folder = table.Find(::Folded(c.folder));
        ASSERT_NE(folder, nullptr);
        const std::vector<std::wstring> names = Folded(c.names);
        FilesToTest files = FilesOfTargets(NoticeTargets(table, *folder, names));
        std::sort(files.local.begin(), files.local.end());
        EXPECT_EQ(files.local, c.expected.local);
        EXPECT_EQ(files.onShares, c.expected.onShares);
    }
}
