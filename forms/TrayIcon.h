// TCTrayIcon: the program's icon in the notification area, with a hint and
// a popup menu on a right-button release. It comes back by itself when
// Explorer restarts, if it was shown, and goes away with the object.
#pragma once

#include "forms/Menus.h"

#include <string>

class TCTrayIcon {
public:
    TCTrayIcon();
    TCTrayIcon(const TCTrayIcon&) = delete;
    TCTrayIcon& operator=(const TCTrayIcon&) = delete;
    ~TCTrayIcon();

    // True only while the system holds the icon.
    bool Visible() const { return shown_; }
    void SetVisible(bool visible);
    const std::wstring& Hint() const { return hint_; }
    void SetHint(const std::wstring& hint);
    TPopupMenu* PopupMenu = nullptr;

    // The system knows the icon by this window, which receives its mouse
    // messages, and this id.
    HWND Handle() const { return window_; }
    static constexpr UINT IconId = 1;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void AttachWindow(HWND window) { window_ = window; }
    void DetachWindow() { window_ = nullptr; }

private:
    bool Notify(DWORD action);
    bool Add();

    HWND window_ = nullptr;
    std::wstring hint_;
    bool wanted_ = false;  // asked to be shown: added again whenever the taskbar comes (back)
    bool shown_ = false;   // the system holds the icon
    UINT taskbarCreated_ = 0;
};
