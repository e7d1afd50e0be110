// The start-up sequence of the main window, its one-shot hide, and the
// failures that end or interrupt it.
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "support/FormFixture.h"
#include "watch/WatchFixture.h"

#include <algorithm>

namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring AutostartValue(DWORD* type = nullptr)
{
    wchar_t data[1024] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD valueType = REG_NONE;
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Wardkeep Monitor", RRF_RT_ANY, &valueType,
                                        data, &size);
    if (type)
        *type = valueType;
    return status == ERROR_SUCCESS ? std::wstring(data) : std::wstring();
}

// Sets the autostart value, or with no data removes it. The test program
// reads and writes the registry through the same view as the program (a
// 32-bit build sees the WOW6432Node view), as the value is meant.
void SetAutostartValue(const std::wstring* data)
{
    if (!data) {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Wardkeep Monitor");
        return;
    }
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Wardkeep Monitor", REG_SZ, data->c_str(),
                              static_cast<DWORD>((data->size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

bool AutostartValueExists()
{
    return RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Wardkeep Monitor", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

bool IsTimeStamp(const std::wstring& text)
{
    // A stamp of now: it starts with the short date of today.
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    return text.rfind(FormatTimeStamp(now), 0) == 0;
}

// HKEY_LOCAL_MACHINE pointed at a volatile scratch key for the life of the
// object: no lasting key can be made below it, so every open-with-create
// of the program fails the way a refused open does.
class UnwritableMachineKey {
public:
    UnwritableMachineKey()
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\WardkeepTestVolatile", 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_);
    }
    ~UnwritableMachineKey()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\WardkeepTestVolatile");
    }
    UnwritableMachineKey(const UnwritableMachineKey&) = delete;
    UnwritableMachineKey& operator=(const UnwritableMachineKey&) = delete;

private:
    HKEY key_ = nullptr;
};

class StartupTest : public FormFixture {
protected:
    bool CreateOnSetUp() const override { return false; }
};

}  // namespace

TEST_F(StartupTest, SequenceRestoresBuildsTheListAndStartsMonitoring)
{
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Wardkeep Monitor");
    Create();

    EXPECT_EQ(Application.Title(), L"Wardkeep Monitor - Gloamridge");
    EXPECT_EQ(form->CTrayIcon1->Hint(), L"Wardkeep Monitor - Gloamridge");
    const auto lines = LinesOf(*form->Memo1);
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], L"Memo1");
    EXPECT_TRUE(IsTimeStamp(lines[1])) << WideToUtf8(lines[1]);
    EXPECT_TRUE(lines[1].ends_with(L" 存檔取回")) << WideToUtf8(lines[1]);

    EXPECT_EQ(form->Button36->Caption(), L"監控中...");
    EXPECT_FALSE(form->Button36->Enabled());
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->StringGrid1->RowCount(), 1) << "the layout's blank rows are gone";
    EXPECT_EQ(form->StringGrid1->FixedRows(), 0);
    EXPECT_EQ(form->Edit23->Text(), L"@_@") << "no cycle has run yet";
    EXPECT_TRUE(Application.ShowMainForm());
    EXPECT_FALSE(Application.Terminated());
    EXPECT_TRUE(boxes.empty());
}

// The list comes from the restored folder slots, and it is built once:
// a second build would list every folder again and hand the watcher the
// same paths twice.
TEST_F(StartupTest, TheListIsBuiltOnceFromTheRestoredFolders)
{
    TempFolder folder;
    const std::wstring decoys = folder.Folder(L"decoys");
    const std::vector<std::wstring> files = {folder.File(L"decoys\\a.docx", 3), folder.File(L"decoys\\b.xlsx", 5)};
    WriteStoredString(L"Wardkeep Folder02", decoys);
    Create();

    EXPECT_EQ(form->Edit26->Text(), decoys);
    std::vector<std::wstring> listed = ListedPaths(*form->StringGrid1);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, files);
    EXPECT_EQ(form->WatchedListBuilds(), 1);
    EXPECT_TRUE(form->Timer1->Enabled());
    form.reset();  // its watcher lets go before the folder goes
}

TEST_F(StartupTest, AutostartValueHoldsTheQuotedFullPathAndTheLogonArgument)
{
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Wardkeep Monitor");
    Create();
    DWORD type = REG_NONE;
    const std::wstring value = AutostartValue(&type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The argument keeps the window of a copy started at logon hidden, as
    // the logon task's does.
    EXPECT_EQ(value, L"\"" + ExpandFileName(ParamStr(0)) + L"\" /logon");
}

TEST_F(StartupTest, OneShotHideHidesTheShownWindowOnce)
{
    Create();
    form->Show();
    ASSERT_TRUE(IsWindowVisible(form->Handle()));
    PumpMessages(400);
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_TRUE(form->Timer1->Enabled()) << "monitoring goes on behind the hidden window";

    form->Show();  // the hide does not come back
    PumpMessages(300);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(StartupTest, AnErrorInTheSequenceEndsItAndTheWindowStaysVisible)
{
    // A value of the wrong type makes the restore raise an error.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD number = 5;
    RegSetValueExW(key, L"Wardkeep 05", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    RegCloseKey(key);
    // The report is modal, and its loop runs the program's timers meanwhile.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
        boxes.push_back(request);
        PumpMessages(300);
        return IDOK;
    });

    Create();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Invalid data type for 'Wardkeep 05'");
    EXPECT_EQ(boxes[0].caption, L"Wardkeep Monitor - Gloamridge");
    EXPECT_EQ(form->Button36->Caption(), L"請選檔案和資料夾，即可開始監控");
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(LinesOf(*form->Memo1), std::vector<std::wstring>{L"Memo1"});
    EXPECT_EQ(form->StringGrid1->RowCount(), 5) << "the list was never built";
    EXPECT_FALSE(form->Timer2->Enabled()) << "the one-shot hide ran inside the report";

    form->Show();  // as the message loop's start does
    PumpMessages(300);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(StartupTest, UnwritableMachineKeyShowsTheBoxTwiceAndMonitoringStillStarts)
{
    {
        UnwritableMachineKey unwritable;
        Create();
    }
    // The autostart box, then the restore's own box.
    ASSERT_EQ(boxes.size(), 2u);
    for (const MessageBoxRequest& box : boxes) {
        EXPECT_EQ(box.text, L"系統引數錯誤,不能完成設定");
        EXPECT_EQ(box.caption, L"訊息視窗");
        EXPECT_EQ(box.flags, static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.owner, form->Handle()) << "modal to the window";
    }
    EXPECT_EQ(LinesOf(*form->Memo1), std::vector<std::wstring>{L"Memo1"});
    EXPECT_EQ(form->Button36->Caption(), L"監控中...");
    EXPECT_TRUE(form->Timer1->Enabled());
    for (TEdit* slot : form->FileSlots())
        EXPECT_EQ(slot->Text(), L"");
}

// The Run value only where the location check says safe, as the logon
// task: elsewhere nothing is written, a value that starts this file goes
// and one that starts another file stays, with no line beyond the task's.
TEST_F(StartupTest, TheRunValueOnlyWhereTheLocationIsSafe)
{
    const std::wstring self = ExpandFileName(ParamStr(0));
    std::wstring upper = self;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const std::wstring ours = L"\"" + self + L"\" /logon";
    const std::wstring installed = L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe\" /logon";
    const std::wstring oldCopy = L"\"" + self + L".old\" /logon";
    const std::wstring unquoted = self;
    const std::wstring unquotedWithArgument = self + L" /logon";
    const std::wstring unquotedLonger = self + L".old";
    const std::wstring otherCase = L"\"" + upper + L"\"";
    const struct {
        const char* name;
        bool safe;
        const std::wstring* before;  // null: no value
        const std::wstring* after;
    } cases[] = {
        {"safe: written where there was none", true, nullptr, &ours},
        {"safe: an installed copy's value re-pointed to this file", true, &installed, &ours},
        {"unsafe: nothing written", false, nullptr, nullptr},
        {"unsafe: this file's value, quoted, with the logon argument, goes", false, &ours, nullptr},
        {"unsafe: this file's value unquoted, as earlier versions wrote it, goes", false, &unquoted, nullptr},
        {"unsafe: this file's value unquoted with the argument goes", false, &unquotedWithArgument, nullptr},
        {"unsafe: this file's value in other case goes", false, &otherCase, nullptr},
        {"unsafe: an installed copy's value stays", false, &installed, &installed},
        {"unsafe: a file whose name starts with this one's stays", false, &oldCopy, &oldCopy},
        {"unsafe: the same, unquoted, stays", false, &unquotedLonger, &unquotedLonger},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SetAutostartValue(test.before);
        const bool safe = test.safe;
        SetInstallLocationCheck([safe](const std::wstring&) { return safe; });
        Create();
        EXPECT_EQ(AutostartValueExists(), test.after != nullptr);
        if (test.after) {
            EXPECT_EQ(WideToUtf8(AutostartValue()), WideToUtf8(*test.after));
        }
        // The logon task's line for an unsafe location is the one line.
        EXPECT_EQ(LinesOf(*form->Memo1).size(), safe ? 2u : 3u) << testing::PrintToString(LinesOf(*form->Memo1));
        EXPECT_TRUE(boxes.empty());
        form.reset();
    }
    SetAutostartValue(nullptr);
}
