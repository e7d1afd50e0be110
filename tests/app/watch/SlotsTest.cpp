// Picking and clearing slots, with the dialogs answered through the
// framework's answerers: what each button asks its dialog, and the chain
// of log lines, save and rebuild that follows.
#include "watch/WatchFixture.h"

namespace {

// BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE | BIF_NONEWFOLDERBUTTON
constexpr UINT kFolderBrowserFlags = 0x231;

// The save line that ends every chain: a time stamp, then this.
constexpr const wchar_t* kSaved = L" 設定存檔";

class SlotsTest : public WatchTest {};

}  // namespace

TEST_F(SlotsTest, EachPickAndClearButtonActsOnItsOwnSlot)
{
    struct FileAsk {
        std::wstring initialDir, fileName;
        HWND owner;
    };
    struct FolderAsk {
        FolderRequest request;
        std::wstring directory;
    };
    std::vector<FileAsk> fileAsks;
    std::vector<FolderAsk> folderAsks;
    std::wstring answer;
    SetFileDialogAnswerer([&](HWND owner, const std::wstring& initialDir, std::wstring& fileName) {
        fileAsks.push_back({initialDir, fileName, owner});
        fileName = answer;
        return true;
    });
    SetFolderDialogAnswerer([&](const FolderRequest& request, std::wstring& directory) {
        folderAsks.push_back({request, directory});
        directory = answer;
        return true;
    });
    EXPECT_EQ(form->OpenDialog1.InitialDir, L"f:\\");
    std::wstring lastFile;

    for (size_t i = 0; i < 18; ++i) {
        const SlotRow& row = kSlots[i];
        SCOPED_TRACE(WideToUtf8(row.value));
        const std::wstring name = L"pick " + std::to_wstring(i + 1);
        answer = row.folder ? folder.Folder(name) : folder.File(name + L".txt", 1);
        if (row.folder)
            folder.File(name + L"\\inside.txt", 1);
        // A slot that already holds a path: the folder browser still opens
        // with nothing preselected.
        Slot(row).SetText(folder.Path());
        std::vector<std::wstring> others = SlotTexts();
        others[i] = answer;
        int lines = form->Memo1->Lines().Count();

        const StampWindow picked = Stamped([&] { (form.get()->*row.pick)->Click(); });

        EXPECT_EQ(SlotTexts(), others);
        EXPECT_EQ(ReadStored(row.value).text, answer);
        std::vector<std::wstring> logged = LinesSince(*form->Memo1, lines);
        ASSERT_EQ(logged.size(), 2u) << testing::PrintToString(logged);
        EXPECT_EQ(logged[0], row.folder ? L"加入監控資料夾-> " + answer : answer);
        EXPECT_TRUE(picked.Stamps(logged[1], kSaved)) << WideToUtf8(logged[1]);
        if (row.folder) {
            ASSERT_FALSE(folderAsks.empty());
            const FolderAsk& ask = folderAsks.back();
            EXPECT_EQ(ask.request.flags, kFolderBrowserFlags);
            EXPECT_EQ(ask.request.prompt, L"選擇要監控的資料夾");
            EXPECT_EQ(ask.request.root, L"");
            EXPECT_EQ(ask.request.owner, form->Handle());
            EXPECT_EQ(ask.directory, L"");
            EXPECT_EQ(ListedPaths(*form->StringGrid1), std::vector<std::wstring>{answer + L"\\inside.txt"})
                << "the save rebuilt the list";
        } else {
            ASSERT_FALSE(fileAsks.empty());
            const FileAsk& ask = fileAsks.back();
            EXPECT_EQ(ask.initialDir, L"f:\\");
            EXPECT_EQ(ask.fileName, lastFile) << "the dialog starts with the last name chosen";
            EXPECT_EQ(ask.owner, form->Handle());
            lastFile = answer;
        }

        others[i] = L"";
        lines = form->Memo1->Lines().Count();
        const StampWindow cleared = Stamped([&] { (form.get()->*row.clear)->Click(); });

        EXPECT_EQ(SlotTexts(), others);
        const StoredValue stored = ReadStored(row.value);
        EXPECT_EQ(stored.text, L"");
        EXPECT_EQ(stored.bytes, 2u);
        logged = LinesSince(*form->Memo1, lines);
        ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
        EXPECT_TRUE(cleared.Stamps(logged[0], kSaved)) << WideToUtf8(logged[0]);
        EXPECT_EQ(form->StringGrid1->RowCount(), 1);
        Slot(row).SetText(L"");
    }
    EXPECT_EQ(fileAsks.size(), 8u);
    EXPECT_EQ(folderAsks.size(), 10u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SlotsTest, ACancelledDialogLogsItsLineAndChangesNothing)
{
    int asked = 0;
    SetFileDialogAnswerer([&](HWND, const std::wstring&, std::wstring&) {
        ++asked;
        return false;
    });
    SetFolderDialogAnswerer([&](const FolderRequest&, std::wstring&) {
        ++asked;
        return false;
    });
    const std::wstring listed = folder.Folder(L"listed");
    folder.File(L"listed\\1.txt", 1);
    struct {
        const char* name;
        TButton* TForm1::*pick;
        TEdit* TForm1::*edit;
        const wchar_t* value;
        std::wstring held;
        const wchar_t* line;
    } const cases[] = {
        {"file slot 2", &TForm1::Button29, &TForm1::Edit15, L"Wardkeep 02", folder.File(L"held.txt", 1),
         L"沒選擇檔案！"},
        {"folder slot 2", &TForm1::Button42, &TForm1::Edit26, L"Wardkeep Folder02", listed, L"沒選擇資料夾！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (form.get()->*c.edit)->SetText(c.held);
        form->Button38->Click();
        const std::vector<std::wstring> slots = SlotTexts();
        const std::vector<std::wstring> rows = ListedPaths(*form->StringGrid1);
        const int lines = form->Memo1->Lines().Count();
        asked = 0;

        (form.get()->*c.pick)->Click();

        EXPECT_EQ(asked, 1);
        EXPECT_EQ(LinesSince(*form->Memo1, lines), std::vector<std::wstring>{c.line});
        EXPECT_EQ(SlotTexts(), slots);
        EXPECT_EQ(ReadStored(c.value).text, c.held);
        EXPECT_EQ(ListedPaths(*form->StringGrid1), rows);
    }
}

TEST_F(SlotsTest, ClearingAnEmptySlotStillSavesAllEighteenAndRebuilds)
{
    DeleteSettingsKey();
    form->StringGrid1->SetRowCount(4);
    const int lines = form->Memo1->Lines().Count();

    const StampWindow cleared = Stamped([&] { form->Button51->Click(); });  // folder slot 6, already empty

    const std::vector<std::wstring> logged = LinesSince(*form->Memo1, lines);
    ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
    EXPECT_TRUE(cleared.Stamps(logged[0], kSaved)) << WideToUtf8(logged[0]);
    for (const SlotRow& row : kSlots) {
        SCOPED_TRACE(WideToUtf8(row.value));
        const StoredValue stored = ReadStored(row.value);
        EXPECT_EQ(stored.status, ERROR_SUCCESS);
        EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(stored.bytes, 2u);
    }
    EXPECT_EQ(form->StringGrid1->RowCount(), 1);
}
