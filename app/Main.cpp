// Program entry.
#include "app/Unit1.h"

#include "rtl/NewerApi.h"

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
    std::unique_ptr<TForm1> Form1;
    RunGuarded([&] {
        Application.Initialize();
        Application.CreateForm(Form1);
        Application.Run();
    });
    return 0;
}
