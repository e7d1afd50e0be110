/*
 * Makes an unseen window bound to its object and passes its messages to the owner's procedure, or
 * to the system's default without one.
 */
#include "forms/HiddenWindow.h"

#include "forms/WindowClass.h"

THiddenWindow::THiddenWindow(const wchar_t* className, Kind kind, Procedure procedure)
    : procedure_(std::move(procedure))
{
    const wchar_t* registered = RegisterWindowClass(className, BoundWindowProc<THiddenWindow>);
    if (kind == MessageOnly)
        CreateWindowOrRaise(0, registered, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, this);
    else
        CreateWindowOrRaise(WS_EX_TOOLWINDOW, registered, L"", WS_POPUP, 0, 0, 0, 0, nullptr, this);
}

void THiddenWindow::Destroy()
{
    if (window_ == nullptr)
        return;
    const HWND window = window_;
    // Unbound first, because DestroyWindow itself sends messages such as WM_DESTROY. With window_
    // already null, a second call does nothing.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    window_ = nullptr;
    DestroyWindow(window);
}

LRESULT THiddenWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (procedure_)
        return procedure_(window_, message, wParam, lParam);
    return DefWindowProcW(window_, message, wParam, lParam);
}
