// The small utilities: the dialog tests with answers through the
// framework's answerers, the run tool through the process-start seam, and
// the parameters display in a real second process with real parameters.
#include "support/FormFixture.h"

#include "rtl/Text.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr const wchar_t* kNoFileChosen = L"沒選擇檔案！";

std::vector<std::wstring> LinesSince(const TMemo& memo, int count)
{
    const std::vector<std::wstring> all = LinesOf(memo);
    return std::vector<std::wstring>(all.begin() + count, all.end());
}

std::wstring GetSystemDirectoryText()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

class UtilitiesTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        SetProgramStarter([this](const std::wstring& program, const std::wstring& commandLine) {
            events.push_back(L"start " + program + L" | " + commandLine);
            return programStarts;
        });
        SetDocumentOpener([this](const std::wstring& fileName) {
            events.push_back(L"open " + fileName);
            return false;
        });
    }

    std::vector<std::wstring> events;
    bool programStarts = true;
};

}  // namespace

TEST_F(UtilitiesTest, OpenDialogFillsEdit8AndCancelKeepsIt)
{
    std::vector<std::wstring> asked;
    std::wstring answer = L"C:\\users\\public\\報告 one.html";
    bool confirm = true;
    SetFileDialogAnswerer([&](HWND owner, const std::wstring& initialDir, std::wstring& fileName) {
        EXPECT_EQ(owner, form->Handle());
        asked.push_back(initialDir);
        if (confirm)
            fileName = answer;
        return confirm;
    });
    const int start = form->Memo1->Lines().Count();

    form->Button4->Click();
    EXPECT_EQ(form->Edit8->Text(), answer);
    confirm = false;
    form->Button4->Click();
    EXPECT_EQ(form->Edit8->Text(), answer) << "a cancel leaves Edit8 as it was";

    EXPECT_EQ(asked, (std::vector<std::wstring>{L"f:\\", L"f:\\"}));
    EXPECT_EQ(LinesSince(*form->Memo1, start), (std::vector<std::wstring>{answer, kNoFileChosen}));
    // The next run still opens the path chosen before the cancel.
    form->Button15->Click();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], L"open " + answer);
}

TEST_F(UtilitiesTest, SaveDialogLogsThePathAndWritesNothing)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring target = std::wstring(temp) + L"wardkeep save test.txt";
    DeleteFileW(target.c_str());
    bool confirm = true;
    SetFileDialogAnswerer([](HWND, const std::wstring&, std::wstring&) {
        ADD_FAILURE() << "the save test opened the open-file dialog";
        return false;
    });
    SetSaveDialogAnswerer([&](HWND owner, const std::wstring& initialDir, std::wstring& fileName) {
        EXPECT_EQ(owner, form->Handle());
        EXPECT_EQ(initialDir, L"") << "the save dialog keeps its default settings";
        if (confirm)
            fileName = target;
        return confirm;
    });
    const std::wstring edit8 = form->Edit8->Text();
    const int start = form->Memo1->Lines().Count();

    form->Button5->Click();
    confirm = false;
    form->Button5->Click();

    EXPECT_EQ(LinesSince(*form->Memo1, start), (std::vector<std::wstring>{target, kNoFileChosen}));
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing is written to the file";
    EXPECT_EQ(form->Edit8->Text(), edit8);
}

TEST_F(UtilitiesTest, RunStartsTheSystemNotepadThenOpensEdit8EvenWhenEitherFails)
{
    const int start = form->Memo1->Lines().Count();
    form->Edit8->SetText(L"f:\\no such file.html");
    programStarts = false;  // Notepad could not start: the open still follows

    form->Button15->Click();

    EXPECT_EQ(events, (std::vector<std::wstring>{
                          L"start " + GetSystemDirectoryText() + L"\\notepad.exe | Notepad.exe f:\\myip.html",
                          L"open f:\\no such file.html",
                      }));
    EXPECT_EQ(form->Memo1->Lines().Count(), start) << "the run tool logs nothing";
    EXPECT_TRUE(boxes.empty());
}

// --- Button26 in a second process, started with the parameters to show.

namespace {

constexpr const wchar_t* kChildOutput = L"WK_BUTTON26_OUTPUT";

std::wstring OwnPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Runs this test program again with the given parameters and only the
// child test below, and returns what its Edit13 showed.
std::wstring Button26In(const std::wstring& parameters)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring output = std::wstring(temp) + L"wardkeep-button26.txt";
    DeleteFileW(output.c_str());
    SetEnvironmentVariableW(kChildOutput, output.c_str());
    SetEnvironmentVariableW(L"GTEST_FILTER", L"Button26Child.ShowsItsOwnParameters");
    std::wstring commandLine = L"\"" + OwnPath() + L"\"" + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The child reports through its file; its own test output stays out of ours.
    const BOOL started = CreateProcessW(OwnPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                        DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(kChildOutput, nullptr);
    SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return L"";
    }
    UniqueKernelHandle processHandle(process.hProcess);
    UniqueKernelHandle threadHandle(process.hThread);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "the child did not end in 60 s";
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    std::ifstream in(std::filesystem::path(output), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    DeleteFileW(output.c_str());
    return Utf8ToWide(bytes);
}

}  // namespace

TEST(Button26, ShowsTheCountThePathAndEveryParameterButTheLast)
{
    const std::wstring self = OwnPath();
    struct Case {
        const char* name;
        std::wstring parameters;
        std::wstring expected;
    } cases[] = {
        {"none", L"", L"0:"},
        {"one", L" alpha", L"1:" + self + L" , "},
        {"two", L" alpha \"beta gamma\"", L"2:" + self + L" , alpha , "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Button26In(c.parameters), c.expected);
    }
}

// The child's side: only when started by the test above.
TEST(Button26Child, ShowsItsOwnParameters)
{
    wchar_t output[MAX_PATH] = {};
    if (GetEnvironmentVariableW(kChildOutput, output, MAX_PATH) == 0)
        GTEST_SKIP() << "runs only as the second process of Button26.ShowsTheCountThePathAndEveryParameterButTheLast";
    std::unique_ptr<TForm1> form;
    Application.CreateForm(form);
    form->Button26->Click();
    std::ofstream(std::filesystem::path(output), std::ios::binary) << WideToUtf8(form->Edit13->Text());
}
