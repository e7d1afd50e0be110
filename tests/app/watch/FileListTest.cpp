// The rebuild of the watched-file list from real folders: which entries
// become rows, their numbers, paths and sizes, and that each rebuild
// replaces the whole list.
#include "watch/WatchFixture.h"

#include <winioctl.h>

#include <algorithm>
#include <functional>

namespace {

class FileListTest : public WatchTest {
protected:
    void Rebuild() { form->RebuildWatchedList(); }

    std::vector<std::wstring> SortedPaths() const
    {
        std::vector<std::wstring> paths = ListedPaths(*form->StringGrid1);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Every row: column 0 its own number, column 2 the size of the file
    // column 1 names; row 0 blank.
    void ExpectNumberedRowsWithSizes() const
    {
        const TStringGrid& grid = *form->StringGrid1;
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(grid.Cells(col, 0), L"") << "row 0, column " << col;
        for (int row = 1; row < grid.RowCount(); ++row) {
            EXPECT_EQ(grid.Cells(0, row), IntToStr(row));
            WIN32_FILE_ATTRIBUTE_DATA data{};
            ASSERT_TRUE(GetFileAttributesExW(grid.Cells(1, row).c_str(), GetFileExInfoStandard, &data))
                << WideToUtf8(grid.Cells(1, row));
            const unsigned long long size =
                (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            EXPECT_EQ(grid.Cells(2, row), IntToStr(static_cast<long long>(size))) << "row " << row;
        }
    }
};

}  // namespace

TEST_F(FileListTest, OnlyThePlainFilesDirectlyInsideAFolderAreListed)
{
    const std::wstring mixed = folder.Folder(L"mixed");
    const std::vector<std::wstring> plain = {
        folder.File(L"mixed\\a.docx", 1),
        folder.File(L"mixed\\b.pdf", 22, FILE_ATTRIBUTE_READONLY),
        folder.File(L"mixed\\c.txt", 333, FILE_ATTRIBUTE_ARCHIVE),
    };
    folder.Folder(L"mixed\\sub");
    folder.File(L"mixed\\sub\\inner.txt", 4);
    folder.File(L"mixed\\hidden.txt", 5, FILE_ATTRIBUTE_HIDDEN);
    folder.File(L"mixed\\system.txt", 6, FILE_ATTRIBUTE_SYSTEM);
    form->Edit25->SetText(mixed);
    const int lines = form->Memo1->Lines().Count();

    Rebuild();

    EXPECT_EQ(form->StringGrid1->RowCount(), 4);
    EXPECT_EQ(form->StringGrid1->FixedRows(), 0);
    EXPECT_EQ(SortedPaths(), plain);
    ExpectNumberedRowsWithSizes();
    // Nothing but the grid changes.
    EXPECT_EQ(form->Memo1->Lines().Count(), lines);
    EXPECT_EQ(form->Edit23->Text(), L"@_@");
    EXPECT_EQ(form->Edit25->Text(), mixed);
}

TEST_F(FileListTest, WhatEachKindOfSlotTextContributes)
{
    const std::wstring empty = folder.Folder(L"empty");
    const std::wstring onlyHidden = folder.Folder(L"only-hidden");
    folder.Folder(L"only-hidden\\sub");
    folder.File(L"only-hidden\\h.txt", 1, FILE_ATTRIBUTE_HIDDEN);
    const std::wstring file = folder.File(L"a-file.txt", 1);
    // Files beside the blank-only text: a blank name must not fall back to
    // the current folder.
    folder.File(L"beside.txt", 1);
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(folder.Path().c_str());

    struct {
        const char* name;
        std::wstring text;
    } const cases[] = {
        {"blanks only", L"   "},
        {"missing folder", folder / L"gone"},
        {"empty folder", empty},
        {"only a subfolder and a hidden file", onlyHidden},
        {"a file, not a folder", file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->Edit27->SetText(c.text);
        Rebuild();
        EXPECT_EQ(form->StringGrid1->RowCount(), 1) << testing::PrintToString(ListedPaths(*form->StringGrid1));
        EXPECT_TRUE(boxes.empty());
    }
    SetCurrentDirectoryW(previous);

    // No folder at all, from the layout's grid of five rows, the first fixed.
    form->Edit27->SetText(L"");
    form->StringGrid1->SetRowCount(5);
    form->StringGrid1->SetFixedRows(1);
    Rebuild();
    EXPECT_EQ(form->StringGrid1->RowCount(), 1);
    EXPECT_EQ(form->StringGrid1->FixedRows(), 0) << "the fixed row drops for good";
    form->Edit27->SetText(folder.Path());
    Rebuild();
    EXPECT_EQ(form->StringGrid1->RowCount(), 3) << "a-file.txt and beside.txt";
    EXPECT_EQ(form->StringGrid1->FixedRows(), 0);
}

TEST_F(FileListTest, RowsFollowSlotOrderAndNumbersRunOnAcrossFolders)
{
    const std::wstring first = folder.Folder(L"first");
    const std::wstring third = folder.Folder(L"third");
    folder.File(L"first\\1.txt", 10);
    folder.File(L"first\\2.txt", 20);
    folder.File(L"third\\3.txt", 30);
    folder.File(L"third\\4.txt", 40);
    folder.File(L"third\\5.txt", 50);
    form->Edit25->SetText(first);  // folder slot 1
    form->Edit27->SetText(third);  // folder slot 3; slot 2 (Edit26) stays empty

    Rebuild();

    const std::vector<std::wstring> paths = ListedPaths(*form->StringGrid1);
    ASSERT_EQ(paths.size(), 5u);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i].rfind((i < 2 ? first : third) + L"\\", 0), 0u)
            << "row " << i + 1 << ": " << WideToUtf8(paths[i]);
    ExpectNumberedRowsWithSizes();

    // Folder slot 2 is Edit26: its files come right after slot 1's.
    form->Edit26->SetText(third);
    Rebuild();
    const std::vector<std::wstring> withSecond = ListedPaths(*form->StringGrid1);
    ASSERT_EQ(withSecond.size(), 8u);
    EXPECT_EQ(std::vector<std::wstring>(withSecond.begin() + 2, withSecond.begin() + 5),
              std::vector<std::wstring>(withSecond.begin() + 5, withSecond.end()))
        << "the same folder in two slots is listed twice, in the same order";
    ExpectNumberedRowsWithSizes();
}

TEST_F(FileListTest, AShorterRebuildLeavesNothingOfTheLongerList)
{
    const std::wstring many = folder.Folder(L"many");
    for (int i = 0; i < 6; ++i)
        folder.File(L"many\\old" + std::to_wstring(i) + L".txt", 100);
    const std::wstring few = folder.Folder(L"few");
    folder.File(L"few\\new0.txt", 1);
    folder.File(L"few\\new1.txt", 1);
    form->Edit25->SetText(many);
    Rebuild();
    ASSERT_EQ(form->StringGrid1->RowCount(), 7);

    form->Edit25->SetText(few);
    Rebuild();

    EXPECT_EQ(form->StringGrid1->RowCount(), 3);
    ExpectNumberedRowsWithSizes();
    // Rows dropped by the rebuild come back blank if the grid grows again.
    form->StringGrid1->SetRowCount(7);
    for (int row = 3; row < 7; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(form->StringGrid1->Cells(col, row), L"") << "row " << row << ", column " << col;
}

TEST_F(FileListTest, SizesOver4GiBAreShownInFull)
{
    const std::wstring big = folder / L"big.bin";
    {
        UniqueFileHandle file(
            CreateFileW(big.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file) << "error " << GetLastError();
        DWORD returned = 0;
        LARGE_INTEGER end;
        end.QuadPart = 5LL << 30;  // 5 GiB, stored as a hole
        if (!DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) ||
            !SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))
            GTEST_SKIP() << "the file system cannot make a sparse 5 GiB file here: error " << GetLastError();
    }
    form->Edit25->SetText(folder.Path());

    Rebuild();

    ASSERT_EQ(form->StringGrid1->RowCount(), 2);
    EXPECT_EQ(form->StringGrid1->Cells(1, 1), big);
    EXPECT_EQ(form->StringGrid1->Cells(2, 1), L"5368709120");
}

TEST_F(FileListTest, PathsAreJoinedAsTheSlotHoldsThem)
{
    // A slot ending in a backslash stands for a drive root such as D:\.
    folder.File(L"report.docx", 7);
    form->Edit25->SetText(folder.Path() + L"\\");

    Rebuild();

    ASSERT_EQ(form->StringGrid1->RowCount(), 2);
    EXPECT_EQ(form->StringGrid1->Cells(1, 1), folder.Path() + L"\\\\report.docx");
    EXPECT_EQ(form->StringGrid1->Cells(2, 1), L"7");
    // The cycle checks the same text and finds the file.
    form->Timer1Timer();
    EXPECT_TRUE(shutdowns.empty());
}
