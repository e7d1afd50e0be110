#include "forms/ProgramIcon.h"

#include "rtl/Handle.h"

#include <map>
#include <mutex>
#include <utility>

HICON ProgramIcon(int width, int height)
{
    // Each size is loaded once and kept: windows and classes hold on to the
    // handle. LR_SHARED would not do, as it hands out the first size loaded
    // for any size asked.
    static std::mutex lock;
    static std::map<std::pair<int, int>, UniqueIcon> loaded;
    std::lock_guard<std::mutex> hold(lock);
    UniqueIcon& icon = loaded[{width, height}];
    if (!icon)
        icon.reset(static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, 0)));
    if (icon)
        return icon.get();
    // The system's own icon is shared and stays the system's.
    return static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, width, height, LR_SHARED));
}

HICON SmallProgramIcon() { return ProgramIcon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)); }

HICON LargeProgramIcon() { return ProgramIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)); }
