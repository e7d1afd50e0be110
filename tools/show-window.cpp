// show-window.exe TITLE: shows again the top-level window whose caption is
// exactly TITLE (the largest, should there be several), as the program
// itself would (ShowWindow), and brings it to the front. screenshot.sh runs
// it under Wine to photograph a window that has hidden itself: mapping the
// X window from outside gives an empty frame, because Wine paints only the
// windows that are visible to Windows.
// Exit code 0 when the window was shown, 1 when none was found.
#include <windows.h>

#include <iterator>
#include <string>

namespace {

struct Search {
    std::wstring title;
    HWND best = nullptr;
    long long bestArea = -1;
};

BOOL CALLBACK FindTitled(HWND window, LPARAM parameter)
{
    auto& search = *reinterpret_cast<Search*>(parameter);
    wchar_t caption[256] = {};
    const int length = GetWindowTextW(window, caption, static_cast<int>(std::size(caption)));
    if (length > 0 && search.title == std::wstring(caption, static_cast<size_t>(length))) {
        RECT bounds{};
        GetWindowRect(window, &bounds);
        const long long area = static_cast<long long>(bounds.right - bounds.left) * (bounds.bottom - bounds.top);
        if (area > search.bestArea) {
            search.best = window;
            search.bestArea = area;
        }
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        return 2;
    }
    Search search{argv[1]};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&search));
    if (search.best == nullptr) {
        return 1;
    }
    ShowWindow(search.best, SW_SHOWNORMAL);
    SetForegroundWindow(search.best);
    return 0;
}
