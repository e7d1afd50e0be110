// The window framework's controls. Each wraps one window; the window is
// the data (an edit box's text is read from the edit box). Positions are
// given at 96 pixels per inch; each control keeps its 96-dpi place and is
// scaled from it when it is made and whenever the form's DPI changes.
#pragma once

#include "rtl/Handle.h"

#include <functional>
#include <string>
#include <vector>

class TWinControl;
class TForm;

struct TRect96 {
    int left, top, width, height;
};

// Colours as the framework names them.
constexpr COLORREF clDefault = 0xFF000000;  // "no colour of its own"
constexpr COLORREF clRed = RGB(255, 0, 0);
constexpr COLORREF clBlue = RGB(0, 0, 255);
constexpr COLORREF clBlack = RGB(0, 0, 0);

struct TFontSpec {
    std::wstring name = L"Tahoma";
    int height = 11;              // character height in pixels at 96 dpi
    COLORREF color = clDefault;   // clDefault: the system's window text colour
};

using TNotifyEvent = std::function<void()>;

class TControl;

// What a debug build does when a control is used from a thread other than
// the one its window belongs to: only the window's thread may touch
// controls. The standard handler reports the control and ends the program;
// a test puts its own in place. Returns the handler it replaces.
using TWrongThreadHandler = void (*)(const TControl& control);
TWrongThreadHandler SetWrongThreadHandler(TWrongThreadHandler handler);

class TControl {
public:
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    virtual ~TControl();

    const std::wstring& Name() const { return name_; }
    HWND Handle() const { return window_; }
    TWinControl* Parent() const { return parent_; }

    // Place in the parent's client area, in pixels.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    bool Visible() const;  // the control's own flag, whatever its parent shows
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    const TFontSpec& Font() const { return font_; }
    void SetFont(const TFontSpec& font);

    // The window that takes the keyboard focus for this control.
    virtual HWND FocusWindow() const { return window_; }

    // Places the window again from its 96-dpi place and gives it the font
    // made for the form's DPI; the form calls it when its DPI changes.
    virtual void Rescale();

    // The framework control of a window of this process; null for any other
    // window, a child that the system made included.
    static TControl* FromHandle(HWND window);

    // Notifications the parent reflects to the child they concern.
    virtual void CommandNotification(WORD code);
    virtual bool DrawItemNotification(const DRAWITEMSTRUCT& item);
    virtual HBRUSH ColorNotification(HDC dc);

    // Window procedure of the framework's own window classes.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A window becomes this control's for FromHandle only here: its
    // property names the control, whatever the window's user data holds.
    void AttachWindow(HWND window);
    void DetachWindow();

protected:
    TControl(TWinControl* parent, std::wstring name);
    // Makes the window: a system class, or one of ours (then this object
    // receives its messages).
    void CreateNativeWindow(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                            const TRect96& place);
    void CreateOwnWindow(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                         const TRect96& place);
    // What both do once the window exists.
    void WindowMade();
    // Unbinds the window and destroys it.
    void DestroyHandle();
    int Scale(int pixels96) const;
    // Called first by every member that reads or changes the control; in a
    // release build it is compiled away.
#ifdef NDEBUG
    void CheckWindowThread() const {}
#else
    void CheckWindowThread() const;
#endif
    // The font the window was given, the one it draws with; a window of
    // our own class answers WM_GETFONT with it.
    HFONT FontHandle() const;
    std::wstring WindowText() const;
    virtual void FontChanged() {}

    std::wstring name_;
    TWinControl* parent_;
    HWND window_ = nullptr;
    TFontSpec font_;
    TRect96 place96_{};

private:
    HFONT windowFont_ = nullptr;
};

// Where a scroll bar request (WM_VSCROLL, WM_HSCROLL) moves the position of
// the window's bar; the current position when the request moves nothing.
int ScrollRequestPosition(HWND window, int bar, WPARAM request, int lineStep);

// A control that holds others: the form and the tab pages. It reflects the
// notifications of its children back to them.
class TWinControl : public TControl {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual TForm& OwnerForm();
    HBRUSH ColorNotification(HDC dc) override;

protected:
    using TControl::TControl;
};

class TButton : public TControl {
public:
    TButton(TWinControl* parent, std::wstring name, const TRect96& place, const std::wstring& caption);

    std::wstring Caption() const { return WindowText(); }
    void SetCaption(const std::wstring& caption);
    TNotifyEvent OnClick;

    // Runs the click handler at once and to its end, as a press would,
    // also when the button is hidden or disabled. Exceptions go to the caller.
    void Click();

    void CommandNotification(WORD code) override;
    bool DrawItemNotification(const DRAWITEMSTRUCT& item) override;

    // Shows the button with the default frame: the focused push button has
    // it, as in a dialog, since Enter presses it.
    void ShowAsDefault(bool isDefault);

protected:
    void FontChanged() override;
};

class TEdit : public TControl {
public:
    TEdit(TWinControl* parent, std::wstring name, const TRect96& place, const std::wstring& text,
          bool readOnly = false, bool password = false);

    std::wstring Text() const { return WindowText(); }
    void SetText(const std::wstring& text);
};

class TLabel : public TControl {
public:
    TLabel(TWinControl* parent, std::wstring name, const TRect96& place, const std::wstring& caption);
    std::wstring Caption() const { return WindowText(); }
};
