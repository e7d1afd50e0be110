// TApplication: the program's application object. It owns the hidden
// application window, knows the main form, runs the message loop and
// shows the standard error report for an exception that leaves a handler.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class TForm;
class THiddenWindow;

class TApplication {
public:
    TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication();

    void Initialize();

    // Creates a form from its layout; the first one becomes the main form.
    // Its creation handler runs at the end, through the guard.
    template <class Form>
    void CreateForm(std::unique_ptr<Form>& reference)
    {
        reference = std::make_unique<Form>();
        AdoptForm(*reference);
    }

    // Shows the main form unless told otherwise, then runs the message loop
    // until Terminate or the main form's close ends it.
    void Run();
    void Terminate();
    // Hands one message taken from the queue to its window, as the message
    // loop does: a form's messages go through its dialog handling.
    void Dispatch(MSG& message);
    bool Terminated() const { return terminated_; }

    const std::wstring& Title() const { return title_; }
    void SetTitle(const std::wstring& title) { title_ = title; }
    bool ShowMainForm() const { return showMainForm_; }
    void SetShowMainForm(bool show) { showMainForm_ = show; }
    bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
    void SetMainFormOnTaskBar(bool onTaskBar);

    HWND Handle() const;
    std::wstring ExeName() const;
    TForm* MainForm() const { return mainForm_; }

    // The standard error report for the exception being handled.
    void HandleException();

    void FormDestroyed(TForm& form);  // a form tells the application it is going

private:
    void AdoptForm(TForm& form);

    std::unique_ptr<THiddenWindow> window_;
    TForm* mainForm_ = nullptr;
    std::wstring title_;
    bool showMainForm_ = true;
    bool mainFormOnTaskBar_ = false;
    bool terminated_ = false;
};

extern TApplication Application;

// Runs one handler; an exception that escapes it gets the standard error
// report and the program goes on. Returns false when that happened.
bool RunGuarded(const std::function<void()>& handler);
