/*
 * Wraps Win32 windows in objects and carries messages between a window, its parent and its object.
 * A child control's constructor makes its window through CreateNativeWindow or CreateOwnWindow;
 * both end in WindowMade, which confirms the binding, sets the stacking and applies the font. The
 * binding is a window property holding the object's pointer, and FromHandle reads it back.
 * Notifications reach the parent's window first, whose WindowProc looks up the child and calls its
 * virtual handler, so a click runs from WM_COMMAND through CommandNotification to OnClick. Child
 * controls take their scale and fonts from the owning form.
 */
#include "forms/Controls.h"

#include "forms/Form.h"
#include "forms/WindowClass.h"
#include "rtl/SysUtils.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Name and Handle make no thread check of their own, so reporting from the wrong thread does not
// call the handler again.
void ReportWrongThread(const TControl& control)
{
    const std::wstring text = L"Wardkeep Monitor: control " + control.Name() + L" used from thread " +
                              std::to_wstring(GetCurrentThreadId()) + L"; its window belongs to thread " +
                              std::to_wstring(GetWindowThreadProcessId(control.Handle(), nullptr)) + L"\n";
    OutputDebugStringW(text.c_str());
    std::fputws(text.c_str(), stderr);
    std::abort();
}

TWrongThreadHandler wrongThreadHandler = ReportWrongThread;

// The window property that marks a window as a framework control.
constexpr const wchar_t* kControlProperty = L"Wardkeep.TControl";

}  // namespace

TControl::TControl(TWinControl* parent, std::wstring name) : name_(std::move(name)), parent_(parent) {}

TControl::~TControl() { DestroyHandle(); }

void TControl::AttachWindow(HWND window)
{
    window_ = window;
    SetPropW(window, kControlProperty, this);
}

void TControl::DetachWindow()
{
    if (window_)
        RemovePropW(window_, kControlProperty);
    window_ = nullptr;
}

// Unbinds before destroying, because DestroyWindow sends messages while it runs and FromHandle
// must no longer lead them to this object. A second call finds window_ null and does nothing; a
// form needs that, as its destructor calls this and ~TControl calls it again.
void TControl::DestroyHandle()
{
    if (window_ == nullptr)
        return;
    const HWND window = window_;
    DetachWindow();
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

TWrongThreadHandler SetWrongThreadHandler(TWrongThreadHandler handler)
{
    const TWrongThreadHandler previous = wrongThreadHandler;
    // Null brings back the standard handler, so CheckWindowThread can call the pointer without a
    // test.
    wrongThreadHandler = handler ? handler : ReportWrongThread;
    return previous;
}

#ifndef NDEBUG
// A control without a window passes the check. If the handler returns, the calling member carries
// on.
void TControl::CheckWindowThread() const
{
    if (window_ && GetWindowThreadProcessId(window_, nullptr) != GetCurrentThreadId())
        wrongThreadHandler(*this);
}
#endif

// MulDiv rounds to the nearest pixel: 11 at 120 dpi is 13.75 and gives 14. The DPI is read from
// the form on each call, so it must be up to date before anything is scaled.
int TControl::Scale(int pixels96) const
{
    const UINT dpi = parent_ ? parent_->OwnerForm().Dpi() : 96;
    return MulDiv(pixels96, static_cast<int>(dpi), 96);
}

// For classes whose window procedure knows nothing of this object, so the binding follows
// creation. Notifications the parent gets during creation find no control through FromHandle. The
// parent must already have its window.
void TControl::CreateNativeWindow(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                                  const TRect96& place)
{
    place96_ = place;
    AttachWindow(CreateWindowOrRaise(exStyle, className, text, style | WS_CHILD | WS_CLIPSIBLINGS, Scale(place.left),
                                     Scale(place.top), Scale(place.width), Scale(place.height), parent_->Handle(),
                                     nullptr));
    WindowMade();
}

// The returned handle is dropped, as window_ is set during creation. The cast matters: the pointer
// travels as void* and has to be read back as the same type, TControl.
void TControl::CreateOwnWindow(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                               const TRect96& place)
{
    place96_ = place;
    // The window procedure binds it from WM_NCCREATE on.
    CreateWindowOrRaise(exStyle, className, text, style | WS_CHILD | WS_CLIPSIBLINGS, Scale(place.left),
                        Scale(place.top), Scale(place.width), Scale(place.height), parent_->Handle(),
                        static_cast<TControl*>(this));
    WindowMade();
}

void TControl::WindowMade()
{
    if (FromHandle(window_) != this) {
        // Taken before DestroyHandle, whose own system calls could overwrite it.
        const DWORD error = GetLastError();
        DestroyHandle();
        RaiseOSError(L"SetPropW", error);
    }
    // Later controls lie over earlier ones, as the layout stacks them.
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // This runs inside the derived constructor's body, so FontChanged already reaches that class's
    // override, such as TButton's.
    SetFont(font_);
}

namespace {

// GetWindowRect answers in screen coordinates; mapping two points converts both corners. A form
// has no parent window, so its place stays in screen coordinates.
RECT PlaceInParent(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}  // namespace

int TControl::Left() const
{
    CheckWindowThread();
    return PlaceInParent(window_).left;
}

int TControl::Top() const
{
    CheckWindowThread();
    return PlaceInParent(window_).top;
}

int TControl::Width() const
{
    CheckWindowThread();
    const RECT r = PlaceInParent(window_);
    return r.right - r.left;
}

int TControl::Height() const
{
    CheckWindowThread();
    const RECT r = PlaceInParent(window_);
    return r.bottom - r.top;
}

bool TControl::Visible() const
{
    CheckWindowThread();
    // The style bit is the window's own; IsWindowVisible would also say no for a control on a
    // hidden page.
    return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void TControl::SetVisible(bool visible)
{
    CheckWindowThread();
    ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

bool TControl::Enabled() const
{
    CheckWindowThread();
    return IsWindowEnabled(window_) != FALSE;
}

void TControl::SetEnabled(bool enabled)
{
    CheckWindowThread();
    EnableWindow(window_, enabled ? TRUE : FALSE);
}

// Without a window or a parent the font is just remembered. The handle belongs to the form's font
// cache, so the control must not delete it. FontChanged runs last, when FontHandle already gives
// the new font.
void TControl::SetFont(const TFontSpec& font)
{
    CheckWindowThread();
    font_ = font;
    if (window_ && parent_) {
        windowFont_ = parent_->OwnerForm().FontFor(font_);
        SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), TRUE);
        FontChanged();
    }
}

HFONT TControl::FontHandle() const { return windowFont_; }

// Works from the 96-dpi place and not from the current pixels, so rounding does not add up over
// several changes: a width of 75 becomes 94 at 120 dpi and 113 at 144, each taken straight from
// 75.
void TControl::Rescale()
{
    CheckWindowThread();
    SetWindowPos(window_, nullptr, Scale(place96_.left), Scale(place96_.top), Scale(place96_.width),
                 Scale(place96_.height), SWP_NOZORDER | SWP_NOACTIVATE);
    SetFont(font_);
}

std::wstring TControl::WindowText() const
{
    CheckWindowThread();
    const int length = GetWindowTextLengthW(window_);
    // One more than the length, for the terminator. The reported length may exceed the real one,
    // so the string is cut to the count copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window_, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied));
    return text;
}

TControl* TControl::FromHandle(HWND window)
{
    DWORD process = 0;
    // The property holds a bare pointer, which has meaning in its own process alone. For a handle
    // that names no window, process stays 0 and the answer is null too.
    if (window == nullptr || (GetWindowThreadProcessId(window, &process), process != GetCurrentProcessId()))
        return nullptr;
    return static_cast<TControl*>(GetPropW(window, kControlProperty));
}

void TControl::CommandNotification(WORD) {}
bool TControl::DrawItemNotification(const DRAWITEMSTRUCT&) { return false; }

HBRUSH TControl::ColorNotification(HDC dc)
{
    if (font_.color != clDefault)
        SetTextColor(dc, font_.color);
    return nullptr;  // the parent picks the background
}

LRESULT TControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // A window of our own class keeps its font as the system's controls do.
    case WM_SETFONT:
        windowFont_ = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(window_, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(windowFont_);
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// The result is not brought into range: at position 0 with a line step of 3, SB_LINEUP gives -3.
int ScrollRequestPosition(HWND window, int bar, WPARAM request, int lineStep)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(window, bar, &info);
    switch (LOWORD(request)) {
    case SB_LINEUP: return info.nPos - lineStep;
    case SB_LINEDOWN: return info.nPos + lineStep;
    case SB_PAGEUP: return info.nPos - static_cast<int>(info.nPage);
    case SB_PAGEDOWN: return info.nPos + static_cast<int>(info.nPage);
    // nTrackPos has 32 bits, the request's high word 16: position 70000 would arrive there as
    // 4464.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return info.nTrackPos;
    case SB_TOP: return info.nMin;
    case SB_BOTTOM: return info.nMax;
    default: return info.nPos;
    }
}

// --- TWinControl -----------------------------------------------------------

TForm& TWinControl::OwnerForm() { return parent_->OwnerForm(); }

HBRUSH TWinControl::ColorNotification(HDC) { return nullptr; }

LRESULT TWinControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // lParam is zero for menu items and accelerators, which therefore find no child and go on
        // to the default handling.
        if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam))) {
            child->CommandNotification(HIWORD(wParam));
            return 0;
        }
        break;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (TControl* child = FromHandle(item->hwndItem); child && child->DrawItemNotification(*item))
            return TRUE;
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        TControl* child = FromHandle(reinterpret_cast<HWND>(lParam));
        HBRUSH brush = child ? child->ColorNotification(dc) : nullptr;
        if (brush)
            return reinterpret_cast<LRESULT>(brush);
        if (message == WM_CTLCOLOREDIT)
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        // Read-only edit boxes and labels: window colour for edits, face for the rest.
        wchar_t className[16] = {};
        // Read-only and disabled edit boxes send WM_CTLCOLORSTATIC as labels do, so the class name
        // tells them apart. The brushes returned belong to the system and must not be deleted.
        GetClassNameW(reinterpret_cast<HWND>(lParam), className, 16);
        SetBkMode(dc, TRANSPARENT);
        if (lstrcmpiW(className, L"Edit") == 0) {
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            SetBkMode(dc, OPAQUE);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
        break;
    }
    return TControl::WindowProc(message, wParam, lParam);
}

// --- TButton ----------------------------------------------------------------

TButton::TButton(TWinControl* parent, std::wstring name, const TRect96& place, const std::wstring& caption)
    : TControl(parent, std::move(name))
{
    CreateNativeWindow(WC_BUTTONW, caption, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, place);
}

void TButton::SetCaption(const std::wstring& caption)
{
    CheckWindowThread();
    SetWindowTextW(window_, caption.c_str());
    InvalidateRect(window_, nullptr, TRUE);
}

void TButton::Click()
{
    if (OnClick)
        OnClick();
}

void TButton::CommandNotification(WORD code)
{
    if (code == BN_CLICKED)
        Click();
}

// A push button draws its caption in the system's colour; a button with a
// font colour of its own is drawn by us.
bool TButton::DrawItemNotification(const DRAWITEMSTRUCT& item)
{
    RECT rect = item.rcItem;
    UINT state = DFCS_BUTTONPUSH;
    if (item.itemState & ODS_SELECTED)
        state |= DFCS_PUSHED;
    DrawFrameControl(item.hDC, &rect, DFC_BUTTON, state);
    const std::wstring caption = Caption();
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, font_.color == clDefault ? GetSysColor(COLOR_BTNTEXT) : font_.color);
    const HGDIOBJ oldFont = SelectObject(item.hDC, FontHandle());
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &rect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The device context is not ours, so it must not keep a font that the form's cache owns.
    SelectObject(item.hDC, oldFont);
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        InflateRect(&rect, -4, -4);
        DrawFocusRect(item.hDC, &rect);
    }
    return true;
}

void TButton::FontChanged()
{
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    const bool isDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    // The button type is a number, not a set of flags: going from BS_OWNERDRAW (0xB) to
    // BS_PUSHBUTTON (0) would change nothing unless the old type is cleared first.
    style &= ~static_cast<LONG_PTR>(BS_TYPEMASK);
    style |= font_.color != clDefault ? BS_OWNERDRAW : isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    SetWindowLongPtrW(window_, GWL_STYLE, style);
    InvalidateRect(window_, nullptr, TRUE);
}

void TButton::ShowAsDefault(bool isDefault)
{
    CheckWindowThread();
    // A button that draws itself shows its focus its own way.
    const LONG_PTR type = GetWindowLongPtrW(window_, GWL_STYLE) & BS_TYPEMASK;
    // BM_SETSTYLE on an owner-drawn button would replace its type and end its own drawing.
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
        SendMessageW(window_, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// --- TEdit ------------------------------------------------------------------

TEdit::TEdit(TWinControl* parent, std::wstring name, const TRect96& place, const std::wstring& text, bool readOnly,
             bool password)
    : TControl(parent, std::move(name))
{
    DWORD style = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
    if (readOnly)
        style |= ES_READONLY;
    if (password)
        style |= ES_PASSWORD;
    CreateNativeWindow(WC_EDITW, text, style, WS_EX_CLIENTEDGE, place);
    // No length limit of our own: a path may be long.
    SendMessageW(window_, EM_SETLIMITTEXT, 0, 0);
}

void TEdit::SetText(const std::wstring& text)
{
    CheckWindowThread();
    SetWindowTextW(window_, text.c_str());
}

// --- TLabel -----------------------------------------------------------------

TLabel::TLabel(TWinControl* parent, std::wstring name, const TRect96& place, const std::wstring& caption)
    : TControl(parent, std::move(name))
{
    // SS_NOPREFIX keeps an ampersand in the text, which would otherwise vanish and underline the
    // next character.
    CreateNativeWindow(WC_STATICW, caption, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, place);
}
