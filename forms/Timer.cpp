#include "forms/Timer.h"

#include "forms/WindowClass.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer(UINT interval, bool enabled, TNotifyEvent onTimer)
    : OnTimer(std::move(onTimer)), interval_(interval), enabled_(enabled)
{
    CreateWindowExW(0, RegisterWindowClass(L"WardkeepTimer", BoundWindowProc<TTimer>), L"", 0, 0, 0, 0, 0,
                    HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    Update();
}

TTimer::~TTimer()
{
    if (window_) {
        KillTimer(window_, kTimerId);
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Update();
}

void TTimer::Update()
{
    if (running_) {
        KillTimer(window_, kTimerId);
        running_ = false;
    }
    if (enabled_ && interval_ != 0 && OnTimer)
        running_ = SetTimer(window_, kTimerId, interval_, nullptr) != 0;
}

LRESULT TTimer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kTimerId) {
        if (OnTimer)
            OnTimer();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
