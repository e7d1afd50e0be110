// The monitoring cycle's interval, the one figure every guard keeps to:
// the window program's cycle timer, the change watcher's looks at its
// folders, and the guard service's check each come 3000 ms after the one
// before ended.
#pragma once

#include <windows.h>

constexpr DWORD kCheckIntervalMilliseconds = 3000;
