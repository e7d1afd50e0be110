#include "forms/Form.h"

#include "forms/Application.h"
#include "forms/Menus.h"
#include "forms/WindowClass.h"
#include "rtl/NewerApi.h"
#include "rtl/SysUtils.h"

namespace {

const wchar_t* FormClass()
{
    return RegisterWindowClass(L"WardkeepForm", BoundWindowProc<TControl>, CS_HREDRAW | CS_VREDRAW,
                               GetSysColorBrush(COLOR_BTNFACE), Application.Icon());
}

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

UINT ScreenDpi()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

TForm::TForm(std::wstring name, const std::wstring& caption, int clientWidth96, int clientHeight96)
    : TWinControl(nullptr, std::move(name)), queue_(ThreadQueue::Create())
{
    CreateWindowOrRaise(kFormExStyle, FormClass(), caption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, nullptr, static_cast<TControl*>(this));
    // Scale to the screen the window was made on.
    dpi_ = Newer().GetDpiForWindow ? Newer().GetDpiForWindow(window_) : ScreenDpi();
    if (dpi_ == 0)
        dpi_ = 96;
    RECT frame{0, 0, MulDiv(clientWidth96, static_cast<int>(dpi_), 96),
               MulDiv(clientHeight96, static_cast<int>(dpi_), 96)};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Application.Icon()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Application.Icon()));
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(font_)), FALSE);
}

TForm::~TForm()
{
    Application.FormDestroyed(*this);
    queue_->Close();
    // Children first, newest first, then the form's own window.
    while (!controls_.empty())
        controls_.pop_back();
    DestroyHandle();
}

void TForm::SetCaption(const std::wstring& caption)
{
    CheckWindowThread();
    SetWindowTextW(window_, caption.c_str());
}

int TForm::ClientWidth() const
{
    CheckWindowThread();
    RECT rect{};
    GetClientRect(window_, &rect);
    return rect.right;
}

int TForm::ClientHeight() const
{
    CheckWindowThread();
    RECT rect{};
    GetClientRect(window_, &rect);
    return rect.bottom;
}

void TForm::Show()
{
    CheckWindowThread();
    ShowWindow(window_, everShown_ ? SW_SHOW : SW_SHOWNORMAL);
    everShown_ = true;
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TForm::Hide()
{
    CheckWindowThread();
    ShowWindow(window_, SW_HIDE);
}

void TForm::Close()
{
    CheckWindowThread();
    SendMessageW(window_, WM_CLOSE, 0, 0);
}

void TForm::SetMenu(TMainMenu* menu)
{
    // A menu with no items gives no menu bar.
    const HMENU handle = menu ? menu->Handle() : nullptr;
    ::SetMenu(window_, handle && GetMenuItemCount(handle) > 0 ? handle : nullptr);
}

void TForm::DoCreate()
{
    if (OnCreate)
        RunGuarded(OnCreate);
}

TControl* TForm::FindControl(const std::wstring& name) const
{
    for (const auto& control : controls_)
        if (control->Name() == name)
            return control.get();
    return nullptr;
}

HFONT TForm::FontFor(const TFontSpec& font)
{
    for (const auto& cached : fonts_)
        if (cached.name == font.name && cached.height == font.height)
            return static_cast<HFONT>(cached.font.get());
    LOGFONTW description{};
    description.lfHeight = -MulDiv(font.height, static_cast<int>(dpi_), 96);
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfQuality = DEFAULT_QUALITY;
    font.name.copy(description.lfFaceName, LF_FACESIZE - 1);
    UniqueGdiObject made(CreateFontIndirectW(&description));
    if (!made)
        RaiseOSError(L"CreateFontIndirectW", GetLastError());
    fonts_.push_back(CachedFont{font.name, font.height, std::move(made)});
    return static_cast<HFONT>(fonts_.back().font.get());
}

LRESULT TForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE: {
        TCloseAction action = caHide;
        if (OnClose)
            OnClose(this, action);
        if (action == caNone)
            return 0;
        // Closing the main form ends the application, whatever else the
        // handler chose.
        if (Application.MainForm() == this)
            Application.Terminate();
        else if (action == caMinimize)
            ShowWindow(window_, SW_MINIMIZE);
        else
            Hide();
        return 0;
    }
    default:
        return TWinControl::WindowProc(message, wParam, lParam);
    }
}
