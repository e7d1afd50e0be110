#include "forms/Menus.h"

#include "rtl/SysUtils.h"

namespace {

// Command numbers of menu items, unique in the process.
UINT NextCommand()
{
    static UINT next = 0x8000;
    return next++;
}

}  // namespace

TMenuItem::TMenuItem(std::wstring name, std::wstring caption, UINT command)
    : name_(std::move(name)), caption_(std::move(caption)), command_(command)
{
}

void TMenuItem::Click()
{
    if (OnClick)
        OnClick();
}

TMenuItem* TMenu::Add(std::wstring name, std::wstring caption)
{
    const UINT command = NextCommand();
    if (!AppendMenuW(menu_.get(), MF_STRING, command, caption.c_str()))
        RaiseOSError(L"AppendMenuW", GetLastError());
    items_.push_back(std::make_unique<TMenuItem>(std::move(name), std::move(caption), command));
    return items_.back().get();
}

bool TMenu::DispatchCommand(UINT command)
{
    for (const auto& item : items_) {
        if (item->Command() == command) {
            item->Click();
            return true;
        }
    }
    return false;
}

TMenu::TMenu(HMENU menu) : menu_(menu)
{
    if (!menu_)
        RaiseOSError(L"CreateMenu", GetLastError());
}

TMainMenu::TMainMenu() : TMenu(CreateMenu()) {}

TPopupMenu::TPopupMenu() : TMenu(CreatePopupMenu()) {}

void TPopupMenu::Popup(HWND owner, POINT at)
{
    SetForegroundWindow(owner);
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(Handle(), TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (command != 0)
        DispatchCommand(command);
}
