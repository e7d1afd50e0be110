#include "forms/WindowClass.h"

#include "rtl/SysUtils.h"

const wchar_t* RegisterWindowClass(const wchar_t* name, WNDPROC procedure, UINT style, HBRUSH background, HICON icon)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &windowClass))
        return name;
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.hIcon = icon;
    windowClass.lpszClassName = name;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseOSError(L"RegisterClassExW", GetLastError());
    return name;
}

HWND CreateWindowOrRaise(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style, int x,
                         int y, int width, int height, HWND parent, void* owner)
{
    const HWND window = CreateWindowExW(exStyle, className, text.c_str(), style, x, y, width, height, parent, nullptr,
                                        GetModuleHandleW(nullptr), owner);
    if (window == nullptr)
        RaiseOSError(L"CreateWindowExW", GetLastError());
    return window;
}

LRESULT ResultAfterFailedHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
