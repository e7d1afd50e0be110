// The guard service's registration through the prefix's real Service
// Control Manager, under a name of the test's own and for a file that does
// not exist, so that a service left behind by a failed run starts nothing
// at the shared prefix's next boot; and the rights check on SDDL.
#include "rtl/Handle.h"
#include "rtl/Text.h"
#include "service/ServiceNames.h"
#include "service/ServiceRegistration.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <cstddef>
#include <vector>

namespace {

constexpr const wchar_t* kName = L"WardkeepRegistrationTest";
constexpr const wchar_t* kFile = L"C:\\Nowhere\\Wardkeep Monitor\\WardkeepMonitor.exe";
constexpr const wchar_t* kOtherFile = L"D:\\Elsewhere\\WardkeepMonitor.exe";

// Wine keeps no failure actions (it answers with none) and carries none
// out. Once it keeps them, the cases that read them back fail: they then
// hold the three restarts, as on Windows.
constexpr bool kWineKeepsFailureActions = false;
// Nor does it keep a service's rights: see RegisteredWithItsSettings.
constexpr bool kWineKeepsServiceRights = false;

UniqueServiceHandle OpenTestService(DWORD access)
{
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return UniqueServiceHandle();
    return UniqueServiceHandle(OpenServiceW(manager.get(), kName, access));
}

bool TestServiceExists() { return static_cast<bool>(OpenTestService(SERVICE_QUERY_STATUS)); }

// QueryServiceConfig2W's answer for one level, in a buffer aligned for
// its structure; empty with the error when it fails.
std::vector<ULONGLONG> Config2(SC_HANDLE service, DWORD level, DWORD& error)
{
    DWORD needed = 0;
    QueryServiceConfig2W(service, level, nullptr, 0, &needed);
    std::vector<ULONGLONG> buffer(needed / sizeof(ULONGLONG) + 1);
    SetLastError(0xdeadbeef);
    if (!QueryServiceConfig2W(service, level, reinterpret_cast<BYTE*>(buffer.data()),
                              static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), &needed)) {
        error = GetLastError();
        return {};
    }
    error = ERROR_SUCCESS;
    return buffer;
}

struct Config {
    DWORD type = 0, start = 0, errorControl = 0;
    std::wstring commandLine, account, displayName;
};

Config ReadConfig(SC_HANDLE service)
{
    Config config;
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<ULONGLONG> buffer(needed / sizeof(ULONGLONG) + 1);
    auto* read = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service, read, static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), &needed)) {
        ADD_FAILURE() << "QueryServiceConfigW: error " << GetLastError();
        return config;
    }
    config.type = read->dwServiceType;
    config.start = read->dwStartType;
    config.errorControl = read->dwErrorControl;
    config.commandLine = read->lpBinaryPathName ? read->lpBinaryPathName : L"";
    config.account = read->lpServiceStartName ? read->lpServiceStartName : L"";
    config.displayName = read->lpDisplayName ? read->lpDisplayName : L"";
    return config;
}

class ServiceRegistrationTest : public testing::Test {
protected:
    void SetUp() override { RemoveService(kName, 1000); }
    void TearDown() override
    {
        RemoveService(kName, 1000);
        EXPECT_FALSE(TestServiceExists()) << "the test's service is left in the prefix";
    }
};

}  // namespace

TEST(ServiceCommandLineTest, QuotedPathAndTheServiceArgument)
{
    EXPECT_EQ(ServiceCommandLine(L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe"),
              L"\"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe\" /service");
}

TEST(ServiceRightsTest, OnlyAdministratorsAndSystemMayControlTheService)
{
    // Windows' default for a new service: SYSTEM, Administrators, and
    // Interactive and Service users who may query it and send it a
    // control of its own (CR), with the audit entry of its SACL.
    const std::wstring windowsDefault =
        L"O:SYD:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
        L"(A;;CCLCSWLOCRRC;;;SU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)";
    const struct {
        const char* name;
        std::wstring sddl;
        bool onlyAdministrators;
    } cases[] = {
        {"Windows' default for a new service", windowsDefault, true},
        {"the default owned by Administrators", L"O:BAG:SY" + windowsDefault.substr(4), true},
        {"the set the registration puts in place", std::wstring(L"O:SY") + kAdminOnlyServiceRights, true},
        {"an empty access list", L"O:SYD:", true},
        {"users may start it", L"O:SYD:(A;;CCLCSWRPLORC;;;IU)(A;;GA;;;BA)", true},
        {"everyone denied everything", L"O:SYD:(D;;GA;;;WD)(A;;GA;;;SY)", true},
        {"an entry only for objects below", L"O:SYD:(A;IO;WPDTWDWOSD;;;WD)(A;;GA;;;BA)", true},
        {"interactive users may stop it", L"O:SYD:(A;;CCLCSWWPLORC;;;IU)(A;;GA;;;BA)", false},
        {"everyone may pause and continue it", L"O:SYD:(A;;DT;;;WD)(A;;GA;;;BA)", false},
        {"users may change its configuration", L"O:SYD:(A;;DC;;;BU)(A;;GA;;;BA)", false},
        {"authenticated users may write its access list", L"O:SYD:(A;;WD;;;AU)(A;;GA;;;BA)", false},
        {"interactive users may take ownership", L"O:SYD:(A;;WO;;;IU)(A;;GA;;;BA)", false},
        {"users may delete it", L"O:SYD:(A;;SD;;;BU)(A;;GA;;;BA)", false},
        {"everyone has all rights", L"O:SYD:(A;;GA;;;WD)", false},
        {"generic execute (start, stop, pause) to users", L"O:SYD:(A;;GX;;;BU)(A;;GA;;;BA)", false},
        {"generic write (change the configuration) to users", L"O:SYD:(A;;GW;;;BU)(A;;GA;;;BA)", false},
        {"no owner named (Wine's answer: an empty list and no owner)", L"D:", false},
        {"owned by users", L"O:BUD:(A;;GA;;;BA)", false},
        {"owned by a user's account", L"O:S-1-5-21-1-2-3-1000D:(A;;GA;;;BA)", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        SetLastError(0xdeadbeef);
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(test.sddl.c_str(), SDDL_REVISION_1,
                                                                         &descriptor, nullptr))
            << "error " << GetLastError() << " for " << WideToUtf8(test.sddl);
        const UniqueLocalMemory held(descriptor);
        EXPECT_EQ(OnlyAdministratorsMayControl(descriptor), test.onlyAdministrators) << WideToUtf8(test.sddl);
    }
    EXPECT_FALSE(OnlyAdministratorsMayControl(nullptr));
}

// Descriptors that Wine's SDDL cannot spell, built by hand: none with no
// access list at all (everyone may do everything), and one with an object
// entry (Active Directory's kind), which names its account after the
// object types: that account is not read, so its rights count as anyone's.
TEST(ServiceRightsTest, NoAccessListAndObjectEntries)
{
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof(system);
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, system, FALSE));
    EXPECT_FALSE(OnlyAdministratorsMayControl(&descriptor)) << "no access list";
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_FALSE(OnlyAdministratorsMayControl(&descriptor)) << "a null access list";

    for (const ACCESS_MASK rights : {ACCESS_MASK{SERVICE_QUERY_STATUS}, ACCESS_MASK{SERVICE_STOP}}) {
        SCOPED_TRACE(rights);
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof(sid);
        ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize));
        // With no object types named, the account follows the flags.
        alignas(DWORD) BYTE entry[sizeof(ACCESS_ALLOWED_OBJECT_ACE) + SECURITY_MAX_SID_SIZE] = {};
        auto* object = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(entry);
        const DWORD entrySize = offsetof(ACCESS_ALLOWED_OBJECT_ACE, ObjectType) + sidSize;
        object->Header.AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
        object->Header.AceSize = static_cast<WORD>(entrySize);
        object->Mask = rights;
        object->Flags = 0;
        CopySid(sidSize, &object->ObjectType, sid);
        alignas(DWORD) BYTE aclBuffer[256];
        auto* acl = reinterpret_cast<PACL>(aclBuffer);
        ASSERT_TRUE(InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION_DS));
        ASSERT_TRUE(AddAce(acl, ACL_REVISION_DS, MAXDWORD, entry, entrySize)) << "error " << GetLastError();
        ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
        EXPECT_EQ(OnlyAdministratorsMayControl(&descriptor), rights == SERVICE_QUERY_STATUS);
    }
}

TEST_F(ServiceRegistrationTest, RegisteredWithItsSettings)
{
    SetLastError(0xdeadbeef);
    ASSERT_EQ(RegisterService(kName, kFile), static_cast<DWORD>(ERROR_SUCCESS));
    const UniqueServiceHandle service(OpenTestService(SERVICE_QUERY_CONFIG | READ_CONTROL));
    ASSERT_TRUE(service) << "error " << GetLastError();

    const Config config = ReadConfig(service.get());
    EXPECT_EQ(config.type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config.start, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(config.commandLine, std::wstring(L"\"") + kFile + L"\" /service");
    EXPECT_EQ(config.account, L"LocalSystem");
    EXPECT_EQ(config.displayName, kName) << "a test's service shows its own name";

    DWORD error = ERROR_SUCCESS;
    const auto description = Config2(service.get(), SERVICE_CONFIG_DESCRIPTION, error);
    ASSERT_FALSE(description.empty()) << "error " << error;
    const wchar_t* text = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(description.data())->lpDescription;
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::wstring(text).find(L"誘餌檔案"), std::wstring::npos) << WideToUtf8(text);
    EXPECT_NE(std::wstring(text).find(L"decoy files"), std::wstring::npos) << WideToUtf8(text);

    // The host's Wine 8 knows no delayed start (both calls answer
    // ERROR_INVALID_LEVEL, which the registration takes as a system without
    // the setting); Wine 10, in the WOW64 chroot, keeps it, as Windows does.
    const auto delayed = Config2(service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, error);
    if (delayed.empty()) {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_LEVEL));
    } else {
        EXPECT_FALSE(reinterpret_cast<const SERVICE_DELAYED_AUTO_START_INFO*>(delayed.data())->fDelayedAutostart);
    }

    // Wine takes the actions and answers a question for them with
    // ERROR_INVALID_LEVEL.
    const auto actions = Config2(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, error);
    EXPECT_EQ(!actions.empty(), kWineKeepsFailureActions) << "error " << error;
    if (!actions.empty()) {
        const auto* failure = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(actions.data());
        std::vector<std::pair<int, DWORD>> restarts;
        for (DWORD i = 0; i < failure->cActions; ++i)
            restarts.emplace_back(failure->lpsaActions[i].Type, failure->lpsaActions[i].Delay);
        const std::vector<std::pair<int, DWORD>> expected = {
            {SC_ACTION_RESTART, 1000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}};
        EXPECT_EQ(restarts, expected);
        EXPECT_EQ(failure->dwResetPeriod, 24u * 60 * 60);
    }

    const auto flag = Config2(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, error);
    EXPECT_EQ(!flag.empty() &&
                  reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(flag.data())->fFailureActionsOnNonCrashFailures,
              kWineKeepsFailureActions)
        << "error " << error;

    // The rights it was left with pass the check. Wine answers with an
    // empty access list and no owner, and sets none (SetServiceObjectSecurity
    // is a stub there), so its answer fails for want of an owner.
    DWORD needed = 0;
    QueryServiceObjectSecurity(service.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, 0,
                               &needed);
    std::vector<BYTE> rights(needed);
    ASSERT_TRUE(QueryServiceObjectSecurity(service.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           rights.data(), needed, &needed))
        << "error " << GetLastError();
    EXPECT_EQ(OnlyAdministratorsMayControl(rights.data()), kWineKeepsServiceRights);
}

TEST_F(ServiceRegistrationTest, RepointedAtAnotherFileAndRemovedOnlyForItsOwn)
{
    ASSERT_EQ(RegisterService(kName, kFile), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(RegisterService(kName, kOtherFile), static_cast<DWORD>(ERROR_SUCCESS)) << "the one there is re-pointed";
    std::wstring commandLine;
    ASSERT_EQ(ServiceCommandLineOf(kName, commandLine), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(commandLine, std::wstring(L"\"") + kOtherFile + L"\" /service");
    {
        const UniqueServiceHandle service(OpenTestService(SERVICE_QUERY_CONFIG));
        ASSERT_TRUE(service);
        EXPECT_EQ(ReadConfig(service.get()).start, static_cast<DWORD>(SERVICE_AUTO_START));
    }

    // A copy of the first file leaves the service of the other alone.
    EXPECT_EQ(RemoveServiceOf(kName, kFile, 1000), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(TestServiceExists());
    EXPECT_EQ(RemoveServiceOf(kName, L"d:\\elsewhere\\wardkeepmonitor.exe", 1000), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(TestServiceExists()) << "the service of this file is left";
}

TEST_F(ServiceRegistrationTest, NoServiceIsNothingToStopOrRemove)
{
    EXPECT_EQ(StopServiceAndWait(kName, 1000), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(RemoveService(kName, 1000), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(RemoveServiceOf(kName, kFile, 1000), static_cast<DWORD>(ERROR_SUCCESS));
    std::wstring commandLine = L"x";
    EXPECT_EQ(ServiceCommandLineOf(kName, commandLine), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(commandLine, L"");
    EXPECT_NE(StartServiceAndWait(kName, 1000), static_cast<DWORD>(ERROR_SUCCESS));
}

// Its file is missing: the start fails at once with the system's error,
// within the bound; a service that does not run is stopped already.
TEST_F(ServiceRegistrationTest, AStartThatFailsSaysWhyWithinTheBound)
{
    ASSERT_EQ(RegisterService(kName, kFile), static_cast<DWORD>(ERROR_SUCCESS));
    const ULONGLONG started = GetTickCount64();
    const DWORD result = StartServiceAndWait(kName, 5000);
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_NE(result, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(result, static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT)) << "a missing file is no time-out";
    EXPECT_LT(took, 5000u);
    std::printf("start of a service whose file is missing: error %lu after %llu ms\n", result, took);
    EXPECT_EQ(StopServiceAndWait(kName, 1000), static_cast<DWORD>(ERROR_SUCCESS));
}

// Safe Mode, with networking or without, starts the service too: it is
// named in both SafeBoot keys as a service, and leaves them with the
// service, also when the service itself went first. (Wine has no Safe
// Mode: that Windows starts it there is Windows-only.)
TEST_F(ServiceRegistrationTest, NamedForSafeModeAndTakenOutWithTheService)
{
    const auto safeBootKind = [](const wchar_t* safeBoot) {
        std::wstring kind(16, L'\0');
        DWORD bytes = static_cast<DWORD>(kind.size() * sizeof(wchar_t));
        SetLastError(0xdeadbeef);
        const LSTATUS read = RegGetValueW(HKEY_LOCAL_MACHINE, (std::wstring(safeBoot) + L"\\" + kName).c_str(),
                                          nullptr, RRF_RT_REG_SZ, nullptr, kind.data(), &bytes);
        return read == ERROR_SUCCESS ? std::wstring(kind.c_str()) : L"error " + std::to_wstring(read);
    };
    const wchar_t* const safeBoots[] = {L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal",
                                        L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network"};
    const std::wstring gone = L"error " + std::to_wstring(ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegisterService(kName, kFile), static_cast<DWORD>(ERROR_SUCCESS));
    for (const wchar_t* safeBoot : safeBoots)
        EXPECT_EQ(safeBootKind(safeBoot), L"Service") << WideToUtf8(safeBoot);
    EXPECT_EQ(RemoveService(kName, 1000), static_cast<DWORD>(ERROR_SUCCESS));
    for (const wchar_t* safeBoot : safeBoots)
        EXPECT_EQ(safeBootKind(safeBoot), gone) << WideToUtf8(safeBoot);

    ASSERT_EQ(RegisterService(kName, kFile), static_cast<DWORD>(ERROR_SUCCESS));
    const UniqueServiceHandle service = OpenTestService(DELETE);
    ASSERT_TRUE(service);
    ASSERT_TRUE(DeleteService(service.get())) << GetLastError();
    EXPECT_EQ(RemoveService(kName, 1000), static_cast<DWORD>(ERROR_SUCCESS));
    for (const wchar_t* safeBoot : safeBoots)
        EXPECT_EQ(safeBootKind(safeBoot), gone) << "left behind a service removed by another: " << WideToUtf8(safeBoot);
}
