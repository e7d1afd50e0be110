// Running the window's messages in tests, timers included.
#pragma once

#include <windows.h>

// For a while; each wait for a message lasts at most `slice` ms.
inline void PumpMessages(DWORD milliseconds, DWORD slice = 10)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_ALLINPUT);
    } while (GetTickCount64() < end);
}
