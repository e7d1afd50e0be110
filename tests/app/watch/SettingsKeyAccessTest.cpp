// The settings key's access list: SYSTEM and Administrators only, not
// inherited, wherever the program writes the key and at the setup. Wine
// keeps a key's access list and gives it back, read here as SDDL (a key
// made plainly shows Wine's inherited "D:(A;CIIO;GR;;;BU)(A;;KA;;;BA)");
// it does not enforce it (every process of a prefix runs with the same
// token), so that a standard user is refused the key is Windows-only.
#include "service/ServiceSetup.h"
#include "watch/AlarmMemory.h"
#include "watch/PlacedDecoys.h"
#include "watch/StoredDecoys.h"
#include "watch/WatchFixture.h"

#include <sddl.h>

#include <functional>

namespace {

// The key's access list as SDDL, or the error that kept it from being read.
std::wstring SettingsKeyRights()
{
    HKEY opened = nullptr;
    LSTATUS result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, READ_CONTROL, &opened);
    if (result != ERROR_SUCCESS)
        return L"open: error " + std::to_wstring(result);
    const UniqueRegKey key(opened);
    DWORD bytes = 0;
    RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &bytes);
    std::vector<BYTE> descriptor(bytes ? bytes : 1);
    result = RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.data(), &bytes);
    if (result != ERROR_SUCCESS)
        return L"read: error " + std::to_wstring(result);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"convert: error " + std::to_wstring(GetLastError());
    const UniqueLocalMemory held(text);
    return text;
}

// The key as another program would make it: its access list inherited.
void MakePlainKey()
{
    DeleteSettingsKey();
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

// Written out here, not taken from the program.
constexpr const wchar_t* kSettingsKeyRightsWritten = L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";

class SettingsKeyAccessTest : public WatchTest {};

}  // namespace

TEST_F(SettingsKeyAccessTest, OnlySystemAndAdministratorsWhereverTheProgramWritesTheKey)
{
    const std::wstring decoys = folder.Folder(L"decoys");
    folder.File(L"decoys\\a.docx", 3);
    const struct {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"the save", [&] { form->Button38->Click(); }},
        {"the restore", [&] { form->Button39->Click(); }},
        {"the rebuild's list", [&] { StoreFolderFiles({decoys}, ListSlotFolders({decoys})); }},
        {"an alarm's memory", [&] { RememberAlarm({decoys + L"\\a.docx"}); }},
        {"the placed list", [&] { WritePlacedList({{decoys + L"\\a.docx", false, 1}}); }},
        {"the placing wish", [] { SetPlacingWanted(true); }},
        {"the setup's service command", [] {
             RunServiceSetupCommand(kInstallServiceArgument, [](const std::wstring&) { return false; });
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        MakePlainKey();
        const std::wstring inherited = SettingsKeyRights();
        ASSERT_NE(inherited, kSettingsKeyRightsWritten) << "the plain key shows no inherited list";
        test.write();
        EXPECT_EQ(SettingsKeyRights(), kSettingsKeyRightsWritten) << "inherited: " << WideToUtf8(inherited);
    }
}
