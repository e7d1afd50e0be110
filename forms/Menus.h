// Menus: the form's main menu and popup menus with their items.
#pragma once

#include "forms/Controls.h"

#include <memory>
#include <string>
#include <vector>

class TMenuItem {
public:
    TMenuItem(std::wstring name, std::wstring caption, UINT command);
    const std::wstring& Name() const { return name_; }
    const std::wstring& Caption() const { return caption_; }
    UINT Command() const { return command_; }
    TNotifyEvent OnClick;
    void Click();

private:
    std::wstring name_;
    std::wstring caption_;
    UINT command_;
};

class TMenu {
public:
    TMenu(const TMenu&) = delete;
    TMenu& operator=(const TMenu&) = delete;
    virtual ~TMenu() = default;

    HMENU Handle() const { return menu_.get(); }
    TMenuItem* Add(std::wstring name, std::wstring caption);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    // Runs the click of the item with this command; false when none has it.
    bool DispatchCommand(UINT command);

protected:
    // Raises when the menu could not be made.
    explicit TMenu(HMENU menu);

private:
    UniqueMenu menu_;
    std::vector<std::unique_ptr<TMenuItem>> items_;
};

class TMainMenu : public TMenu {
public:
    TMainMenu();
};

class TPopupMenu : public TMenu {
public:
    TPopupMenu();
    // Pops the menu up at a screen point for an owner window and runs the
    // chosen item's click; the platform wants the owner in front first and
    // a WM_NULL posted after.
    void Popup(HWND owner, POINT at);
};
