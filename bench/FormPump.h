// The window's messages for the benchmarks that run the main window.
#pragma once

#include "app/Unit1.h"
#include "bench/Clock.h"

// Runs the window's messages for `seconds`.
inline void Pump(double seconds)
{
    const double end = Now() + seconds;
    while (Now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

// Waits, at most 5 s, until the change watcher has acted on its paths.
inline void Settle(TForm1& form)
{
    const double end = Now() + 5;
    while (!form.ChangeWatcher1->Settled() && Now() < end)
        Sleep(5);
}
