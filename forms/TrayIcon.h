// TCTrayIcon: the program's icon in the notification area, with a hint and
// a popup menu on a right-button release. It comes back by itself when
// Explorer restarts, if it was shown, and goes away with the object.
#pragma once

#include "forms/HiddenWindow.h"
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
    HWND Handle() const { return window_.Handle(); }
    static constexpr UINT IconId = 1;

private:
    bool Notify(DWORD action);
    bool Add();
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring hint_;
    bool wanted_ = false;  // asked to be shown: added again whenever the taskbar comes (back)
    bool shown_ = false;   // the system holds the icon
    UINT taskbarCreated_ = 0;
    // A hidden top-level window, not a message-only one: only top-level
    // windows hear the TaskbarCreated broadcast.
    THiddenWindow window_;
};
