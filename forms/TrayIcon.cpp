#include "forms/TrayIcon.h"

#include "forms/ProgramIcon.h"
#include "rtl/NewerApi.h"

#include <shellapi.h>

namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr DWORD kAllowMessage = 1;  // MSGFLT_ALLOW / MSGFLT_ADD

}  // namespace

TCTrayIcon::TCTrayIcon()
    : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")),
      window_(L"WardkeepTrayIcon", THiddenWindow::TopLevel,
              [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                  return WindowProc(window, message, wParam, lParam);
              })
{
    // Explorer runs without elevation; let its broadcast reach this elevated program.
    if (Newer().ChangeWindowMessageFilterEx)
        Newer().ChangeWindowMessageFilterEx(Handle(), taskbarCreated_, kAllowMessage, nullptr);
    else if (Newer().ChangeWindowMessageFilter)
        Newer().ChangeWindowMessageFilter(taskbarCreated_, kAllowMessage);
}

TCTrayIcon::~TCTrayIcon() { SetVisible(false); }

bool TCTrayIcon::Notify(DWORD action)
{
    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_V2_SIZE;  // Vista and later take this layout
    data.hWnd = Handle();
    data.uID = IconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = SmallProgramIcon();
    hint_.copy(data.szTip, sizeof(data.szTip) / sizeof(data.szTip[0]) - 1);
    return Shell_NotifyIconW(action, &data) != FALSE;
}

bool TCTrayIcon::Add()
{
    // At logon the add can report failure while the icon was added all the
    // same; the icon is absent only if it cannot be changed either.
    return Notify(NIM_ADD) || Notify(NIM_MODIFY);
}

void TCTrayIcon::SetVisible(bool visible)
{
    wanted_ = visible;
    if (visible && !shown_)
        shown_ = Add();
    else if (!visible && shown_)
        shown_ = !Notify(NIM_DELETE);
}

void TCTrayIcon::SetHint(const std::wstring& hint)
{
    // The notification area takes a hint of at most 63 characters.
    if (hint.size() >= 64)
        return;
    hint_ = hint;
    if (shown_)
        Notify(NIM_MODIFY);
}

LRESULT TCTrayIcon::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kCallbackMessage) {
        if (LOWORD(lParam) == WM_RBUTTONUP && PopupMenu) {
            POINT cursor{};
            GetCursorPos(&cursor);
            PopupMenu->Popup(window, cursor);
        }
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == 0 && lParam == 0 && PopupMenu) {
        // A menu pick delivered as a command message.
        PopupMenu->DispatchCommand(LOWORD(wParam));
        return 0;
    }
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        // Explorer (re)started: its new taskbar holds no icons. A start
        // before the taskbar existed lands here too.
        if (wanted_)
            shown_ = Add();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
