// The one way the program starts a thread of its own: TThread, the bounded
// thread and the alarm's and the watcher's threads all start through it.
#pragma once

#include "rtl/Handle.h"

// A thread's function, as the C runtime's thread start takes it.
using ThreadFunction = unsigned(__stdcall*)(void* parameter);

enum class ThreadStart { Running, Suspended };

// Starts `function(parameter)` on a new thread and returns the thread's
// handle; a null handle when no thread could be made, with GetLastError()
// saying why (the caller still owns `parameter` then). Never throws.
UniqueKernelHandle StartThread(ThreadFunction function, void* parameter,
                               ThreadStart start = ThreadStart::Running) noexcept;
