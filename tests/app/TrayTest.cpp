// Tray icon and window visibility: the menu's operations keep the log and
// the slots, and the icon state follows what the system holds.
#include "rtl/Text.h"
#include "support/FormFixture.h"

#include <shellapi.h>

namespace {

class TrayTest : public FormFixture {};

}  // namespace

TEST_F(TrayTest, HideThenShowKeepsTheLogTheSlotsAndThePlace)
{
    form->Show();
    form->Edit14->SetText(L"C:\\decoy\\a.docx");
    form->Memo1->Lines().Add(L"a line of the log");
    RECT before{};
    GetWindowRect(form->Handle(), &before);
    const auto lines = LinesOf(*form->Memo1);

    form->PM12->Click();  // hide window
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    EXPECT_FALSE(Application.MainFormOnTaskBar());
    EXPECT_TRUE(form->Timer1->Enabled());

    form->PM13->Click();  // show window
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_TRUE(Application.MainFormOnTaskBar());
    EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW) << "it carries a taskbar entry";
    RECT after{};
    GetWindowRect(form->Handle(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(LinesOf(*form->Memo1), lines);
    EXPECT_EQ(form->Edit14->Text(), L"C:\\decoy\\a.docx");

    form->PM13->Click();  // showing a shown window only brings it forward
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(TrayTest, ShowWindowRestoresAMinimisedWindow)
{
    struct Case {
        const char* name;
        bool minimise;
        bool hideAfter;
    };
    const Case cases[] = {
        {"shown", false, false},
        {"hidden", false, true},
        {"minimised", true, false},
        {"minimised, then hidden", true, true},
    };
    form->Show();
    RECT normal{};
    GetWindowRect(form->Handle(), &normal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.minimise)
            ShowWindow(form->Handle(), SW_MINIMIZE);
        if (c.hideAfter)
            form->PM12->Click();  // hide window
        ASSERT_EQ(IsIconic(form->Handle()) != FALSE, c.minimise);

        form->PM13->Click();  // show window
        EXPECT_TRUE(IsWindowVisible(form->Handle()));
        EXPECT_FALSE(IsIconic(form->Handle()));
        RECT shown{};
        GetWindowRect(form->Handle(), &shown);
        EXPECT_TRUE(EqualRect(&normal, &shown)) << "at " << shown.left << "," << shown.top << " " << shown.right
                                                << "," << shown.bottom;
    }
}

TEST_F(TrayTest, MenuItemsRunTheSameOperationsAsTheButtons)
{
    form->Show();
    form->Button16->Click();
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    form->Button17->Click();
    EXPECT_TRUE(IsWindowVisible(form->Handle()));

    // A menu pick arrives at the tray window as a command message.
    SendMessageW(form->CTrayIcon1->Handle(), WM_COMMAND, form->PM12->Command(), 0);
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    SendMessageW(form->CTrayIcon1->Handle(), WM_COMMAND, form->PM13->Command(), 0);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(TrayTest, HideIconRemovesTheIconAndTheWindowAndMonitoringGoesOn)
{
    form->Show();
    // Where the display has no notification area (Wine's null driver) the
    // icon was never shown, and its absence proves nothing: the tray tests
    // on X11 check it against a real one.
    const bool iconShown = form->CTrayIcon1->Visible();
    form->N3->Click();
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    EXPECT_TRUE(form->Timer1->Enabled());
    if (!iconShown)
        return;
    EXPECT_FALSE(form->CTrayIcon1->Visible());
    // The taskbar coming back does not bring an icon back that was hidden.
    SendMessageW(form->CTrayIcon1->Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE(form->CTrayIcon1->Visible());
}

TEST_F(TrayTest, ToggleFollowsWhatTheNotificationAreaHolds)
{
    if (form->CTrayIcon1->Visible())
        GTEST_SKIP() << "this display has a notification area: the tray tests on X11 cover it";
    // Wine's null display driver has no notification area, so the icon is
    // never added: the state says so, however often it is asked for.
    NOTIFYICONDATAW probe{};
    probe.cbSize = NOTIFYICONDATAW_V2_SIZE;
    probe.hWnd = form->CTrayIcon1->Handle();
    probe.uID = 99;
    ASSERT_FALSE(Shell_NotifyIconW(NIM_ADD, &probe)) << "the system has a notification area after all";
    for (int press = 1; press <= 2; ++press) {
        form->Button25->Click();
        EXPECT_FALSE(form->CTrayIcon1->Visible()) << "press " << press;
    }
}
