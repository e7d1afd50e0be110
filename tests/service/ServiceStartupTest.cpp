// The window program's update of the guard service at start-up, through
// the prefix's real Service Control Manager, under a name of the test's
// own: registered where the location is safe, removed where it is not
// (when it runs this file), and one line at most. Each start gets a fresh
// name: Wine may keep a removed service marked for deletion while the test
// program runs, and a new one of its name could not be registered.
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "service/ServiceRegistration.h"
#include "support/FormFixture.h"

namespace {

constexpr const wchar_t* kUnsafeLine =
    L"未設定登入時自動啟動和守護服務：程式必須安裝在只有系統管理員能寫入的位置（例如用安裝程式安裝到 Program Files）";
constexpr const wchar_t* kFailedLineStart = L"未設定守護服務：無法在服務控制管理員登錄服務，";
constexpr const wchar_t* kOtherFile = L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe";

std::wstring ThisFile() { return ExpandFileName(ParamStr(0)); }

// The log without the logon task's failure line: the prefix's Task
// Scheduler is another test's subject, and it may be starting or gone.
std::vector<std::wstring> LinesBesideTheTasks(const TMemo& memo)
{
    std::vector<std::wstring> lines;
    for (const std::wstring& line : LinesOf(memo))
        if (line.rfind(L"未設定登入時自動啟動：無法在工作排程器登錄工作，", 0) != 0)
            lines.push_back(line);
    return lines;
}

class ServiceStartupTest : public FormFixture {
protected:
    bool CreateOnSetUp() const override { return false; }
    void SetUp() override
    {
        FormFixture::SetUp();
        NewServiceName();
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        RemoveService(name_, 5000);
    }

    // The next case's service: the last one goes, and start-up's update
    // is the real one under the new name.
    void NewServiceName()
    {
        if (!name_.empty())
            RemoveService(name_, 5000);
        static int count = 0;
        name_ = L"WardkeepStartupTest" + std::to_wstring(++count);
        SetGuardServiceUpdater([name = name_](const std::wstring& exePath, bool safe) {
            return UpdateGuardService(name, exePath, safe);
        });
    }

    // The command line of the test's service, or empty when there is none.
    std::wstring TestServiceCommandLine() const
    {
        std::wstring commandLine;
        ServiceCommandLineOf(name_, commandLine);
        return commandLine;
    }

    // Start-up, and the service's update it hands to its thread, to its end.
    void CreateAndWaitForTheService()
    {
        Create();
        ASSERT_NE(form->GuardServiceUpdate(), nullptr);
        ASSERT_TRUE(form->GuardServiceUpdate()->WaitFor(20000)) << "the service's update still runs after 20 s";
        ASSERT_TRUE(form->LogonTaskUpdate()->WaitFor(20000));
        PumpMessages(50);  // its log line, if any, comes through the queue
    }

    std::wstring name_;
};

}  // namespace

TEST_F(ServiceStartupTest, ASafeLocationRegistersTheServiceForThisFileWithoutALine)
{
    RegisterService(name_, kOtherFile);  // an installed copy's, re-pointed
    CreateAndWaitForTheService();
    EXPECT_EQ(TestServiceCommandLine(), L"\"" + ThisFile() + L"\" /service");
    const auto lines = LinesBesideTheTasks(*form->Memo1);
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_TRUE(boxes.empty());
}

// Started from a folder that users may write to: a service of this file
// goes, one of another file stays, and one line says that neither the
// autostart nor the service was set.
TEST_F(ServiceStartupTest, AnUnsafeLocationRegistersNoServiceAndSaysSoOnce)
{
    const struct {
        const char* name;
        std::wstring registeredFor;  // empty: no service
        std::wstring left;           // the service's command line afterwards
    } cases[] = {
        {"no service", L"", L""},
        {"a service of this file", ThisFile(), L""},
        {"a service of another file", kOtherFile, std::wstring(L"\"") + kOtherFile + L"\" /service"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        NewServiceName();
        if (!test.registeredFor.empty()) {
            ASSERT_EQ(RegisterService(name_, test.registeredFor), static_cast<DWORD>(ERROR_SUCCESS));
        }
        events.Clear();
        SetInstallLocationCheck([](const std::wstring&) { return false; });
        CreateAndWaitForTheService();

        EXPECT_EQ(TestServiceCommandLine(), test.left);
        const auto lines = LinesBesideTheTasks(*form->Memo1);
        ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
        EXPECT_EQ(lines[1], kUnsafeLine);
        EXPECT_TRUE(lines[2].ends_with(L" 存檔取回")) << "start-up goes on";
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(events.WithId(EventId::AutostartNotSet).size(), 1u);
        form.reset();
    }
}

// Another service shows the test's service name as its display name, which
// names must not share: the registration fails, and says so in one line.
TEST_F(ServiceStartupTest, ARegistrationThatFailsGivesOneLineAndNoBox)
{
    constexpr const wchar_t* kClash = L"WardkeepDisplayNameClash";
    {
        const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
        ASSERT_TRUE(manager);
        const UniqueServiceHandle clash(CreateServiceW(manager.get(), kClash, name_.c_str(), SERVICE_ALL_ACCESS,
                                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                                       SERVICE_ERROR_NORMAL, L"C:\\Nowhere\\clash.exe", nullptr,
                                                       nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(clash) << "error " << GetLastError();
    }
    CreateAndWaitForTheService();
    RemoveService(kClash, 1000);

    EXPECT_EQ(TestServiceCommandLine(), L"");
    const auto lines = LinesBesideTheTasks(*form->Memo1);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[1].ends_with(L" 存檔取回"));
    EXPECT_EQ(lines[2].rfind(kFailedLineStart, 0), 0u) << WideToUtf8(lines[2]);
    EXPECT_NE(lines[2].find(L"(0x80070436)"), std::wstring::npos)
        << "ERROR_DUPLICATE_SERVICE_NAME: " << WideToUtf8(lines[2]);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Button36->Caption(), L"監控中...");
}
