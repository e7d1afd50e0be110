// The watch plan without a thread or a folder: which folders a set of
// paths opens, the names matched in each, and what changes between plans.
#include "watch/watcher/WatchPlan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The planned folders by their texts as given, each with its names'
// files and the folders they stand for (as "folder:<folded text>").
std::set<std::wstring> Described(const FolderPlan& plan)
{
    std::set<std::wstring> lines;
    for (const auto& [key, folder] : plan) {
        lines.insert(folder.text);
        for (const auto& [name, named] : folder.names) {
            for (const std::wstring& file : named.files)
                lines.insert(folder.text + L" | " + name + L" -> " + file);
            for (const std::wstring& inner : named.folders)
                lines.insert(folder.text + L" | " + name + L" -> folder:" + inner);
        }
    }
    return lines;
}

}  // namespace

TEST(WatchPlan, FoldersToOpenAndNamesToMatch)
{
    struct Case {
        const char* name;
        WatchedPaths paths;
        std::set<std::wstring> expected;
    } const cases[] = {
        {"AListedFileAndItsFolderFromItsParent",
         {{L"C:\\d\\decoys\\a.docx"}, {}},
         {L"C:\\d\\decoys", L"C:\\d\\decoys | A.DOCX -> C:\\d\\decoys\\a.docx", L"C:\\d",
          L"C:\\d | DECOYS -> folder:C:\\D\\DECOYS"}},
        {"AFileOnADrivesRootHasNoParentToWatch",
         {{L"D:\\a.docx"}, {}},
         {L"D:\\", L"D:\\ | A.DOCX -> D:\\a.docx"}},
        {"AFolderSlotWithNoFileYet", {{}, {L"C:\\f"}}, {L"C:\\f", L"C:\\", L"C:\\ | F -> folder:C:\\F"}},
        {"TextsThatDifferInCaseAreOneFolder",
         {{L"C:\\d\\a.docx", L"c:\\D\\b.docx"}, {}},
         {L"C:\\d", L"C:\\d | A.DOCX -> C:\\d\\a.docx", L"C:\\d | B.DOCX -> c:\\D\\b.docx", L"C:\\",
          L"C:\\ | D -> folder:C:\\D"}},
        {"AShareRootIsNotWatchedFromTheServer",
         {{L"\\\\srv\\share\\a.docx"}, {}},
         {L"\\\\srv\\share", L"\\\\srv\\share | A.DOCX -> \\\\srv\\share\\a.docx"}},
        {"TextsWithNoFolderOrNoNameGiveNothing", {{L"a.docx", L"C:\\d\\", L"\\x"}, {L""}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Described(PlanFolders(c.paths)), c.expected);
    }
}

TEST(WatchPlan, TheDifferenceKeepsTheFoldersThatStay)
{
    const FolderPlan plan = PlanFolders({{L"C:\\d\\a.docx", L"C:\\e\\b.docx"}, {}});  // C:\d, C:\e, C:\ .
    const PlanDifference difference = ComparePlans({L"C:\\", L"C:\\D", L"C:\\OLD"}, plan);
    EXPECT_EQ(difference.gone, std::vector<std::wstring>{L"C:\\OLD"});
    EXPECT_EQ(difference.added, std::vector<std::wstring>{L"C:\\E"});
    EXPECT_EQ(ComparePlans({L"C:\\D"}, FolderPlan()).gone, std::vector<std::wstring>{L"C:\\D"});
}

TEST(WatchPlan, ShortNameShapes)
{
    struct Case {
        const wchar_t* name;
        bool shortShape;
    } const cases[] = {
        {L"A~1.DOC", true},     {L"REPORT~1.DOC", true}, {L"AB12C~3", true},     {L"REPOR~12", true},
        {L"a.docx", false},     {L"~1.DOC", false},      {L"A~.DOC", false},     {L"REPORTS~1.DOC", false},
        {L"A~1.DOCX", false},   {L"A~1x.DOC", false},    {L"A~1.D.C", false},    {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(HasShortNameShape(c.name), c.shortShape);
    }
}
