// THiddenWindow: a window that no one sees, for an object that needs one
// to receive messages (a timer, the thread queue, the tray icon, the
// application object). Its messages go to the owner's procedure; when it
// goes, it is unbound before it is destroyed, so no message reaches an
// owner that is going.
#pragma once

#include <windows.h>

#include <functional>

class THiddenWindow {
public:
    enum Kind {
        MessageOnly,  // receives posted and sent messages only
        TopLevel,     // a hidden tool window: also hears broadcasts such as TaskbarCreated
    };
    using Procedure = std::function<LRESULT(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;

    // Raises when the class or the window cannot be made. Without a
    // procedure, the system's default answers every message.
    THiddenWindow(const wchar_t* className, Kind kind, Procedure procedure = nullptr);
    THiddenWindow(const THiddenWindow&) = delete;
    THiddenWindow& operator=(const THiddenWindow&) = delete;
    ~THiddenWindow() { Destroy(); }

    // Null once destroyed, by Destroy or by anyone else.
    HWND Handle() const { return window_; }
    // For an owner that must destroy it before it goes itself; it must be
    // called on the thread that made the window.
    void Destroy();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void AttachWindow(HWND window) { window_ = window; }
    void DetachWindow() { window_ = nullptr; }

private:
    HWND window_ = nullptr;
    Procedure procedure_;
};
