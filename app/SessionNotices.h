// The session's changes (WM_WTSSESSION_CHANGE: connected, disconnected,
// locked ...) sent to a window of this session while the object lives.
#pragma once

#include <windows.h>

class TSessionNotices {
public:
    TSessionNotices() = default;
    ~TSessionNotices();  // before the window goes, as the system asks
    TSessionNotices(const TSessionNotices&) = delete;
    TSessionNotices& operator=(const TSessionNotices&) = delete;

    // Registers `window` once; true once registered. It fails while the
    // system's session service has not started yet: a later call tries again.
    bool Register(HWND window);

private:
    HWND window_ = nullptr;
};
