// TForm: a top-level window built from a layout. It owns every control on
// it (they go with it), the fonts they share, and its creation and close
// handlers.
#pragma once

#include "forms/Controls.h"
#include "forms/ThreadQueue.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

enum TCloseAction { caNone = 0, caHide = 1, caFree = 2, caMinimize = 3 };

// WM_DPICHANGED, which the Vista headers do not know: sent to a window when
// it moves to a screen of another DPI or the screen's DPI changes.
constexpr UINT kDpiChangedMessage = 0x02E0;

class TButton;
class TMainMenu;

class TForm : public TWinControl {
public:
    // Makes the window, hidden, with the given client size at 96 dpi, at
    // the place the system picks when it is first shown.
    TForm(std::wstring name, const std::wstring& caption, int clientWidth96, int clientHeight96);
    ~TForm() override;

    std::wstring Caption() const { return WindowText(); }
    void SetCaption(const std::wstring& caption);
    int ClientWidth() const;
    int ClientHeight() const;
    UINT Dpi() const { return dpi_; }

    void Show();
    void Hide();

    void SetMenu(TMainMenu* menu);

    std::function<void()> OnCreate;
    std::function<void(TForm* sender, TCloseAction& action)> OnClose;

    // Runs the creation handler through the guard; an error ends it there.
    void DoCreate();

    // Creates a control owned by the form.
    template <class Control, class... Arguments>
    Control* Make(Arguments&&... arguments)
    {
        auto control = std::make_unique<Control>(std::forward<Arguments>(arguments)...);
        Control* result = control.get();
        controls_.push_back(std::move(control));
        return result;
    }
    TControl* FindControl(const std::wstring& name) const;
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }

    // Other threads hand their work for this window to it here. A thread
    // that may outlive the form keeps its own reference.
    const std::shared_ptr<ThreadQueue>& Queue() const { return queue_; }

    HFONT FontFor(const TFontSpec& font);
    HBRUSH FaceBrush() const { return GetSysColorBrush(COLOR_BTNFACE); }

    TForm& OwnerForm() override { return *this; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The form of a window (the form's own or one on it), if it is ours.
    static TForm* OfWindow(HWND window);

    // Handles a message taken from the queue for a window of this form, as
    // a dialog does, and dispatches it. Tab and Shift+Tab, and the arrows
    // where the focused control does not want them, move the focus through
    // the controls in layout order; Enter presses the focused button; the
    // rest goes through IsDialogMessageW. The layout stacks later controls
    // over earlier ones, the reverse of the order IsDialogMessageW would
    // walk, so the focus moves are our own.
    void DialogMessage(MSG& message);

private:
    struct CachedFont {
        std::wstring name;
        int height;
        UniqueGdiObject font;
    };

    bool DialogKey(const MSG& message);
    void MoveFocus(bool backward);
    HWND NextFocus(HWND from, bool backward) const;
    bool CanFocus(HWND window) const;
    TControl* ControlOf(HWND window) const;
    void FollowFocus();
    void ChangeDpi(UINT dpi, const RECT& suggested);

    UINT dpi_ = 96;
    std::shared_ptr<ThreadQueue> queue_;
    std::vector<std::unique_ptr<TControl>> controls_;
    std::vector<CachedFont> fonts_;
    bool everShown_ = false;
    HWND focusSeen_ = nullptr;          // the focus when the last message was handled
    HWND focusBeforeLeaving_ = nullptr;  // given back when the form is active again
    TButton* defaultButton_ = nullptr;  // the focused push button, shown as the default
};

// Shows a top-level window in front, restored if it was minimised, as a
// user expects of "show the window" (also a window of another process).
void ShowInFront(HWND window);
