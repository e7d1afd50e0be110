// Tray icon and window visibility: show, hide, hide icon, toggle, exit.
#include "app/Unit1.h"

void TForm1::ShowMainWindow()
{
    Application.SetMainFormOnTaskBar(true);
    ShowWindow(Application.Handle(), SW_SHOW);
    // The main window is the one a user minimises; the application's
    // window never is.
    Show();
    ShowInFront(Handle());
}

void TForm1::HideMainWindow()
{
    Application.SetMainFormOnTaskBar(false);
    ShowWindow(Application.Handle(), SW_HIDE);
    Hide();
}

void TForm1::ToggleTrayIcon() { CTrayIcon1->SetVisible(!CTrayIcon1->Visible()); }

void TForm1::Button16Click() { HideMainWindow(); }
void TForm1::Button17Click() { ShowMainWindow(); }
void TForm1::Button25Click() { ToggleTrayIcon(); }

void TForm1::N3Click()
{
    ToggleTrayIcon();
    HideMainWindow();
}

// The second notification-area mechanism these two buttons once drove was
// never completed and has no effect; the tray icon above is the one in use.
void TForm1::Button18Click() {}
void TForm1::Button19Click() {}

void TForm1::結束Click() { EndProgram(EndWay::ExitButton); }

void TForm1::EndProgram(EndWay way)
{
    ReportProgramEnded(way);
    // Ends the process at once; the icon goes first so that no dead icon is
    // left in the notification area.
    CTrayIcon1->SetVisible(false);
    ExitProcess(0);
}

// The setup asks a running copy to end before it replaces or removes the
// program: this message, posted to the main window, takes the exit
// button's way. Windows keeps programs without administrator rights from
// posting it to this elevated window.
LRESULT TForm1::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    static const UINT exitRequest = RegisterWindowMessageW(L"Wardkeep Monitor exit request");
    if (message == exitRequest && exitRequest != 0) {
        結束Click();
        return 0;
    }
    // A drive about to be removed, or back: the watcher lets go of its
    // folders there, or opens them again. A removal is never refused.
    if (message == WM_DEVICECHANGE) {
        if (ChangeWatcher1)
            ChangeWatcher1->DeviceChanged(wParam, lParam);
        return TRUE;
    }
    if (message == WM_WTSSESSION_CHANGE) {
        SessionChanged(wParam, lParam);  // app/watch/ServicePause.cpp
        return 0;
    }
    return TForm::WindowProc(message, wParam, lParam);
}
