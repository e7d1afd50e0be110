// Binding between a window of one of our classes and the object behind it:
// the object's pointer rides in lpCreateParams, is kept in GWLP_USERDATA
// from WM_NCCREATE on and is cleared at WM_NCDESTROY. Every message reaches
// Owner::WindowProc through the one guard that turns an escaping exception
// into the standard error report.
#pragma once

#include "forms/Application.h"

#include <windows.h>

#include <string>

// What a window answers when its handler failed: what the system would do,
// except where that would act for the handler. A close whose handler failed
// keeps the window: the system's default would destroy it and leave the
// program running with no window.
LRESULT ResultAfterFailedHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

template <class Owner>
LRESULT CALLBACK BoundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* owner = static_cast<Owner*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        owner->AttachWindow(window);
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        owner->DetachWindow();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (!RunGuarded([&] { result = owner->WindowProc(message, wParam, lParam); }))
        result = ResultAfterFailedHandler(window, message, wParam, lParam);
    return result;
}

// Registers a window class once per process; returns its name. Raises when
// the system refuses it.
const wchar_t* RegisterWindowClass(const wchar_t* name, WNDPROC procedure, UINT style = 0,
                                   HBRUSH background = nullptr, HICON icon = nullptr);

// Makes a window and raises when the system refuses it.
HWND CreateWindowOrRaise(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style, int x,
                         int y, int width, int height, HWND parent, void* owner);
