// Program entry.
#include "app/AutostartRemoval.h"
#include "app/InstallLocation.h"
#include "app/PlacedDecoysCommand.h"
#include "app/RunningCopies.h"
#include "app/Unit1.h"

#include "rtl/NewerApi.h"
#include "rtl/SysUtils.h"
#include "service/GuardService.h"
#include "service/ServiceNames.h"
#include "service/ServiceSetup.h"

namespace {

// An elevated program loads DLLs from System32 only, never from the folder
// it was started in.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

void RestrictDllSearch()
{
    if (Newer().SetDefaultDllDirectories)
        Newer().SetDefaultDllDirectories(kSearchSystem32);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    RestrictDllSearch();
    // The same file is the guard service and the setup's helper for it and
    // for the autostart's removal and the end of its copies; none of them
    // has a window.
    if ((ParamCount() == 1 || ParamCount() == 2) && lstrcmpiW(ParamStr(1).c_str(), kEndCopiesArgument) == 0)
        return RunEndCopiesCommand(ParamCount() == 2 ? ParamStr(2) : std::wstring());
    if (ParamCount() == 1) {
        const std::wstring argument = ParamStr(1);
        if (lstrcmpiW(argument.c_str(), kServiceArgument) == 0)
            return RunGuardService();
        if (lstrcmpiW(argument.c_str(), kRemoveAutostartArgument) == 0)
            return RemoveAutostart(kAutostartRemovalMilliseconds);
        if (const std::optional<int> exitCode = RunServiceSetupCommand(argument, InstallLocationIsSafe))
            return *exitCode;
        if (const std::optional<int> exitCode = RunPlacedDecoysCommand(argument))
            return *exitCode;
    }
    std::unique_ptr<TForm1> Form1;
    RunGuarded([&] {
        Application.Initialize();
        Application.CreateForm(Form1);
        Application.Run();
    });
    return 0;
}
