// TTimer: a system timer on a message window of its own. Switching it on
// starts a fresh wait; switching it on while it runs changes nothing. A
// timer the system refuses raises and stays off.
#pragma once

#include "forms/Controls.h"
#include "forms/HiddenWindow.h"

class TTimer {
public:
    TTimer(UINT interval, bool enabled, TNotifyEvent onTimer);
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;
    ~TTimer();

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    UINT Interval() const { return interval_; }
    TNotifyEvent OnTimer;

    HWND Handle() const { return window_.Handle(); }  // the window that receives WM_TIMER

private:
    void Start();
    void Stop();
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    THiddenWindow window_;
    UINT interval_;
    bool enabled_ = false;
    bool running_ = false;
};
