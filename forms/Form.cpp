/*
 * Runs top-level windows: sizes them for the DPI, owns their controls and fonts, and moves the
 * keyboard focus much as a dialog does. A message given to DialogMessage passes DialogKey, then
 * the system's dialog handling, then normal dispatch, and FollowFocus afterwards moves the default
 * frame to the focused button. The order of controls_ is also the Tab order. dpi_ and fonts_
 * belong together: ChangeDpi replaces both before it lets the controls rescale, and the controls
 * borrow their font handles from fonts_.
 */
#include "forms/Form.h"

#include "forms/Application.h"
#include "forms/Menus.h"
#include "forms/ProgramIcon.h"
#include "forms/WindowClass.h"
#include "rtl/NewerApi.h"
#include "rtl/SysUtils.h"

namespace {

const wchar_t* FormClass()
{
    return RegisterWindowClass(L"WardkeepForm", BoundWindowProc<TControl>, CS_HREDRAW | CS_VREDRAW,
                               GetSysColorBrush(COLOR_BTNFACE), LargeProgramIcon());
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
    // Zero would shrink every scaled size to nothing.
    if (dpi_ == 0)
        dpi_ = 96;
    RECT frame{0, 0, MulDiv(clientWidth96, static_cast<int>(dpi_), 96),
               MulDiv(clientHeight96, static_cast<int>(dpi_), 96)};
    // Turns the client size into an outer size: 400 units at 144 dpi are 600 pixels, plus the
    // frame. left and top come out negative, hence the subtractions below. The styles must match
    // those the window was made with.
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LargeProgramIcon()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallProgramIcon()));
    // Sent directly, because SetFont sends nothing for a control without a parent.
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(font_)), FALSE);
}

TForm::~TForm()
{
    Application.FormDestroyed(*this);
    queue_->Close();
    // Children first, newest first, then the form's own window.
    while (!controls_.empty())
        controls_.pop_back();
    // Done here and not left to ~TControl, because fonts_ and the form's other members are
    // destroyed between the two, and the windows using those fonts must be gone by then.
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
    // SW_SHOWNORMAL would undo a maximized state, so later calls use SW_SHOW, which keeps the
    // current size and place.
    ShowWindow(window_, everShown_ ? SW_SHOW : SW_SHOWNORMAL);
    everShown_ = true;
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TForm::Hide()
{
    CheckWindowThread();
    ShowWindow(window_, SW_HIDE);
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

// Finds just the windows of the form's own controls. Null is turned away first, as it would match
// a control whose window_ is null.
TControl* TForm::ControlOf(HWND window) const
{
    if (window == nullptr)
        return nullptr;
    for (const auto& control : controls_)
        if (control->Handle() == window)
            return control.get();
    return nullptr;
}

TForm* TForm::OfWindow(HWND window)
{
    return window ? dynamic_cast<TForm*>(FromHandle(GetAncestor(window, GA_ROOT))) : nullptr;
}

// Order matters: DialogKey takes the keys the form handles itself, IsDialogMessageW dispatches
// what it accepts, and the rest is dispatched here, so a message is handled once. Each of these
// may move the focus, so it is compared at the end.
void TForm::DialogMessage(MSG& message)
{
    const bool keyDown = message.message == WM_KEYDOWN;
    if (!(keyDown && DialogKey(message)) && !IsDialogMessageW(window_, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    FollowFocus();
}

bool TForm::DialogKey(const MSG& message)
{
    const HWND focus = GetFocus();
    // The message goes along so that the control can answer for this very key. With no focus
    // nothing is wanted, and Tab starts from the form.
    const LRESULT wants = focus ? SendMessageW(focus, WM_GETDLGCODE, message.wParam,
                                               reinterpret_cast<LPARAM>(&message))
                                : 0;
    if (wants & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))
        return false;
    switch (message.wParam) {
    case VK_TAB:
        if (wants & DLGC_WANTTAB)
            return false;
        MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (wants & DLGC_WANTARROWS)
            return false;
        MoveFocus(message.wParam == VK_LEFT || message.wParam == VK_UP);
        return true;
    case VK_RETURN:
        // The press a click would make: the notification to the button's parent.
        if (dynamic_cast<TButton*>(ControlOf(focus)) && IsWindowEnabled(focus)) {
            // Goes on through the parent's WindowProc and the button's CommandNotification to
            // Click; SendMessageW returns after the handler has run.
            SendMessageW(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                         reinterpret_cast<LPARAM>(focus));
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TForm::MoveFocus(bool backward)
{
    const HWND next = NextFocus(GetFocus(), backward);
    if (next == nullptr)
        return;
    // From the first key on, focus rectangles show, as in a dialog.
    SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    // An edit box reached by the keyboard has its text selected.
    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(next, EM_SETSEL, 0, -1);
    SetFocus(next);
}

HWND TForm::NextFocus(HWND from, bool backward) const
{
    // The controls in layout order make a ring with one more place, the
    // form itself, where a walk starts when no control has the focus.
    const size_t count = controls_.size();
    const size_t ring = count + 1;
    size_t start = count;
    for (size_t i = 0; i < count; ++i)
        if (from != nullptr && controls_[i]->FocusWindow() == from)
            start = i;
    // With 3 controls the ring has 4 places, the form being place 3. Without focus, forward begins
    // at (3+1)%4 = 0 and backward at (3+4-1)%4 = 2, the last control. Adding ring keeps the
    // unsigned subtraction from going below zero. The start is not tried again, so a focused lone
    // tab stop gives null.
    for (size_t step = 1; step < ring; ++step) {
        const size_t i = backward ? (start + ring - step) % ring : (start + step) % ring;
        if (i == count)
            continue;
        const HWND candidate = controls_[i]->FocusWindow();
        if (candidate && CanFocus(candidate))
            return candidate;
    }
    return nullptr;
}

bool TForm::CanFocus(HWND window) const
{
    // A tab stop that shows (its page too) and that is enabled, as is every
    // window it lies on.
    if (!(GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP) || !IsWindowVisible(window))
        return false;
    // IsWindowEnabled tells of one window alone, so the loop climbs up to the form, whose own
    // state is not asked.
    for (HWND each = window; each != nullptr && each != window_; each = GetParent(each))
        if (!IsWindowEnabled(each))
            return false;
    return IsChild(window_, window) != FALSE;
}

// Takes the frame from the old button before giving it to the new one. Focus on anything but a
// TButton of this form leaves no default button.
void TForm::FollowFocus()
{
    const HWND focus = GetFocus();
    if (focus == focusSeen_)
        return;
    focusSeen_ = focus;
    auto* button = dynamic_cast<TButton*>(ControlOf(focus));
    if (button == defaultButton_)
        return;
    if (defaultButton_)
        defaultButton_->ShowAsDefault(false);
    defaultButton_ = button;
    if (button)
        button->ShowAsDefault(true);
}

void TForm::ChangeDpi(UINT dpi, const RECT& suggested)
{
    if (dpi == 0)
        return;
    // Every font for the new DPI is made first: when one cannot be made,
    // the window stays as it was. The old fonts stay until every window
    // has its new one.
    std::vector<CachedFont> oldFonts;
    // The cache does not record a DPI, so it must be empty for FontFor to make new fonts.
    oldFonts.swap(fonts_);
    const UINT oldDpi = std::exchange(dpi_, dpi);
    try {
        FontFor(font_);
        for (const auto& control : controls_)
            FontFor(control->Font());
    } catch (...) {
        dpi_ = oldDpi;
        fonts_.swap(oldFonts);
        throw;
    }
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(font_)), FALSE);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const auto& control : controls_)
        control->Rescale();
}

// Colour is no part of the key, so fonts that differ in colour alone share a handle. The cache
// keeps ownership; callers must not delete what they get.
HFONT TForm::FontFor(const TFontSpec& font)
{
    for (const auto& cached : fonts_)
        if (cached.name == font.name && cached.height == font.height)
            return static_cast<HFONT>(cached.font.get());
    LOGFONTW description{};
    // A negative height asks for character height, not cell height: 11 at 144 dpi is 16.5, rounded
    // to -17.
    description.lfHeight = -MulDiv(font.height, static_cast<int>(dpi_), 96);
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfQuality = DEFAULT_QUALITY;
    // At most 31 characters are copied, and the zeroed structure supplies the terminator.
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
        // Without a handler the form hides. No path here reaches DefWindowProcW, which would
        // destroy the window, and caNone keeps even the main form open.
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
    case WM_ACTIVATE:
        // The control that had the focus gets it back, as in a dialog.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(window_, focus))
                focusBeforeLeaving_ = focus;
        } else if (!HIWORD(wParam) && focusBeforeLeaving_ && CanFocus(focusBeforeLeaving_)) {
            SetFocus(focusBeforeLeaving_);
            // The default handling would set the focus to the form itself.
            return 0;
        }
        break;
    case kDpiChangedMessage:
        ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    default:
        break;
    }
    return TWinControl::WindowProc(message, wParam, lParam);
}

void ShowInFront(HWND window)
{
    // Shown first in case it was hidden, then restored if minimized; the system may still refuse
    // it the foreground.
    ShowWindow(window, SW_SHOW);
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    else
        BringWindowToTop(window);
    SetForegroundWindow(window);
}
