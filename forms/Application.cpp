#include "forms/Application.h"

#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/HiddenWindow.h"
#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <commctrl.h>

TApplication Application;

bool RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        Application.HandleException();
        return false;
    }
}

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

HWND TApplication::Handle() const { return window_ ? window_->Handle() : nullptr; }

void TApplication::Initialize()
{
    if (window_)
        return;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    // A hidden tool window with no title: it never carries a taskbar entry
    // and can never be mistaken for the main form by a title search.
    window_ = std::make_unique<THiddenWindow>(L"WardkeepApplication", THiddenWindow::TopLevel);
}

void TApplication::AdoptForm(TForm& form)
{
    if (mainForm_ == nullptr)
        mainForm_ = &form;
    form.DoCreate();
}

void TApplication::FormDestroyed(TForm& form)
{
    if (mainForm_ == &form)
        mainForm_ = nullptr;
}

void TApplication::Run()
{
    if (mainForm_ && showMainForm_ && !terminated_)
        mainForm_->Show();
    MSG message;
    while (!terminated_ && GetMessageW(&message, nullptr, 0, 0) > 0)
        Dispatch(message);
    terminated_ = true;
}

void TApplication::Dispatch(MSG& message)
{
    if (TForm* form = TForm::OfWindow(message.hwnd)) {
        form->DialogMessage(message);
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void TApplication::Terminate()
{
    if (!terminated_) {
        terminated_ = true;
        PostQuitMessage(0);
    }
}

void TApplication::SetMainFormOnTaskBar(bool onTaskBar)
{
    mainFormOnTaskBar_ = onTaskBar;
    if (mainForm_ && mainForm_->Handle()) {
        const HWND form = mainForm_->Handle();
        LONG_PTR style = GetWindowLongPtrW(form, GWL_EXSTYLE);
        style = onTaskBar ? (style | WS_EX_APPWINDOW) : (style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
        SetWindowLongPtrW(form, GWL_EXSTYLE, style);
    }
}

std::wstring TApplication::ExeName() const { return ParamStr(0); }

void TApplication::HandleException()
{
    std::wstring text;
    try {
        throw;
    } catch (const Exception& error) {
        text = error.Message();
    } catch (const std::exception& error) {
        text = Utf8ToWide(error.what());
    } catch (...) {
        text.clear();  // an error of no known kind has an empty message
    }
    const HWND owner = mainForm_ ? mainForm_->Handle() : nullptr;
    ShowMessageBox(owner, text, title_, MB_OK | MB_ICONERROR);
}
