// The check that keeps an elevated logon task from running a file that a
// standard user may replace, judged on security descriptors written as
// SDDL: Wine's files all grant the user full control and their access
// lists cannot be changed, so real folders cannot show the cases.
#include "app/InstallLocation.h"

#include "rtl/Handle.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <map>
#include <string>
#include <vector>

namespace {

// TrustedInstaller, the owner of what Windows itself ships.
#define TI L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
// A user's own account.
#define USER L"S-1-5-21-1004336348-1177238915-682003330-1001"

// Program Files as Windows ships it: TrustedInstaller owns it and has full
// control; SYSTEM and Administrators may modify it; Users, all app
// packages and restricted packages read and run; the rest passes on to
// new objects only (CREATOR OWNER among them).
constexpr const wchar_t* kProgramFiles =
    L"O:" TI L"G:" TI L"D:PAI(A;;FA;;;" TI L")(A;CIIO;GA;;;" TI L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)"
    L"(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)"
    L"(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)(A;;0x1200a9;;;S-1-15-2-2)(A;OICIIO;GXGR;;;S-1-15-2-2)";
// The setup's folder below it and the program in it, made by an
// administrator: Administrators own them, the entries are inherited.
constexpr const wchar_t* kInstalledFolder =
    L"O:BAG:SYD:AI(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;0x1200a9;;;BU)"
    L"(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)(A;ID;0x1200a9;;;AC)(A;OICIIOID;GXGR;;;AC)(A;CIIOID;GA;;;" TI L")";
constexpr const wchar_t* kInstalledProgram =
    L"O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;ID;0x1200a9;;;AC)(A;ID;0x1200a9;;;S-1-15-2-2)";
// A drive's root as Windows ships it: Authenticated Users may add folders
// to it (LC, 0x4) and have more rights only on what they create there.
constexpr const wchar_t* kDriveRoot =
    L"O:" TI L"G:" TI L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
    L"(A;;LC;;;AU)";

struct DescriptorCase {
    const char* name;
    const wchar_t* sddl;
    PathRole role;
    bool safe;
};

const DescriptorCase kCases[] = {
    {"Program Files as shipped, above the program", kProgramFiles, PathRole::FolderAbove, true},
    {"Program Files as shipped, as the program's folder", kProgramFiles, PathRole::ProgramFolder, true},
    {"the setup's folder below Program Files", kInstalledFolder, PathRole::ProgramFolder, true},
    {"the program installed there", kInstalledProgram, PathRole::ProgramFile, true},
    {"a drive's root above the program: users may only add folders", kDriveRoot, PathRole::FolderAbove, true},
    {"a drive's root as the program's folder: a file added beside it is a DLL it loads", kDriveRoot,
     PathRole::ProgramFolder, false},
    {"a folder where Users may write", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)",
     PathRole::ProgramFolder, false},
    // Adding a file (0x2) beside the program plants a DLL it loads; on a
    // folder above, an added file replaces nothing the program runs.
    {"the program's folder where Users may only add files", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1200ab;;;BU)",
     PathRole::ProgramFolder, false},
    {"a folder above where Users may only add files", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1200ab;;;BU)",
     PathRole::FolderAbove, true},
    {"a folder above where Users may delete what it holds",
     L"O:BAD:(A;OICI;FA;;;BA)(A;;0x1200e9;;;BU)", PathRole::FolderAbove, false},
    {"the file itself writable by Users", L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x12019f;;;BU)",
     PathRole::ProgramFile, false},
    {"the file deletable by Users", L"O:BAD:(A;;FA;;;BA)(A;;0x1200a9;;;BU)(A;;SD;;;BU)", PathRole::ProgramFile,
     false},
    {"a parent writable by Everyone", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;GW;;;WD)",
     PathRole::ProgramFolder, false},
    {"a parent whose permissions Users may change", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;WD;;;BU)",
     PathRole::FolderAbove, false},
    {"a folder granting the user's own account full control (as Downloads)",
     L"O:" USER L"D:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;" USER L")", PathRole::ProgramFolder,
     false},
    {"the same folder further up", L"O:" USER L"D:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;" USER L")",
     PathRole::FolderAbove, false},
    {"locked down, but owned by a user, who may change its permissions",
     L"O:" USER L"D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)", PathRole::FolderAbove, false},
    {"a grant counts even behind a denial: entries are not weighed against each other", L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)(A;;FA;;;BU)", PathRole::ProgramFile,
     false},
    {"CREATOR OWNER in effect on the object itself", L"O:BAD:(A;;FA;;;BA)(A;;FA;;;CO)", PathRole::ProgramFile,
     false},
    {"generic write spelt out", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;AU)", PathRole::ProgramFile, false},
    {"generic all to SYSTEM", L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", PathRole::ProgramFile, true},
};

// The descriptor an SDDL text describes; none when it is not understood.
UniqueLocalMemory FromSddl(const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made, nullptr))
        return UniqueLocalMemory();
    return UniqueLocalMemory(made);
}

class Descriptor {
public:
    explicit Descriptor(const wchar_t* sddl) : held_(FromSddl(sddl)) {}
    PSECURITY_DESCRIPTOR get() const { return held_.get(); }

private:
    UniqueLocalMemory held_;
};

TEST(InstallLocationTest, EachDescriptorAsItsCaseSays)
{
    for (const DescriptorCase& test : kCases) {
        SCOPED_TRACE(test.name);
        const Descriptor descriptor(test.sddl);
        ASSERT_NE(descriptor.get(), nullptr) << "SDDL not understood, error " << GetLastError();
        EXPECT_EQ(OnlyAdministratorsMayChange(descriptor.get(), test.role), test.safe) << WideToUtf8(test.sddl);
    }
}

// No access list lets everyone do everything. Built by hand: Wine reads
// the SDDL "D:NO_ACCESS_CONTROL" as an empty list.
TEST(InstallLocationTest, NoDescriptorOrNoAccessListIsUnsafe)
{
    EXPECT_FALSE(OnlyAdministratorsMayChange(nullptr, PathRole::ProgramFile));
    const Descriptor owned(L"O:BAD:(A;;FA;;;BA)");
    ASSERT_NE(owned.get(), nullptr);
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(owned.get(), &owner, &defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, owner, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_FALSE(OnlyAdministratorsMayChange(&open, PathRole::FolderAbove));
    EXPECT_TRUE(OnlyAdministratorsMayChange(owned.get(), PathRole::FolderAbove)) << "the same owner, with a list";
}

// Wine differs from Windows here: every file and folder of a prefix grants
// the user's own account full control, so the real check must find the
// test program unsafe wherever it lies. A path that cannot be read is
// unsafe everywhere.
TEST(InstallLocationTest, RealFilesAsWineDescribesThem)
{
    EXPECT_FALSE(OnlyAdministratorsMayReplace(ParamStr(0))) << WideToUtf8(ParamStr(0));
    EXPECT_FALSE(OnlyAdministratorsMayReplace(L"C:\\no such folder\\WardkeepMonitor.exe"));
    EXPECT_FALSE(OnlyAdministratorsMayReplace(L""));
}

// The walk from the program's file up to the root, each path with the
// descriptor a case gives it; a path the case leaves out cannot be read.
TEST(InstallLocationTest, TheWalkUpTheFoldersDecides)
{
    const std::wstring file = L"C:\\Program Files\\Gloamridge\\Wardkeep Monitor\\WardkeepMonitor.exe";
    const std::wstring folder = L"C:\\Program Files\\Gloamridge\\Wardkeep Monitor";
    const std::wstring oneUp = L"C:\\Program Files\\Gloamridge";
    const std::wstring twoUp = L"C:\\Program Files";
    const std::wstring root = L"C:\\";
    const std::map<std::wstring, std::wstring> installed = {
        {file, kInstalledProgram}, {folder, kInstalledFolder}, {oneUp, kInstalledFolder},
        {twoUp, kProgramFiles},    {root, kDriveRoot},
    };
    const std::wstring usersWrite = L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)";
    const std::wstring unreadable;  // no descriptor at all
    const struct {
        const char* name;
        std::wstring path;  // the one path that differs from the installed layout
        std::wstring sddl;
        bool safe;
    } cases[] = {
        {"every level admin-only up to the root", file, kInstalledProgram, true},
        {"a program folder that Users may write to", folder, usersWrite, false},
        {"two levels up, a folder that grants Users DELETE", twoUp, std::wstring(kProgramFiles) + L"(A;;SD;;;BU)",
         false},
        {"two levels up, a folder that grants Users WRITE_DAC", twoUp, std::wstring(kProgramFiles) + L"(A;;WD;;;BU)",
         false},
        {"only the root grants Users DELETE", root, std::wstring(kDriveRoot) + L"(A;;SD;;;BU)", false},
        {"only the root owned by a user", root, L"O:" USER L"D:(A;;FA;;;BA)(A;;0x1200a9;;;BU)", false},
        {"a descriptor on the way that cannot be read", oneUp, unreadable, false},
        {"the root's descriptor that cannot be read", root, unreadable, false},
        {"the file's own descriptor that cannot be read", file, unreadable, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::map<std::wstring, std::wstring> layout = installed;
        layout[test.path] = test.sddl;
        std::vector<std::wstring> asked;
        SetSecurityDescriptorReader([&layout, &asked](const std::wstring& path) {
            asked.push_back(path);
            const auto found = layout.find(path);
            if (found == layout.end() || found->second.empty())
                return UniqueLocalMemory();
            UniqueLocalMemory descriptor = FromSddl(found->second);
            EXPECT_TRUE(descriptor) << "SDDL not understood: " << WideToUtf8(found->second);
            return descriptor;
        });
        EXPECT_EQ(OnlyAdministratorsMayReplace(file), test.safe);
        if (test.safe) {
            EXPECT_EQ(asked, (std::vector<std::wstring>{file, folder, oneUp, twoUp, root})) << "file first, root last";
        }
    }
    SetSecurityDescriptorReader({});
}

// A share's root is "\\server\share\": the walk reaches it and stops there.
TEST(InstallLocationTest, TheWalkOnAShareEndsAtItsRoot)
{
    const std::wstring file = L"\\\\server\\share\\Wardkeep Monitor\\WardkeepMonitor.exe";
    const std::wstring shareRoot = L"\\\\server\\share\\";
    for (const bool rootSafe : {true, false}) {
        SCOPED_TRACE(rootSafe ? "the share's root admin-only" : "the share's root open to Users");
        std::vector<std::wstring> asked;
        SetSecurityDescriptorReader([&](const std::wstring& path) {
            asked.push_back(path);
            const wchar_t* sddl = path == file ? kInstalledProgram
                                  : path != shareRoot ? kInstalledFolder
                                  : rootSafe        ? kProgramFiles
                                                    : L"O:BAD:(A;;FA;;;BA)(A;;FA;;;BU)";
            return FromSddl(sddl);
        });
        EXPECT_EQ(OnlyAdministratorsMayReplace(file), rootSafe);
        EXPECT_EQ(asked, (std::vector<std::wstring>{file, L"\\\\server\\share\\Wardkeep Monitor", shareRoot}));
    }
    SetSecurityDescriptorReader({});
}

TEST(InstallLocationTest, TheSeamAnswersInPlaceOfTheFiles)
{
    SetInstallLocationCheck([](const std::wstring& path) { return path == L"C:\\safe\\WardkeepMonitor.exe"; });
    EXPECT_TRUE(InstallLocationIsSafe(L"C:\\safe\\WardkeepMonitor.exe"));
    EXPECT_FALSE(InstallLocationIsSafe(ParamStr(0)));
    SetInstallLocationCheck({});
    EXPECT_FALSE(InstallLocationIsSafe(ParamStr(0))) << "the real check, under Wine";
}

}  // namespace
