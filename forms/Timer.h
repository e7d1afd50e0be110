// TTimer: a system timer on a message window of its own. Switching it on
// starts a fresh wait; switching it on while it runs changes nothing.
#pragma once

#include "forms/Controls.h"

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

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void AttachWindow(HWND window) { window_ = window; }
    void DetachWindow() { window_ = nullptr; }

private:
    void Update();

    HWND window_ = nullptr;
    UINT interval_;
    bool enabled_;
    bool running_ = false;
};
