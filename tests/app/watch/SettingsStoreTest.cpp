// The settings store in the prefix's real registry: the 18 values it
// writes, what a restore makes of each kind of stored value, and the
// failures that stop it.
#include "watch/WatchFixture.h"

namespace {

constexpr const wchar_t* kFailureText = L"系統引數錯誤,不能完成設定";

// HKEY_LOCAL_MACHINE pointed at a volatile scratch key: no lasting key can
// be made below a volatile one, so the store's open-with-create fails as a
// refused open does. (A key opened read-only would do on Windows, but Wine
// lets a key be created below one.)
class UnopenableSettingsKey {
public:
    UnopenableSettingsKey()
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_);
    }
    ~UnopenableSettingsKey()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    }
    UnopenableSettingsKey(const UnopenableSettingsKey&) = delete;
    UnopenableSettingsKey& operator=(const UnopenableSettingsKey&) = delete;

private:
    static constexpr const wchar_t* kScratch = L"Software\\WardkeepWatchTestVolatile";
    HKEY key_ = nullptr;
};

class SettingsStoreTest : public WatchTest {
protected:
    void SetSlots(const std::vector<std::wstring>& texts)
    {
        for (size_t i = 0; i < 18; ++i)
            Slot(kSlots[i]).SetText(texts[i]);
    }
    static std::vector<std::wstring> Numbered(const std::wstring& word)
    {
        std::vector<std::wstring> texts;
        for (int i = 1; i <= 18; ++i)
            texts.push_back(word + L" " + std::to_wstring(i));
        return texts;
    }
    static void StoreStrings(const std::vector<std::wstring>& texts)
    {
        for (size_t i = 0; i < 18; ++i)
            WriteStoredString(kSlots[i].value, texts[i]);
    }
    // The one line the action logged: a stamp of its time and the ending.
    void ExpectOneStampedLine(int from, const StampWindow& window, const std::wstring& ending) const
    {
        const std::vector<std::wstring> lines = LinesSince(*form->Memo1, from);
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_TRUE(window.Stamps(lines[0], ending)) << WideToUtf8(lines[0]);
    }
};

}  // namespace

TEST_F(SettingsStoreTest, SaveWritesTheEighteenSlotsAndRestoreBringsThemBack)
{
    // Folder slot 10 is a real folder with a Chinese name, so the rebuilds
    // that end both operations have something to list.
    const std::wstring decoys = folder.Folder(L"誘餌資料夾");
    folder.File(L"誘餌資料夾\\報告.docx", 3);
    folder.File(L"誘餌資料夾\\相片.jpg", 4);
    std::vector<std::wstring> texts;
    for (int i = 1; i <= 17; ++i)
        texts.push_back(i % 4 == 0 ? L"" : L"D:\\備份\\第" + std::to_wstring(i) + L"個 decoy.txt");
    texts[4] = L"  %TEMP%\\blanks kept  ";
    texts.push_back(decoys);
    SetSlots(texts);
    int lines = form->Memo1->Lines().Count();

    const StampWindow saved = Stamped([&] { form->Button38->Click(); });

    ExpectOneStampedLine(lines, saved, L" 設定存檔");
    for (size_t i = 0; i < 18; ++i) {
        SCOPED_TRACE(WideToUtf8(kSlots[i].value));
        const StoredValue value = ReadStored(kSlots[i].value);
        EXPECT_EQ(value.status, ERROR_SUCCESS);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value.bytes, (texts[i].size() + 1) * 2) << "the text and its null";
        EXPECT_EQ(value.text, texts[i]);
    }
    DWORD values = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    // Beside the 18 slots only the files the rebuild listed, one value for
    // each of the 8 filled folder slots.
    EXPECT_EQ(values, 18u + 8u) << "nothing else is stored";
    EXPECT_EQ(form->StringGrid1->RowCount(), 3) << "the save rebuilds the list";

    SetSlots(std::vector<std::wstring>(18));
    form->StringGrid1->SetRowCount(1);
    lines = form->Memo1->Lines().Count();
    const StampWindow restored = Stamped([&] { form->Button39->Click(); });

    EXPECT_EQ(SlotTexts(), texts);
    ExpectOneStampedLine(lines, restored, L" 存檔取回");
    EXPECT_EQ(form->StringGrid1->RowCount(), 3) << "the restore rebuilds the list";
    EXPECT_EQ(form->StringGrid1->Cells(1, 1).rfind(decoys + L"\\", 0), 0u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsStoreTest, RestoreTakesEachValueAsStored)
{
    std::vector<std::wstring> expected = Numbered(L"stored");
    StoreStrings(expected);
    // Changed by hand: a value deleted, one of the expandable kind, one
    // stored without its terminating null.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, L"Wardkeep 05");
    RegCloseKey(key);
    expected[4] = L"";
    expected[0] = L"%SystemRoot%\\decoy.txt";
    WriteStoredString(L"Wardkeep 01", expected[0], REG_EXPAND_SZ);
    expected[11] = L"C:\\no null at the end";
    WriteStored(L"Wardkeep Folder04", REG_SZ, expected[11].c_str(),
                static_cast<DWORD>(expected[11].size() * sizeof(wchar_t)));
    SetSlots(Numbered(L"before"));
    const int lines = form->Memo1->Lines().Count();

    form->Button39->Click();

    EXPECT_EQ(SlotTexts(), expected) << "folder slot 2, Edit26, holds the value Wardkeep Folder02";
    EXPECT_EQ(LinesSince(*form->Memo1, lines).size(), 1u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsStoreTest, AValueOfAnotherTypeStopsTheRestoreWhereItStands)
{
    const DWORD number = 3;
    const unsigned long long quad = 3;
    const wchar_t multi[] = L"C:\\a\0C:\\b\0";
    struct {
        const char* name;
        DWORD type;
        const void* data;
        DWORD bytes;
    } const cases[] = {
        {"number", REG_DWORD, &number, sizeof(number)},
        {"64-bit number", REG_QWORD, &quad, sizeof(quad)},
        {"binary", REG_BINARY, "\x01\x02", 2},
        {"several strings", REG_MULTI_SZ, multi, sizeof(multi)},
    };
    const std::vector<std::wstring> stored = Numbered(L"stored");
    const std::vector<std::wstring> before = Numbered(L"before");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreStrings(stored);
        WriteStored(L"Wardkeep Folder03", c.type, c.data, c.bytes);
        SetSlots(before);
        form->StringGrid1->SetRowCount(2);
        form->StringGrid1->SetCells(1, 1, L"not rebuilt");
        boxes.clear();
        const int lines = form->Memo1->Lines().Count();

        EXPECT_FALSE(RunGuarded([&] { form->Button39->Click(); }));

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(L"Wardkeep Folder03"), std::wstring::npos) << WideToUtf8(boxes[0].text);
        EXPECT_EQ(boxes[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
        // File slots 1-8 and folder slots 1-2 restored, folder slots 3-10 as they were.
        std::vector<std::wstring> expected(stored.begin(), stored.begin() + 10);
        expected.insert(expected.end(), before.begin() + 10, before.end());
        EXPECT_EQ(SlotTexts(), expected);
        EXPECT_EQ(form->Memo1->Lines().Count(), lines) << "no log line";
        EXPECT_EQ(form->StringGrid1->Cells(1, 1), L"not rebuilt");
    }
}

TEST_F(SettingsStoreTest, AKeyThatCannotBeOpenedShowsTheBoxAndStillRebuilds)
{
    const std::wstring listed = folder.Folder(L"listed");
    folder.File(L"listed\\1.txt", 1);
    folder.File(L"listed\\2.txt", 1);
    std::vector<std::wstring> old = Numbered(L"old");
    old[8] = listed;
    std::vector<std::wstring> changed = Numbered(L"changed");
    changed[8] = listed;
    struct {
        const char* name;
        TButton* TForm1::*button;
    } const cases[] = {{"save", &TForm1::Button38}, {"restore", &TForm1::Button39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSlots(old);
        form->Button38->Click();
        SetSlots(changed);
        form->StringGrid1->SetRowCount(5);
        boxes.clear();
        const int lines = form->Memo1->Lines().Count();
        {
            UnopenableSettingsKey unopenable;
            HKEY probe = nullptr;
            ASSERT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &probe, nullptr),
                      ERROR_SUCCESS)
                << "the seam must make the open fail";
            (form.get()->*c.button)->Click();
        }

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kFailureText);
        EXPECT_EQ(boxes[0].caption, L"訊息視窗");
        EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK));
        EXPECT_EQ(boxes[0].owner, form->Handle()) << "modal to the window";
        EXPECT_EQ(SlotTexts(), changed);
        EXPECT_EQ(form->Memo1->Lines().Count(), lines) << "no log line";
        EXPECT_EQ(form->StringGrid1->RowCount(), 3) << "the list is rebuilt all the same";
        for (size_t i = 0; i < 18; ++i)
            EXPECT_EQ(ReadStored(kSlots[i].value).text, old[i]) << "nothing written";
    }
}
