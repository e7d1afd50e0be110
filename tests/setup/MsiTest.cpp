// The Windows Installer package, installed, upgraded and removed by Wine's
// msiexec, quiet, as a deployment tool runs it, in the setup tests' own
// prefix: the 64-bit build of the package around the 64-bit program (the
// shipped 32-bit one runs only in the slow WOW64 chroot). Beside it a
// package of the next version, for the upgrade, and the setup, which must
// never install over it, nor it over the setup.
#include "setup/Installed.h"

#include "app/PlacedDecoysCommand.h"
#include "rtl/Handle.h"
#include "rtl/Text.h"
#include "service/SafeBoot.h"
#include "service/ServiceNames.h"
#include "service/ServiceRegistration.h"
#include "watch/PlacedDecoys.h"

#include <msi.h>
#include <shlobj.h>

#include <filesystem>


namespace {

using namespace std::chrono_literals;
using namespace installed;
using e2e::SetMachineString;
using e2e::WaitUntil;

constexpr const wchar_t* kUpgradeCode = L"{" WK_UPGRADE_CODE_TEXT L"}";
constexpr const wchar_t* kSetupUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Wardkeep Monitor";
// Windows Installer's answers (winerror.h).
constexpr DWORD kInstallFailure = ERROR_INSTALL_FAILURE;  // 1603: a launch condition refused it
constexpr DWORD kProductVersion = ERROR_PRODUCT_VERSION;  // 1638: the setup's refusal

std::wstring Package() { return e2e::WindowsPathOfHost(WK_MSI); }
std::wstring NextPackage() { return e2e::WindowsPathOfHost(WK_NEXT_MSI); }

// Never with the program's own decoys placed by the package: this prefix's
// Z: is the host's root (tests/placed installs the package in a prefix
// whose drives are its own, and places there). NODECOYS=1 has the
// installed program remove those of an earlier install instead, which the
// tests here place in a folder of their own.
DWORD Msiexec(const std::wstring& arguments)
{
    return RunToEnd(KnownFolder(CSIDL_SYSTEM) + L"\\msiexec.exe", arguments + L" /qn NODECOYS=1", 120s);
}

// The service's Safe Mode keys, one a Safe Mode.
std::vector<std::wstring> SafeBootKeysOfTheService()
{
    std::vector<std::wstring> keys;
    for (const wchar_t* safeBoot : kSafeBootKeys)
        keys.push_back(std::wstring(safeBoot) + L"\\" + kServiceName);
    return keys;
}

// The products installed under the package's upgrade code.
std::vector<std::wstring> InstalledProducts()
{
    std::vector<std::wstring> products;
    for (DWORD index = 0;; ++index) {
        wchar_t code[39] = {};
        if (MsiEnumRelatedProductsW(kUpgradeCode, 0, index, code) != ERROR_SUCCESS)
            break;
        products.push_back(code);
    }
    return products;
}

std::wstring ProductVersion(const std::wstring& product)
{
    wchar_t version[64] = {};
    DWORD length = 64;
    if (MsiGetProductInfoW(product.c_str(), INSTALLPROPERTY_VERSIONSTRING, version, &length) != ERROR_SUCCESS)
        return L"(none)";
    return version;
}

// Waits (bounded) until the guard service runs, and gives its state.
SERVICE_STATUS_PROCESS RunningService()
{
    SERVICE_STATUS_PROCESS status{};
    WaitUntil(15s, [&] { return (status = GuardServiceStatus()).dwCurrentState == SERVICE_RUNNING; }, 50);
    return status;
}

std::wstring ServiceDescription()
{
    const std::wstring key = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") + kServiceName;
    return StringValue(key.c_str(), L"Description");
}

// Wine's msiexec puts a per-machine package's shortcut into the Start menu
// of the user who runs it, where Windows puts it into the common one; once
// Wine does as Windows does, the removal's case fails at its look for it.
constexpr bool kWinePutsTheShortcutPerUser = true;
std::wstring PackageShortcut()
{
    return kWinePutsTheShortcutPerUser ? KnownFolder(CSIDL_PROGRAMS) + L"\\Wardkeep Monitor.lnk" : Shortcut();
}

class MsiTest : public installed::CleanPrefixTest {
protected:

    void RemoveEverything() override
    {
        for (const std::wstring& product : InstalledProducts())
            Msiexec(L"/x " + product);
        if (Exists(installDir_ + L"\\uninstall.exe"))
            RunToEnd(installDir_ + L"\\uninstall.exe", L"/S _?=" + installDir_);
        RemoveService(kServiceName, 10000);
        EndProgramProcesses();
        for (const wchar_t* name : {kExeName, kMessageFileName, L"uninstall.exe"})
            DeleteFileW((installDir_ + L"\\" + name).c_str());
        RemoveDirectoryW(installDir_.c_str());
        e2e::DeleteMachineKey(kSetupUninstallKey);
        e2e::DeleteMachineKey(kEventSourceKey);
        e2e::DeleteMachineKey(e2e::kSettingsKeyPath);
        e2e::DeleteMachineValue(e2e::kRunKeyPath, e2e::kAutostartValue);
        std::error_code ignored;
        std::filesystem::remove_all(kDecoyPlace, ignored);
        DeleteFileW(kShutdownRecord);
    }

    // The program's own decoys, placed by its own code as an earlier
    // install or the tray menu places them, but in a folder of the test's
    // own on this prefix's C: only; their files.
    static std::vector<std::wstring> PlaceDecoysOfTheTest()
    {
        CreateDirectoryW(kDecoyPlace, nullptr);
        SetPlacingWanted(true);
        EXPECT_EQ(PlaceNewDecoysIn({kDecoyPlace}), 4u) << "a document, a folder and the two in it";
        return PlacedFilePaths(ReadPlacedList());
    }

    // Nothing is left of them, neither the files, the list nor the wish,
    // and their going started no shutdown (the stand-in's record).
    static void ExpectDecoysRemovedWithNoAlarm(const std::vector<std::wstring>& files)
    {
        EXPECT_FALSE(Exists(kShutdownRecord)) << "the alarm was raised";
        for (const std::wstring& file : files)
            EXPECT_FALSE(Exists(file)) << WideToUtf8(file) << " is left";
        // A folder the running service still watched goes a moment later,
        // once the service has let go of it (some 100 ms here).
        WaitUntil(5s, [] {
            std::error_code error;
            return std::filesystem::directory_iterator(kDecoyPlace, error) == std::filesystem::directory_iterator();
        }, 50);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(kDecoyPlace, error))
            ADD_FAILURE() << WideToUtf8(entry.path().wstring()) << " is left";
        EXPECT_TRUE(ReadPlacedList().empty()) << "the placed list is left";
        EXPECT_FALSE(PlacingWanted()) << "placing is still wanted";
    }

    static constexpr const wchar_t* kDecoyPlace = L"C:\\wardkeep-msi-places";
    static constexpr const wchar_t* kShutdownRecord = L"C:\\shutdown-record.txt";

    // A decoy outside the program's folder, made once and left in the
    // test's own prefix.
    static std::wstring PresentDecoy()
    {
        const std::wstring decoy = L"C:\\wardkeep-msi-decoy.docx";
        UniqueFileHandle(CreateFileW(decoy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr)).reset();
        return decoy;
    }

    const std::wstring installDir_ = DefaultInstallDir();
    const std::wstring installedExe_ = installDir_ + L"\\" + kExeName;
    const std::wstring messageFile_ = installDir_ + L"\\" + kMessageFileName;
};

// Installed: the program and its message file, the event source naming
// that file, one product in "Programs and Features", and the guard service
// of the package's own tables running the installed file, no window
// program. The service's description is not in those tables: the service
// wrote it at its start, as it sets its failure actions (which Wine keeps
// none of).
TEST_F(MsiTest, AQuietInstallPutsTheProgramAndTheRunningGuardServiceInPlace)
{
    const auto started = e2e::Clock::now();
    ASSERT_EQ(Msiexec(L"/i \"" + Package() + L"\""), 0u);
    std::printf("installed in %lld ms\n", e2e::MillisecondsSince(started));

    EXPECT_EQ(ReadBytes(installedExe_), ReadBytes(e2e::MonitorExePath())) << "the installed program is not the build's";
    EXPECT_EQ(ReadBytes(messageFile_), ReadBytes(e2e::WindowsPathOfHost(WK_MESSAGE_FILE)));
    EXPECT_EQ(StringValue(kEventSourceKey, L"EventMessageFile"), messageFile_);
    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(ProductVersion(products[0]), Utf8ToWide(WK_VERSION));
    EXPECT_FALSE(MachineKeyExists(kSetupUninstallKey)) << "the setup's entry";

    const SERVICE_STATUS_PROCESS status = RunningService();
    ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(ImageOf(status.dwProcessId), installedExe_);
    std::wstring commandLine;
    EXPECT_TRUE(WaitUntil(10s, [&] {
        return ServiceCommandLineOf(kServiceName, commandLine) == ERROR_SUCCESS &&
               commandLine == ServiceCommandLine(installedExe_);
    }, 50)) << "command line " << WideToUtf8(commandLine);
    EXPECT_TRUE(WaitUntil(10s, [] { return ServiceDescription().find(L"Guards the decoy files") != std::wstring::npos; },
                          50))
        << "the service did not complete its registration: " << WideToUtf8(ServiceDescription());
    const auto running = ProgramProcesses();
    ASSERT_EQ(running.size(), 1u) << "the service's process alone, no window program";
}

// RUN=1 starts the program once installed, as the setup's /RUN does.
TEST_F(MsiTest, TheRunPropertyStartsTheProgram)
{
    ASSERT_EQ(Msiexec(L"/i \"" + Package() + L"\" RUN=1"), 0u);
    const DWORD service = RunningService().dwProcessId;
    // Under Wine the started program's location check then removes the
    // service of its file (see SetupTest): only the window program counts.
    EXPECT_TRUE(WaitUntil(30s, [&] {
        for (const auto& [id, image] : ProgramProcesses())
            if (id != service && image == installedExe_)
                return true;
        return false;
    }, 50)) << "the program was not started";
}

// A package of a higher version, installed over the running service: the
// older product goes (its service stopped, its process ended), the newer
// one alone is installed and its service runs, the settings are as they
// were. The older package then, or the same one again, changes nothing.
TEST_F(MsiTest, AHigherVersionUpgradesWithTheServiceRunningAndTheSettingsKept)
{
    ASSERT_EQ(Msiexec(L"/i \"" + Package() + L"\""), 0u);
    // A decoy that is there: a missing one would be the running service's
    // alarm, which freezes every process of the prefix, this test's own
    // among them, so that none of its bounds could fire.
    SetMachineString(e2e::kSettingsKeyPath, L"Wardkeep 01", PresentDecoy());
    const auto settings = MachineValues(e2e::kSettingsKeyPath);
    const SERVICE_STATUS_PROCESS older = RunningService();
    ASSERT_EQ(older.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    UniqueKernelHandle olderProcess(OpenProcess(SYNCHRONIZE, FALSE, older.dwProcessId));
    ASSERT_TRUE(olderProcess) << "error " << GetLastError();

    const auto started = e2e::Clock::now();
    EXPECT_EQ(Msiexec(L"/i \"" + NextPackage() + L"\""), 0u);
    std::printf("upgrade with the service running took %lld ms\n", e2e::MillisecondsSince(started));

    EXPECT_EQ(WaitForSingleObject(olderProcess.get(), 0), WAIT_OBJECT_0) << "the older service's process runs on";
    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u) << "the older product is left beside the newer";
    EXPECT_EQ(ProductVersion(products[0]), Utf8ToWide(WK_NEXT_VERSION));
    const SERVICE_STATUS_PROCESS newer = RunningService();
    EXPECT_EQ(newer.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_NE(newer.dwProcessId, older.dwProcessId);
    EXPECT_EQ(ImageOf(newer.dwProcessId), installedExe_);
    EXPECT_EQ(MachineValues(e2e::kSettingsKeyPath), settings);
    EXPECT_EQ(StringValue(kEventSourceKey, L"EventMessageFile"), messageFile_);

    const struct {
        const char* name;
        std::wstring package;
        DWORD exitCode;
    } again[] = {
        {"the older package: a downgrade, refused", Package(), kInstallFailure},
        {"the same package: nothing to do", NextPackage(), 0},
    };
    for (const auto& test : again) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Msiexec(L"/i \"" + test.package + L"\""), test.exitCode);
        const std::vector<std::wstring> after = InstalledProducts();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(ProductVersion(after[0]), Utf8ToWide(WK_NEXT_VERSION));
        EXPECT_EQ(GuardServiceStatus().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    }
}

// Removed, nothing of it is left: the window program's copies, ended
// first, the program's own decoys (while the service runs, with no
// alarm), the service (stopped first) and its Safe Mode keys, the files
// and the folder, the shortcut, the event source, the entry, and what the
// program itself added, its autostart value and logon task. The settings
// are the users' and stay.
TEST_F(MsiTest, AQuietRemovalTakesEverythingItInstalled)
{
    ASSERT_EQ(Msiexec(L"/i \"" + Package() + L"\""), 0u);
    const SERVICE_STATUS_PROCESS service = RunningService();
    UniqueKernelHandle serviceProcess(OpenProcess(SYNCHRONIZE, FALSE, service.dwProcessId));
    ASSERT_TRUE(serviceProcess) << "error " << GetLastError();
    SetMachineString(e2e::kSettingsKeyPath, L"Wardkeep 01", PresentDecoy());  // as above
    // As the program writes them where its location is admin-only, which
    // Wine's never is.
    SetMachineString(e2e::kRunKeyPath, e2e::kAutostartValue, L"\"" + installedExe_ + L"\" /logon");
    ASSERT_EQ(RegisterLogonTaskOf(installedExe_, KnownFolder(CSIDL_WINDOWS) + L"\\Temp\\wardkeep-task.xml"), 0u);
    ASSERT_TRUE(Exists(TaskFile()));
    ASSERT_TRUE(Exists(PackageShortcut())) << "no shortcut in the Start menu";
    for (const std::wstring& key : SafeBootKeysOfTheService())
        ASSERT_TRUE(MachineKeyExists(key.c_str())) << WideToUtf8(key) << " was not written";
    // Placed with the service running, which guards them from then on: the
    // removal takes them with no alarm.
    const std::vector<std::wstring> decoys = PlaceDecoysOfTheTest();
    ASSERT_EQ(decoys.size(), 3u);
    // A copy of the window program, which would watch them too: a copy
    // suspended before it ran stands for one (it places nothing here).
    const e2e::RunningProgram copy = e2e::RunningProgram::StartSuspended(installedExe_);
    ASSERT_TRUE(copy);

    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(Msiexec(L"/x " + products[0]), 0u);

    EXPECT_TRUE(copy.WaitForExit(1s)) << "the copy still runs";
    EXPECT_EQ(copy.ExitCode(), std::optional<DWORD>(1)) << "not ended by force";

    EXPECT_EQ(WaitForSingleObject(serviceProcess.get(), 0), WAIT_OBJECT_0) << "the service's process runs on";
    EXPECT_FALSE(GuardServiceExists()) << "the service is left";
    EXPECT_FALSE(Exists(installDir_)) << "the folder is left";
    EXPECT_FALSE(Exists(PackageShortcut())) << "the shortcut is left";
    EXPECT_FALSE(MachineKeyExists(kEventSourceKey)) << "the event source is left";
    EXPECT_TRUE(InstalledProducts().empty()) << "the product is still registered";
    EXPECT_FALSE(e2e::ReadMachineValue(e2e::kRunKeyPath, e2e::kAutostartValue).has_value()) << "the Run value is left";
    EXPECT_FALSE(Exists(TaskFile())) << "the logon task is left";
    // The service writes them itself at its start: the package's own
    // values take them away.
    for (const std::wstring& key : SafeBootKeysOfTheService())
        EXPECT_FALSE(MachineKeyExists(key.c_str())) << WideToUtf8(key) << " is left";
    ExpectDecoysRemovedWithNoAlarm(decoys);
    EXPECT_EQ(StringValue(e2e::kSettingsKeyPath, L"Wardkeep 01"), PresentDecoy()) << "the settings went";
}

// NODECOYS=1 leaves the program's own decoys out, as the setup's
// /NODECOYS: the installed program, once the service runs, removes those
// an earlier install placed and places none at its starts from then on.
// (That a quiet install without it places them is shown in tests/placed,
// whose prefix has no Z:.)
TEST_F(MsiTest, NoDecoysRemovesThoseOfAnEarlierInstallAndPlacesNone)
{
    const std::vector<std::wstring> decoys = PlaceDecoysOfTheTest();
    ASSERT_EQ(decoys.size(), 3u);
    ASSERT_EQ(Msiexec(L"/i \"" + Package() + L"\""), 0u);
    EXPECT_EQ(RunningService().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    ExpectDecoysRemovedWithNoAlarm(decoys);
}

// One of the two only, never two services: each install finds the other
// and says so by its exit code, leaving the other as it was.
TEST_F(MsiTest, TheSetupAndThePackageEachRefuseToInstallOverTheOther)
{
    // The setup too without its decoys: this prefix has a Z:.
    const std::wstring setup = e2e::WindowsPathOfHost(WK_SETUP_EXE);
    ASSERT_EQ(Msiexec(L"/i \"" + Package() + L"\""), 0u);
    const DWORD service = RunningService().dwProcessId;
    EXPECT_EQ(RunToEnd(setup, L"/S /NODECOYS"), kProductVersion) << "the setup installed over the package";
    EXPECT_FALSE(MachineKeyExists(kSetupUninstallKey)) << "the setup wrote its entry";
    EXPECT_FALSE(Exists(installDir_ + L"\\uninstall.exe"));
    EXPECT_EQ(GuardServiceStatus().dwProcessId, service) << "the package's service was touched";
    for (const std::wstring& product : InstalledProducts())
        ASSERT_EQ(Msiexec(L"/x " + product), 0u);

    ASSERT_EQ(RunToEnd(setup, L"/S /NODECOYS"), 0u);
    const std::map<std::wstring, std::wstring> entry = MachineValues(kSetupUninstallKey);
    EXPECT_EQ(Msiexec(L"/i \"" + Package() + L"\""), kInstallFailure) << "the package installed over the setup";
    EXPECT_TRUE(InstalledProducts().empty()) << "the package's product is registered";
    EXPECT_EQ(MachineValues(kSetupUninstallKey), entry);
    EXPECT_FALSE(GuardServiceExists()) << "the package registered a service over the setup's install";
}

}  // namespace
