#include "forms/Timer.h"

#include "rtl/SysUtils.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer(UINT interval, bool enabled, TNotifyEvent onTimer)
    : OnTimer(std::move(onTimer)),
      window_(L"WardkeepTimer", THiddenWindow::MessageOnly,
              [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                  return WindowProc(window, message, wParam, lParam);
              }),
      interval_(interval)
{
    SetEnabled(enabled);
}

TTimer::~TTimer() { Stop(); }

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    if (enabled)
        Start();
    else
        Stop();
    enabled_ = enabled;
}

// A timer with no interval or no handler is enabled but never runs.
void TTimer::Start()
{
    if (interval_ == 0 || !OnTimer)
        return;
    // Without its window SetTimer would make a thread timer that nothing
    // here receives.
    const HWND window = window_.Handle();
    if (window == nullptr || SetTimer(window, kTimerId, interval_, nullptr) == 0)
        RaiseOSError(L"SetTimer", window ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE);
    running_ = true;
}

void TTimer::Stop()
{
    if (running_ && window_.Handle())
        KillTimer(window_.Handle(), kTimerId);
    running_ = false;
}

LRESULT TTimer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kTimerId) {
        if (OnTimer)
            OnTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
