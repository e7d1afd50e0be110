// The setup and its uninstaller, run for real in a Wine prefix of the
// tests' own, silent, with the exit codes a deployment tool reads: in the
// 64-bit build the 64-bit build of the setup script around the 64-bit
// program; in the 32-bit build the shipped setup, run as 64-bit Windows
// runs it (WOW64), by a 32-bit test program as a 32-bit deployment tool.
#include "e2e/RunningProgram.h"
#include "setup/Installed.h"

#include "rtl/Text.h"
#include "service/ServiceNames.h"
#include "service/ServiceRegistration.h"

#include <shlobj.h>
#include <tlhelp32.h>
#include <winver.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

using namespace std::chrono_literals;
using e2e::ReadMachineValue;
using e2e::RunningProgram;
using e2e::SetMachineString;
using e2e::WaitUntil;
using namespace installed;

constexpr const wchar_t* kProduct = L"Wardkeep Monitor";
// A program's start under Wine on a machine busy with builds.
constexpr auto kProgramStartBound = 30s;
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Wardkeep Monitor";
// Where Windows keeps the files it deletes at its next start (MoveFileEx's
// MOVEFILE_DELAY_UNTIL_REBOOT): pairs of a file and its new name, empty
// for a deletion.
constexpr const wchar_t* kSessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingRenames = L"PendingFileRenameOperations";

std::wstring SetupExe() { return e2e::WindowsPathOfHost(WK_SETUP_EXE); }

// This test program's width is the setup's and the program's.
constexpr bool kThirtyTwoBit = sizeof(void*) == 4;

std::wstring Expanded(const wchar_t* text)
{
    wchar_t expanded[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(text, expanded, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? std::wstring(expanded) : std::wstring();
}

bool MachineValueExists(const wchar_t* keyPath, const wchar_t* name, REGSAM view)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
        return false;
    UniqueRegKey key(opened);
    return RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<DWORD> ReadMachineDword(const wchar_t* keyPath, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, keyPath, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Wine's files all grant the user full control, so the installed program's
// location check finds its file replaceable: start-up writes no Run value
// and takes away one that starts its own file. On Windows, where Program
// Files is admin-only, it writes it; once Wine keeps access lists, the
// cases that wait for the removal fail.
std::wstring AutostartOf(const std::wstring& exe) { return L"\"" + exe + L"\" /logon"; }

// Start-up has run once the Run value of the program's file is gone.
bool WaitForAutostartRemoved(REGSAM view = 0)
{
    return WaitUntil(kProgramStartBound,
                     [view] { return !MachineValueExists(e2e::kRunKeyPath, e2e::kAutostartValue, view); });
}

// Never with the program's own decoys: this prefix's Z: is the host's root
// (tests/placed places them in a prefix whose drives are its own).
DWORD RunSetup(const std::wstring& arguments) { return RunToEnd(SetupExe(), L"/NODECOYS " + arguments); }

// The program's main window, once it exists (bounded).
HWND WaitForMainWindow(const RunningProgram& program)
{
    HWND window = nullptr;
    WaitUntil(kProgramStartBound, [&] { return (window = program.WindowTitled(e2e::kCaption)) != nullptr; }, 20);
    return window;
}

std::wstring ShortcutTarget(const std::wstring& link)
{
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
        return L"(no shell link object)";
    std::wstring target = L"(unreadable)";
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
            SUCCEEDED(shellLink->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
            target = path;
        file->Release();
    }
    shellLink->Release();
    return target;
}

struct FileVersion {
    std::wstring fixed;    // from the fixed part: a.b.c.d
    std::wstring product;  // the ProductVersion string
};

FileVersion VersionOf(const std::wstring& path)
{
    FileVersion version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return version;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return version;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        version.fixed = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"." +
                        std::to_wstring(LOWORD(fixed->dwProductVersionMS)) + L"." +
                        std::to_wstring(HIWORD(fixed->dwProductVersionLS)) + L"." +
                        std::to_wstring(LOWORD(fixed->dwProductVersionLS));
    wchar_t* text = nullptr;
    if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040404b0\\ProductVersion", reinterpret_cast<void**>(&text),
                       &length) &&
        text)
        version.product = text;
    return version;
}

bool NamedForDeletionAtBoot(const std::wstring& path)
{
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> list(size / sizeof(wchar_t) + 1);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr,
                     list.data(), &size) != ERROR_SUCCESS)
        return false;
    std::vector<std::wstring> names;
    for (const wchar_t* name = list.data(); name < list.data() + size / sizeof(wchar_t); name += wcslen(name) + 1)
        names.emplace_back(name);
    for (size_t i = 0; i + 1 < names.size(); i += 2)
        if (names[i] == L"\\??\\" + path && names[i + 1].empty())
            return true;
    return false;
}

// What the uninstaller is given by a deployment tool: silent, waiting, in
// place.
std::wstring QuietUninstall(const std::wstring& installDir, const std::wstring& switches)
{
    return L"/S " + switches + (switches.empty() ? L"" : L" ") + L"_?=" + installDir;
}

// Wine's files are the user's, so the location check calls every folder
// unsafe and the setup's /install-service registers no service there. The
// cases below then register it as /install-service does on Windows, through
// the same code, for the installed file; once Wine's Program Files is
// admin-only, they fail where they expect the setup to have registered none.
constexpr bool kWineFilesAreAdminOnly = false;
// Wine takes failure actions but keeps none and carries none out: a
// service process ended from outside stays ended. Once Wine restarts it,
// the case fails.
constexpr bool kWineRestartsAFailedService = false;

// What /install-service does on Windows, for the installed file, where
// Wine's location check refuses it.
void RegisterAndStartAsTheSetupWould(const std::wstring& exe)
{
    const auto started = e2e::Clock::now();
    ASSERT_EQ(RegisterService(kServiceName, exe), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(StartServiceAndWait(kServiceName, kServiceStartMilliseconds), static_cast<DWORD>(ERROR_SUCCESS));
    std::printf("registered and started the guard service in %lld ms\n", e2e::MillisecondsSince(started));
}

// Each test starts with nothing of the program in the prefix and leaves
// nothing behind: no copy runs, no file, key or value of it is left.
class SetupTest : public installed::CleanPrefixTest {
protected:

    static void RemoveFolder(const std::wstring& folder)
    {
        for (const std::wstring file : {kExeName, kMessageFileName}) {
            DeleteFileW((folder + L"\\" + file).c_str());
            DeleteFileW((folder + L"\\" + file + L".old").c_str());
        }
        DeleteFileW((folder + L"\\uninstall.exe").c_str());
        RemoveDirectoryW(folder.c_str());
    }

    void RemoveEverything() override
    {
        RemoveService(kServiceName, 10000);
        EndProgramProcesses();
        RemoveFolder(DefaultInstallDir());
        RemoveFolder(kOtherFolder);
        RemoveDirectoryW(L"C:\\Other Place");
        DeleteFileW(Shortcut().c_str());
        e2e::DeleteMachineKey(kUninstallKey);
        e2e::DeleteMachineKey(kEventSourceKey);
        e2e::DeleteMachineKey(e2e::kSettingsKeyPath);
        e2e::DeleteMachineValue(e2e::kRunKeyPath, e2e::kAutostartValue);
        // The prefix is the tests' own: what a test named for deletion at
        // the next boot is gone with the folder, and the next test sees only
        // its own.
        e2e::DeleteMachineValue(kSessionManagerKey, kPendingRenames);
    }

    // Installs silently and starts the installed program, whose window is
    // there on return.
    RunningProgram InstallAndStart()
    {
        EXPECT_EQ(RunSetup(L"/S"), 0u);
        RunningProgram program = RunningProgram::Start(installedExe_);
        EXPECT_NE(WaitForMainWindow(program), nullptr) << "the installed program shows no main window";
        return program;
    }

    static constexpr const wchar_t* kOtherFolder = L"C:\\Other Place\\Wardkeep";
    const std::wstring installDir_ = DefaultInstallDir();
    const std::wstring installedExe_ = installDir_ + L"\\" + kExeName;
};

TEST_F(SetupTest, SilentInstallPutsTheProgramShortcutEntryAndSourceInPlace)
{
    ASSERT_EQ(RunSetup(L"/S"), 0u);

    EXPECT_EQ(ReadBytes(installedExe_), ReadBytes(e2e::MonitorExePath())) << "the installed program is not the build's";
    EXPECT_TRUE(Exists(installDir_ + L"\\uninstall.exe"));
    EXPECT_EQ(ShortcutTarget(Shortcut()), installedExe_);
    EXPECT_TRUE(ProgramProcesses().empty()) << "a silent install without /RUN started the program";

    const std::wstring uninstaller = L"\"" + installDir_ + L"\\uninstall.exe\"";
    const struct {
        const wchar_t* name;
        std::wstring expected;
    } entry[] = {
        {L"DisplayName", kProduct},
        {L"DisplayVersion", Utf8ToWide(WK_VERSION)},
        {L"Publisher", L"Gloamridge"},
        {L"DisplayIcon", installedExe_ + L",0"},
        {L"InstallLocation", installDir_},
        {L"UninstallString", uninstaller},
        {L"QuietUninstallString", uninstaller + L" /S _?=" + installDir_},
    };
    for (const auto& value : entry) {
        SCOPED_TRACE(WideToUtf8(value.name));
        EXPECT_EQ(StringValue(kUninstallKey, value.name), value.expected);
    }
    const auto size = ReadMachineDword(kUninstallKey, L"EstimatedSize");
    ASSERT_TRUE(size.has_value()) << "no EstimatedSize";
    EXPECT_GE(*size * 1024, ReadBytes(installedExe_).size()) << "EstimatedSize in KiB: " << *size;

    const auto messageFile = ReadMachineValue(kEventSourceKey, L"EventMessageFile");
    ASSERT_TRUE(messageFile.has_value()) << "no Event Log source";
    EXPECT_EQ(messageFile->type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(messageFile->data, installDir_ + L"\\" + kMessageFileName);
    EXPECT_TRUE(Exists(messageFile->data)) << "no message file";
    EXPECT_EQ(ReadMachineDword(kEventSourceKey, L"TypesSupported"), std::optional<DWORD>(7));

    // The installed program starts from there; under Wine it takes away the
    // Run value of its file (see AutostartOf).
    SetMachineString(e2e::kRunKeyPath, e2e::kAutostartValue, AutostartOf(installedExe_));
    RunningProgram program = RunningProgram::Start(installedExe_);
    ASSERT_NE(WaitForMainWindow(program), nullptr);
    EXPECT_TRUE(WaitForAutostartRemoved()) << WideToUtf8(StringValue(e2e::kRunKeyPath, e2e::kAutostartValue));
}

// The shipped setup on 64-bit Windows: a 32-bit program, it goes under
// "Program Files (x86)", and its uninstall entry and the program's
// autostart value into the 32-bit view of the registry (WOW6432Node),
// where Windows reads a 32-bit program's; nothing of it in the 64-bit
// folder or view. The 64-bit build of the script keeps to the 64-bit ones.
TEST_F(SetupTest, TheSetupKeepsToTheFolderAndRegistryViewOfItsWidth)
{
    if (kThirtyTwoBit) {
        ASSERT_TRUE(RunsUnderWow64()) << "the 32-bit setup is tested as 64-bit Windows runs it";
    }
    const std::wstring programFiles64 = kThirtyTwoBit ? Expanded(L"%ProgramW6432%")
                                                      : KnownFolder(CSIDL_PROGRAM_FILES);
    const std::wstring programFiles32 = KnownFolder(CSIDL_PROGRAM_FILESX86);
    const std::wstring own = kThirtyTwoBit ? programFiles32 : programFiles64;
    const std::wstring other = kThirtyTwoBit ? programFiles64 : programFiles32;
    const REGSAM ownView = kThirtyTwoBit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    const REGSAM otherView = kThirtyTwoBit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    if (kThirtyTwoBit) {
        EXPECT_EQ(programFiles32, L"C:\\Program Files (x86)");
    }
    ASSERT_NE(own, other);

    ASSERT_EQ(RunSetup(L"/S"), 0u);
    EXPECT_EQ(installDir_, own + L"\\Wardkeep Monitor");
    EXPECT_TRUE(Exists(own + L"\\Wardkeep Monitor\\" + kExeName));
    EXPECT_FALSE(Exists(other + L"\\Wardkeep Monitor")) << "installed into " << WideToUtf8(other) << " too";
    EXPECT_TRUE(MachineKeyExists(kUninstallKey, ownView)) << "no uninstall entry in the setup's own view";
    EXPECT_FALSE(MachineKeyExists(kUninstallKey, otherView)) << "an uninstall entry in the other view";

    // The program's Run value is in its own view: start-up takes it from
    // there (see AutostartOf) and leaves the other view alone.
    for (const REGSAM view : {ownView, otherView})
        SetMachineString(e2e::kRunKeyPath, e2e::kAutostartValue, AutostartOf(installedExe_), view);
    RunningProgram program = RunningProgram::Start(installedExe_);
    ASSERT_NE(WaitForMainWindow(program), nullptr);
    EXPECT_TRUE(WaitForAutostartRemoved(ownView)) << "the autostart value in the program's own view is left";
    EXPECT_TRUE(MachineValueExists(e2e::kRunKeyPath, e2e::kAutostartValue, otherView))
        << "the autostart value in the other view was taken";
    e2e::DeleteMachineValue(e2e::kRunKeyPath, e2e::kAutostartValue, otherView);

    // As the program writes it where it may: the uninstaller takes it.
    SetMachineString(e2e::kRunKeyPath, e2e::kAutostartValue, AutostartOf(installedExe_), ownView);
    EXPECT_EQ(RunToEnd(installDir_ + L"\\uninstall.exe", QuietUninstall(installDir_, L"")), 0u);
    EXPECT_FALSE(MachineKeyExists(kUninstallKey, ownView)) << "the uninstall entry is left";
    EXPECT_FALSE(MachineValueExists(e2e::kRunKeyPath, e2e::kAutostartValue, ownView)) << "the Run value is left";
}

// Installed first in the default folder, then again into another one: the
// program is there, started, and nothing is left in the first folder.
TEST_F(SetupTest, SilentInstallIntoAChosenFolderStartsTheProgramWhenAsked)
{
    const std::wstring exe = std::wstring(kOtherFolder) + L"\\" + kExeName;
    ASSERT_EQ(RunSetup(L"/S"), 0u);
    SetMachineString(e2e::kRunKeyPath, e2e::kAutostartValue, AutostartOf(exe));
    ASSERT_EQ(RunSetup(std::wstring(L"/S /RUN /D=") + kOtherFolder), 0u);

    EXPECT_TRUE(Exists(exe));
    EXPECT_FALSE(Exists(installDir_)) << "the folder of the earlier install is left";
    EXPECT_EQ(StringValue(kUninstallKey, L"InstallLocation"), kOtherFolder);
    std::vector<std::pair<DWORD, std::wstring>> running;
    EXPECT_TRUE(WaitUntil(kProgramStartBound, [&] {
        running = ProgramProcesses();
        return running.size() == 1 && !e2e::ReadMachineValue(e2e::kRunKeyPath, e2e::kAutostartValue).has_value();
    }, 50)) << running.size() << " copies run; autostart value: "
            << WideToUtf8(StringValue(e2e::kRunKeyPath, e2e::kAutostartValue));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().second, exe);
}

TEST_F(SetupTest, TheVersionOfTheSetupsNameTheEntryAndTheProgramIsOne)
{
    const std::wstring version = Utf8ToWide(WK_VERSION);
    const std::wstring setup = SetupExe();
    EXPECT_NE(setup.find(L"\\WardkeepMonitor-" + version + L"-setup"), std::wstring::npos) << WideToUtf8(setup);
    ASSERT_EQ(RunSetup(L"/S"), 0u);
    EXPECT_EQ(StringValue(kUninstallKey, L"DisplayVersion"), version);
    const FileVersion program = VersionOf(installedExe_);
    EXPECT_EQ(program.fixed, version + L".0");
    EXPECT_EQ(program.product, version);
    EXPECT_EQ(VersionOf(setup).fixed, version + L".0") << "the setup's own version resource";
}

TEST_F(SetupTest, RequestsAdministratorRights)
{
    // Wine gives every process administrator rights, so the setup's refusal
    // of a start without them cannot be shown here; what asks Windows for
    // the rights is the setup's manifest.
    const HMODULE setup = LoadLibraryExW(SetupExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, nullptr) << "error " << GetLastError();
    const HRSRC found = FindResourceW(setup, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(found, nullptr) << "the setup has no manifest";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(setup, found)));
    const std::string manifest(bytes, SizeofResource(setup, found));
    FreeLibrary(setup);
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos) << manifest;
}

// What holds an installed file open during an upgrade.
class Holder {
public:
    enum class How {
        // A handle that lets others read and rename (delete) it, not write.
        SharingDelete,
        // A handle that lets others read it only: no rename either.
        SharingReadOnly,
        // Mapped as an image: a running program's file is, and a viewer of
        // the log loads a message file so for its messages.
        Image,
        // A copy of the program suspended before it made its window, which
        // the setup's window search cannot find, as it cannot find a copy in
        // another user's session: Wine has one session.
        CopyWithoutWindow,
    };

    Holder(How how, const std::wstring& path)
    {
        switch (how) {
        case How::SharingDelete:
        case How::SharingReadOnly:
            file_.reset(CreateFileW(path.c_str(), GENERIC_READ,
                                    how == How::SharingDelete ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
            EXPECT_TRUE(file_) << "error " << GetLastError();
            break;
        case How::Image:
            image_.reset(
                LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
            EXPECT_TRUE(image_) << "error " << GetLastError();
            break;
        case How::CopyWithoutWindow:
            copy_ = RunningProgram::StartSuspended(path);
            break;
        }
    }
    void Release()
    {
        file_.reset();
        image_.reset();
    }
    const std::optional<RunningProgram>& Copy() const { return copy_; }

private:
    UniqueFileHandle file_;
    UniqueModule image_;
    std::optional<RunningProgram> copy_;
};

// An upgrade while an installed file is held open, with the guard service
// running: what Windows lets be renamed is moved aside and replaced, the
// old one deleted once let go or at the next boot; a copy that the window
// search cannot find is ended; what cannot be renamed fails the setup with
// the files as they were and the service running them again.
//
// Wine, as Windows: a mapped image can be neither written nor deleted, but
// renamed; a handle without write sharing keeps a file from being written,
// without delete sharing from being renamed or deleted; MoveFileEx's
// deletion at the next boot is written to PendingFileRenameOperations.
TEST_F(SetupTest, AnUpgradeOverAHeldFile)
{
    // What becomes of the held file.
    enum class Aside { None, DeletedOnceLetGo, DeletedAtNextBoot };
    struct Case {
        const char* name;
        const wchar_t* file;
        Holder::How how;
        DWORD exitCode;
        Aside aside;
    };
    using How = Holder::How;
    const Case cases[] = {
        {"program held, sharing delete", kExeName, How::SharingDelete, 0, Aside::DeletedOnceLetGo},
        {"program mapped as a running program's", kExeName, How::Image, 0, Aside::DeletedAtNextBoot},
        {"program held, sharing no delete", kExeName, How::SharingReadOnly, 2, Aside::None},
        {"message file loaded by a viewer of the log", kMessageFileName, How::Image, 0, Aside::DeletedAtNextBoot},
        {"a copy in another session (Wine: one with no window)", kExeName, How::CopyWithoutWindow, 0, Aside::None},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(RunSetup(L"/S"), 0u);
        const std::wstring file = installDir_ + L"\\" + test.file;
        const std::wstring aside = file + L".old";
        // Mark the installed file as an older one.
        {
            std::ofstream older(file.c_str(), std::ios::binary | std::ios::app);
            older << "older copy";
        }
        const std::string before = ReadBytes(file);
        const std::string built = ReadBytes(test.file == kExeName ? e2e::MonitorExePath()
                                                                  : e2e::WindowsPathOfHost(WK_MESSAGE_FILE));
        RegisterAndStartAsTheSetupWould(installedExe_);
        Holder holder(test.how, file);

        const auto started = e2e::Clock::now();
        EXPECT_EQ(RunSetup(L"/S"), test.exitCode);
        std::printf("%s: the setup took %lld ms\n", test.name, e2e::MillisecondsSince(started));

        // Compared as a whole, shown by size: a failure prints no program.
        const std::string inPlace = ReadBytes(file);
        EXPECT_TRUE(inPlace == (test.exitCode == 0 ? built : before))
            << "the file in place has " << inPlace.size() << " bytes; the new one " << built.size() << ", the old one "
            << before.size();
        switch (test.aside) {
        case Aside::None:
            EXPECT_FALSE(Exists(aside)) << "moved aside";
            break;
        case Aside::DeletedAtNextBoot:
            EXPECT_TRUE(ReadBytes(aside) == before) << "the old one is not aside";
            EXPECT_TRUE(NamedForDeletionAtBoot(aside)) << "not deleted at the next boot";
            break;
        case Aside::DeletedOnceLetGo:
            holder.Release();
            EXPECT_FALSE(Exists(aside)) << "the old one stays once let go";
            break;
        }
        if (const auto& copy = holder.Copy()) {
            EXPECT_TRUE(copy->WaitForExit(1s)) << "the copy still runs";
        }
        // After a failure, the service runs the old file again; after an
        // upgrade, under Wine, the new program's /install-service found the
        // folder unsafe and removed it (see the upgrade with the service).
        const SERVICE_STATUS_PROCESS status = GuardServiceStatus();
        EXPECT_EQ(status.dwCurrentState == SERVICE_RUNNING, test.exitCode != 0 || kWineFilesAreAdminOnly)
            << "state " << status.dwCurrentState;
        holder.Release();
        RemoveEverything();
    }
}

// An older copy runs from Program Files: the setup ends it, by its exit
// button's way (exit code 0) or, when it does not answer, by force after a
// bounded wait; the new file is in place, the settings are unchanged, and
// one copy of the new program runs.
TEST_F(SetupTest, UpgradeOverARunningCopy)
{
    struct Case {
        const char* name;
        bool answers;
        DWORD oldExitCode;
    };
    for (const Case& test : {Case{"answering copy", true, 0}, Case{"copy that does not answer", false, 1}}) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(RunSetup(L"/S"), 0u);
        // Mark the installed file as an older one; the program still runs.
        {
            std::ofstream older(installedExe_.c_str(), std::ios::binary | std::ios::app);
            older << "older copy";
        }
        const std::wstring decoy = installDir_ + L"\\uninstall.exe";
        SetMachineString(e2e::kSettingsKeyPath, L"Wardkeep 01", decoy);
        RunningProgram older = RunningProgram::Start(installedExe_);
        ASSERT_NE(WaitForMainWindow(older), nullptr);
        const auto settings = MachineValues(e2e::kSettingsKeyPath);
        ASSERT_EQ(settings.size(), 1u);
        if (!test.answers) {
            using Suspend = LONG(WINAPI*)(HANDLE);
            const auto suspend =
                reinterpret_cast<Suspend>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")));
            ASSERT_NE(suspend, nullptr);
            ASSERT_EQ(suspend(older.Handle()), 0);
        }

        const auto started = e2e::Clock::now();
        EXPECT_EQ(RunSetup(L"/S"), 0u);
        std::printf("%s: upgrade took %lld ms\n", test.name, e2e::MillisecondsSince(started));

        EXPECT_TRUE(older.WaitForExit(1s)) << "the older copy still runs";
        EXPECT_EQ(older.ExitCode(), std::optional<DWORD>(test.oldExitCode));
        EXPECT_EQ(ReadBytes(installedExe_), ReadBytes(e2e::MonitorExePath())) << "the new file is not in place";
        EXPECT_EQ(MachineValues(e2e::kSettingsKeyPath), settings);
        std::vector<std::pair<DWORD, std::wstring>> running;
        EXPECT_TRUE(WaitUntil(kProgramStartBound, [&] { return (running = ProgramProcesses()).size() == 1; }, 50))
            << running.size() << " copies run after the upgrade";
        if (running.size() == 1) {
            EXPECT_NE(running.front().first, older.Id());
            EXPECT_EQ(running.front().second, installedExe_);
        }
        RemoveEverything();
    }
}

// Run as a deployment tool runs it, while the program runs: nothing of the
// program is left but its settings, and with /REMOVESETTINGS not those
// either.
TEST_F(SetupTest, SilentUninstallLeavesOnlyTheSettings)
{
    struct Case {
        const wchar_t* switches;
        bool settingsStay;
    };
    for (const Case& test : {Case{L"", true}, Case{L"/REMOVESETTINGS", false}}) {
        SCOPED_TRACE(WideToUtf8(std::wstring(L"switches: ") + test.switches));
        SetMachineString(e2e::kRunKeyPath, e2e::kAutostartValue, AutostartOf(installedExe_));
        RunningProgram program = InstallAndStart();
        SetMachineString(e2e::kSettingsKeyPath, L"Wardkeep 01", installDir_);
        ASSERT_TRUE(WaitForAutostartRemoved());
        // As the program writes it where it may: the uninstaller takes it.
        SetMachineString(e2e::kRunKeyPath, e2e::kAutostartValue, AutostartOf(installedExe_));
        ASSERT_EQ(RegisterLogonTaskOf(installedExe_, installDir_ + L"\\task.xml"), 0u);
        ASSERT_TRUE(Exists(TaskFile()));

        EXPECT_EQ(RunToEnd(installDir_ + L"\\uninstall.exe", QuietUninstall(installDir_, test.switches)), 0u);

        EXPECT_TRUE(program.WaitForExit(1s)) << "the program still runs";
        EXPECT_EQ(program.ExitCode(), std::optional<DWORD>(0)) << "not ended by the exit button's way";
        EXPECT_FALSE(Exists(installedExe_));
        // The uninstaller's own file goes once it has ended.
        EXPECT_TRUE(WaitUntil(15s, [&] { return !Exists(installDir_); }, 50)) << "the folder is left";
        EXPECT_FALSE(Exists(Shortcut()));
        EXPECT_FALSE(MachineKeyExists(kUninstallKey));
        EXPECT_FALSE(MachineKeyExists(kEventSourceKey));
        EXPECT_FALSE(ReadMachineValue(e2e::kRunKeyPath, e2e::kAutostartValue).has_value()) << "the Run value is left";
        EXPECT_FALSE(Exists(TaskFile())) << "the logon task is left";
        EXPECT_EQ(MachineKeyExists(e2e::kSettingsKeyPath), test.settingsStay);
        if (test.settingsStay) {
            EXPECT_EQ(StringValue(e2e::kSettingsKeyPath, L"Wardkeep 01"), installDir_);
        }
        RemoveEverything();
    }
}

TEST_F(SetupTest, UninstallThatCannotRemoveTheProgramFailsAndKeepsTheEntry)
{
    ASSERT_EQ(RunSetup(L"/S"), 0u);
    // Held open without delete sharing, the program's file cannot go.
    UniqueFileHandle held(
        CreateFileW(installedExe_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << "error " << GetLastError();

    EXPECT_EQ(RunToEnd(installDir_ + L"\\uninstall.exe", QuietUninstall(installDir_, L"")), 2u);
    EXPECT_TRUE(MachineKeyExists(kUninstallKey)) << "the entry went though the program stayed";
    EXPECT_EQ(ShortcutTarget(Shortcut()), installedExe_);
}

// A copy in another user's session, whose window the uninstaller's search
// cannot find (Wine has one session: a copy suspended before it made its
// window stands for it), holds the program's file: the program ends it by
// force, and spares the guard service's process, which it stops and
// removes by the service's way.
TEST_F(SetupTest, TheUninstallerEndsACopyItsWindowSearchCannotFind)
{
    ASSERT_EQ(RunSetup(L"/S"), 0u);
    RegisterAndStartAsTheSetupWould(installedExe_);
    UniqueKernelHandle service(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                           GuardServiceStatus().dwProcessId));
    ASSERT_TRUE(service) << "error " << GetLastError();
    const RunningProgram copy = RunningProgram::StartSuspended(installedExe_);
    ASSERT_TRUE(copy);

    EXPECT_EQ(RunToEnd(installDir_ + L"\\uninstall.exe", QuietUninstall(installDir_, L"")), 0u);
    EXPECT_TRUE(copy.WaitForExit(1s)) << "the copy still runs";
    EXPECT_EQ(copy.ExitCode(), std::optional<DWORD>(1)) << "not ended by force";
    DWORD serviceExitCode = 0xdeadbeef;
    EXPECT_EQ(WaitForSingleObject(service.get(), 0), WAIT_OBJECT_0) << "the service's process still runs";
    EXPECT_TRUE(GetExitCodeProcess(service.get(), &serviceExitCode));
    EXPECT_EQ(serviceExitCode, 0u) << "the service was not stopped by its own way";
    EXPECT_FALSE(GuardServiceExists()) << "the service is left";
    EXPECT_FALSE(Exists(installedExe_));
    EXPECT_TRUE(WaitUntil(15s, [&] { return !Exists(installDir_); }, 50)) << "the folder is left";
    EXPECT_FALSE(MachineKeyExists(kUninstallKey));
}

// /end-copies ends the copies of one file, by its full path in any case:
// never a copy of the program in another folder, and, where a path is
// named, never a file of another name, so that it cannot be made to end
// another program's processes.
TEST_F(SetupTest, EndCopiesEndsTheCopiesOfOneFileOnly)
{
    const std::wstring own = installedExe_;
    const std::wstring elsewhere = std::wstring(kOtherFolder) + L"\\" + kExeName;
    const std::wstring renamed = std::wstring(kOtherFolder) + L"\\Other.exe";
    for (const std::wstring& folder : {installDir_, std::wstring(L"C:\\Other Place"), std::wstring(kOtherFolder)})
        CreateDirectoryW(folder.c_str(), nullptr);
    for (const std::wstring& copy : {own, elsewhere, renamed})
        ASSERT_TRUE(CopyFileW(e2e::MonitorExePath().c_str(), copy.c_str(), FALSE)) << "error " << GetLastError();
    std::wstring elsewhereInOtherCase = elsewhere;
    CharLowerW(elsewhereInOtherCase.data());

    struct Case {
        const char* name;
        std::wstring arguments;
        DWORD exitCode;
        bool ownEnds, elsewhereEnds, renamedEnds;
    };
    const Case cases[] = {
        {"its own file", L"/end-copies", 0, true, false, false},
        {"the file named", L"/end-copies \"" + elsewhereInOtherCase + L"\"", 0, false, true, false},
        {"a file of another name", L"/end-copies \"" + renamed + L"\"", ERROR_INVALID_PARAMETER, false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const RunningProgram ownCopy = RunningProgram::StartSuspended(own);
        const RunningProgram elsewhereCopy = RunningProgram::StartSuspended(elsewhere);
        const RunningProgram renamedCopy = RunningProgram::StartSuspended(renamed);

        EXPECT_EQ(RunToEnd(own, test.arguments), test.exitCode);
        EXPECT_EQ(ownCopy.WaitForExit(1s), test.ownEnds);
        EXPECT_EQ(elsewhereCopy.WaitForExit(0s), test.elsewhereEnds);
        EXPECT_EQ(renamedCopy.WaitForExit(0s), test.renamedEnds);
    }
    DeleteFileW(renamed.c_str());
}

// The silent setup on Windows registers the guard service for the
// installed file and starts it; it runs as LocalSystem in a process of its
// own, from boot on, and the Service Control Manager restarts it when it
// ends from outside.
TEST_F(SetupTest, TheSilentSetupRegistersAndStartsTheGuardService)
{
    ASSERT_EQ(RunSetup(L"/S"), 0u);
    EXPECT_EQ(GuardServiceExists(), kWineFilesAreAdminOnly) << "Wine's Program Files is not admin-only";
    if (!kWineFilesAreAdminOnly) {
        RegisterAndStartAsTheSetupWould(installedExe_);
    }

    std::wstring commandLine;
    ASSERT_EQ(ServiceCommandLineOf(kServiceName, commandLine), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(commandLine, L"\"" + installedExe_ + L"\" /service");
    const SERVICE_STATUS_PROCESS status = GuardServiceStatus();
    ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    const auto running = ProgramProcesses();
    ASSERT_EQ(running.size(), 1u) << "the service's process alone, no window program";
    EXPECT_EQ(running.front().first, status.dwProcessId);
    EXPECT_EQ(running.front().second, installedExe_);

    // Ended from outside: restarted after 1 s by the failure actions.
    {
        UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId));
        ASSERT_TRUE(process) << "error " << GetLastError();
        ASSERT_TRUE(TerminateProcess(process.get(), 1));
        ASSERT_EQ(WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0);
    }
    const auto ended = e2e::Clock::now();
    SERVICE_STATUS_PROCESS after{};
    const bool restarted = WaitUntil(5s, [&] {
        after = GuardServiceStatus();
        return after.dwCurrentState == SERVICE_RUNNING && after.dwProcessId != status.dwProcessId;
    }, 50);
    std::printf("ended from outside: %s after %lld ms (state %lu)\n", restarted ? "restarted" : "not restarted",
                e2e::MillisecondsSince(ended), after.dwCurrentState);
    EXPECT_EQ(restarted, kWineRestartsAFailedService);
}

// An upgrade while the service runs: the new program stops it and waits
// for its process to end before the file is replaced, and the installed
// new program registers it again and starts it.
TEST_F(SetupTest, AnUpgradeStopsTheServiceReplacesItsFileAndStartsItAgain)
{
    ASSERT_EQ(RunSetup(L"/S"), 0u);
    RegisterAndStartAsTheSetupWould(installedExe_);
    const DWORD olderService = GuardServiceStatus().dwProcessId;
    UniqueKernelHandle older(OpenProcess(SYNCHRONIZE, FALSE, olderService));
    ASSERT_TRUE(older) << "error " << GetLastError();

    const auto started = e2e::Clock::now();
    EXPECT_EQ(RunSetup(L"/S"), 0u);
    std::printf("upgrade with the service running took %lld ms\n", e2e::MillisecondsSince(started));

    EXPECT_EQ(WaitForSingleObject(older.get(), 0), WAIT_OBJECT_0) << "the older service's process still runs";
    EXPECT_EQ(ReadBytes(installedExe_), ReadBytes(e2e::MonitorExePath())) << "the new file is not in place";
    // On Windows the service runs again, from the new file; under Wine the
    // new program's /install-service found the folder unsafe and removed
    // the service of its file.
    const SERVICE_STATUS_PROCESS status = GuardServiceStatus();
    EXPECT_EQ(status.dwCurrentState == SERVICE_RUNNING, kWineFilesAreAdminOnly) << "state " << status.dwCurrentState;
    EXPECT_EQ(GuardServiceExists(), kWineFilesAreAdminOnly);
    EXPECT_TRUE(ProgramProcesses().empty() || kWineFilesAreAdminOnly) << "a copy of the program runs";
}

TEST_F(SetupTest, TheUninstallerStopsAndRemovesTheService)
{
    ASSERT_EQ(RunSetup(L"/S"), 0u);
    RegisterAndStartAsTheSetupWould(installedExe_);
    UniqueKernelHandle service(OpenProcess(SYNCHRONIZE, FALSE, GuardServiceStatus().dwProcessId));
    ASSERT_TRUE(service) << "error " << GetLastError();

    EXPECT_EQ(RunToEnd(installDir_ + L"\\uninstall.exe", QuietUninstall(installDir_, L"")), 0u);
    EXPECT_EQ(WaitForSingleObject(service.get(), 0), WAIT_OBJECT_0) << "the service's process still runs";
    EXPECT_FALSE(GuardServiceExists()) << "the service is left";
    EXPECT_FALSE(Exists(installedExe_));
}

}  // namespace
