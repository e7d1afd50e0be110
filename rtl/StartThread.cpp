#include "rtl/StartThread.h"

#include <process.h>

UniqueKernelHandle StartThread(ThreadFunction function, void* parameter, ThreadStart start) noexcept
{
    // _beginthreadex, not CreateThread. With mingw-w64 the C runtime is
    // msvcrt.dll even in a -static build (only libstdc++, libgcc and
    // winpthreads are linked in), and it frees a thread's runtime data at
    // DLL_THREAD_DETACH however the thread was made; with MSVC the runtime
    // is linked in (/MT), and its documentation asks for _beginthreadex
    // for every thread that calls the runtime, as all of ours do.
    // _beginthreadex also takes the thread's runtime data before the
    // thread exists, so that memory short fails the start here, where the
    // caller has a way round it, and not the thread's first runtime call.
    SetLastError(ERROR_SUCCESS);
    const uintptr_t thread = _beginthreadex(nullptr, 0, function, parameter,
                                            start == ThreadStart::Suspended ? CREATE_SUSPENDED : 0, nullptr);
    if (thread == 0 && GetLastError() == ERROR_SUCCESS)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // the runtime's own data could not be had
    return UniqueKernelHandle(reinterpret_cast<HANDLE>(thread));
}
