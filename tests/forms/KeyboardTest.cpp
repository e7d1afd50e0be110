// The keyboard on the window, as on any dialog: Tab and Shift+Tab move the
// focus through the controls in layout order, Space and Enter press the
// focused button. The keys are fed as the message loop gets them from the
// queue, through the loop's own dispatch.
#include "app/Unit1.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "rtl/Text.h"
#include "support/FormFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The shift key as the thread's key state shows it to the dialog handling.
void SetShiftDown(bool down)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// One key pressed and released on the window with the focus (the form when
// none has it), then what the key posted, all through the loop's dispatch.
void PressKey(TForm& form, WPARAM key, bool shift = false)
{
    SetShiftDown(shift);
    for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        MSG queued{};
        queued.hwnd = GetFocus() ? GetFocus() : form.Handle();
        queued.message = message;
        queued.wParam = key;
        queued.lParam = message == WM_KEYDOWN ? 1 : static_cast<LPARAM>(0xC0000001);
        Application.Dispatch(queued);
    }
    SetShiftDown(false);
    MSG posted;
    while (PeekMessageW(&posted, nullptr, 0, 0, PM_REMOVE))
        Application.Dispatch(posted);
}

// The name of the control with the focus, or what has it instead.
std::string Focused(const TForm& form)
{
    const HWND focus = GetFocus();
    for (const auto& control : form.Controls())
        if (control->FocusWindow() == focus)
            return WideToUtf8(control->Name());
    return focus == form.Handle() ? "(the form)" : focus ? "(another window)" : "(none)";
}

// The names the focus goes through, one Tab (or Shift+Tab) at a time.
std::vector<std::string> Walk(TForm& form, size_t steps, bool backward)
{
    std::vector<std::string> seen;
    for (size_t i = 0; i < steps; ++i) {
        PressKey(form, VK_TAB, backward);
        seen.push_back(Focused(form));
    }
    return seen;
}

// Every control a user can reach on the shown page, in layout order: the
// banner is disabled, labels are no tab stops, Button56 is hidden and the
// two other pages are never shown.
const std::vector<std::string> kTabOrder = {
    "結束", "Memo1", "PageControl1",
    "Button28", "Edit14", "Button8", "Button29", "Edit15", "Button57", "Button30", "Edit16", "Button58",
    "Button31", "Edit17", "Button59", "Button32", "Edit18", "Button60", "Button33", "Edit19", "Button61",
    "Button34", "Edit20", "Button62", "Button35", "Edit21", "Button63",
    "Button41", "Edit25", "Button10", "Button42", "Edit26", "Button11", "Button43", "Edit27", "Button12",
    "Button44", "Edit28", "Button13", "Button45", "Edit29", "Button14", "Button46", "Edit30", "Button51",
    "Button47", "Edit31", "Button52", "Button48", "Edit32", "Button53", "Button49", "Edit33", "Button54",
    "Button50", "Edit34", "Button55",
    "Button38", "Button39", "Edit22", "Button27", "Button40", "Memo4", "StringGrid1", "Edit23",
};

class KeyboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>();
        form->Timer2->SetEnabled(false);  // the hide of start-up would take the focus away
        form->Show();
        SetFocus(form->Handle());
    }
    void TearDown() override { SetShiftDown(false); }
    std::unique_ptr<TForm1> form;
};

}  // namespace

TEST_F(KeyboardTest, TabWalksTheReachableControlsInLayoutOrderAndShiftTabWalksBack)
{
    ASSERT_EQ(Focused(*form), "(the form)");
    EXPECT_EQ(Walk(*form, kTabOrder.size(), false), kTabOrder);
    EXPECT_EQ(Walk(*form, 1, false), std::vector<std::string>{"結束"}) << "after the last comes the first";

    std::vector<std::string> back(kTabOrder.rbegin(), kTabOrder.rend());
    EXPECT_EQ(Walk(*form, back.size(), true), back) << "Shift+Tab from the first goes round to the last";
}

TEST_F(KeyboardTest, WhatTheFocusSkipsFollowsTheControlsState)
{
    // The banner takes the focus once an alarm enables it.
    form->Button36->SetEnabled(true);
    EXPECT_EQ(Walk(*form, 2, false), (std::vector<std::string>{"結束", "Button36"}));

    // A disabled page keeps all of its controls out of reach.
    form->TabSheet5->SetEnabled(false);
    EXPECT_EQ(Walk(*form, 4, false), (std::vector<std::string>{"Memo1", "PageControl1", "結束", "Button36"}));

    // Another page shown brings its own controls in, and the hidden one's go.
    form->TabSheet5->SetEnabled(true);
    form->PageControl1->SetActivePage(form->TabSheet2);
    EXPECT_EQ(Walk(*form, 4, false), (std::vector<std::string>{"Memo1", "PageControl1", "Button22", "Button23"}));
}

TEST_F(KeyboardTest, AnEditReachedByTabHasItsTextSelectedAndKeepsItsArrows)
{
    SetFocus(form->Button39->Handle());
    PressKey(*form, VK_TAB);
    ASSERT_EQ(Focused(*form), "Edit22");
    DWORD start = 99, end = 99;
    SendMessageW(form->Edit22->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1u) << "the whole of \"3\"";

    // Arrows move the caret in an edit box, and the focus between buttons.
    PressKey(*form, VK_LEFT);
    EXPECT_EQ(Focused(*form), "Edit22");
    SetFocus(form->Button27->Handle());
    PressKey(*form, VK_RIGHT);
    EXPECT_EQ(Focused(*form), "Button40");
    PressKey(*form, VK_UP);
    EXPECT_EQ(Focused(*form), "Button27");
}

TEST_F(KeyboardTest, SpaceAndEnterPressTheFocusedButton)
{
    // Button27 is a plain push button; the banner draws itself.
    for (TButton* button : {form->Button27, form->Button36}) {
        SCOPED_TRACE(WideToUtf8(button->Name()));
        button->SetEnabled(true);
        int presses = 0;
        button->OnClick = [&] { ++presses; };
        SetFocus(button->Handle());
        PressKey(*form, VK_SPACE);
        EXPECT_EQ(presses, 1) << "Space";
        PressKey(*form, VK_RETURN);
        EXPECT_EQ(presses, 2) << "Enter";
        EXPECT_EQ(Focused(*form), WideToUtf8(button->Name())) << "a press leaves the focus where it is";
    }

    // Enter in an edit box presses no button, and Escape neither presses
    // nor closes anything: the window is no dialog.
    int presses = 0;
    form->Button27->OnClick = [&] { ++presses; };
    form->Button36->OnClick = [&] { ++presses; };
    SetFocus(form->Edit22->Handle());
    PressKey(*form, VK_RETURN);
    SetFocus(form->Button27->Handle());
    PressKey(*form, VK_ESCAPE);
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(KeyboardTest, TheFocusedPushButtonShowsAsTheDefaultOne)
{
    const auto type = [](const TButton* button) {
        return GetWindowLongPtrW(button->Handle(), GWL_STYLE) & BS_TYPEMASK;
    };
    SetFocus(form->Button27->Handle());
    PressKey(*form, VK_TAB);
    ASSERT_EQ(Focused(*form), "Button40");
    EXPECT_EQ(type(form->Button40), BS_DEFPUSHBUTTON);
    EXPECT_EQ(type(form->Button27), BS_PUSHBUTTON);
    PressKey(*form, VK_TAB);
    ASSERT_EQ(Focused(*form), "Memo4");
    EXPECT_EQ(type(form->Button40), BS_PUSHBUTTON) << "no button is the default while the focus is elsewhere";
}

TEST_F(KeyboardTest, TheFocusComesBackWhenTheWindowIsActiveAgain)
{
    SetFocus(form->Button38->Handle());
    ASSERT_EQ(Focused(*form), "Button38");
    TForm other(L"Other", L"another window", 200, 100);
    other.Show();
    SetActiveWindow(other.Handle());
    ASSERT_EQ(GetActiveWindow(), other.Handle());
    SetActiveWindow(form->Handle());
    EXPECT_EQ(Focused(*form), "Button38");
}

TEST_F(KeyboardTest, TheGridKeepsItsArrowsAndBringsTheSelectedRowIntoView)
{
    TStringGrid& grid = *form->StringGrid1;
    grid.SetRowCount(60);
    SetFocus(grid.Handle());
    const auto scrollBar = [&] {
        UpdateWindow(grid.Handle());
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_POS | SIF_PAGE;
        GetScrollInfo(grid.Handle(), SB_VERT, &info);
        return info;
    };
    for (int i = 0; i < 30; ++i)
        PressKey(*form, VK_DOWN);
    EXPECT_EQ(Focused(*form), "StringGrid1");
    SCROLLINFO info = scrollBar();
    EXPECT_EQ(info.nPos + static_cast<int>(info.nPage), 31) << "row 31 of the file list is the last one in view";

    PressKey(*form, VK_NEXT);
    PressKey(*form, VK_END);
    EXPECT_EQ(scrollBar().nPos, info.nPos + static_cast<int>(info.nPage)) << "a page further down";

    for (int i = 0; i < 60; ++i)
        PressKey(*form, VK_UP);
    EXPECT_EQ(scrollBar().nPos, 0) << "back at the top, below the fixed row";
    EXPECT_EQ(Focused(*form), "StringGrid1");
}
