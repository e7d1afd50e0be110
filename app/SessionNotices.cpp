#include "app/SessionNotices.h"

#include <wtsapi32.h>

TSessionNotices::~TSessionNotices()
{
    if (window_)
        WTSUnRegisterSessionNotification(window_);
}

bool TSessionNotices::Register(HWND window)
{
    if (!window_ && window && WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION))
        window_ = window;
    return window_ != nullptr;
}
