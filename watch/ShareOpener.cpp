#include "watch/ShareOpener.h"

#include "rtl/Handle.h"
#include "watch/FolderProbe.h"

#include <process.h>

namespace {

// A post the system refuses (short of memory) is tried again for a while.
constexpr int kPostTries = 10;
constexpr DWORD kPostPauseMilliseconds = 300;

struct Helper {
    ShareOpening* opening;
    HANDLE port;
    ULONG_PTR packetKey;
    std::shared_ptr<void> keepAlive;
};

unsigned __stdcall OpenOnHelper(void* parameter)
{
    const std::unique_ptr<Helper> helper(static_cast<Helper*>(parameter));
    ShareOpening& opening = *helper->opening;
    UniqueFileHandle handle = OpenFolderHandle(opening.text);
    opening.error = handle ? ERROR_SUCCESS : GetLastError();
    opening.handle = handle.release();
    HandOverShareOpening(
        opening,
        [&](OVERLAPPED* overlapped) {
            return PostQueuedCompletionStatus(helper->port, 0, helper->packetKey, overlapped) != FALSE;
        },
        kPostTries, kPostPauseMilliseconds);
    return 0;
}

}  // namespace

bool HandOverShareOpening(ShareOpening& opening, const std::function<bool(OVERLAPPED*)>& post, int tries,
                          DWORD pauseMilliseconds)
{
    for (int tried = 0; tried < tries; ++tried) {
        if (tried > 0)
            Sleep(pauseMilliseconds);
        if (post(&opening.overlapped))
            return true;
    }
    UniqueFileHandle(opening.handle).reset();
    opening.handle = INVALID_HANDLE_VALUE;
    opening.abandoned.store(true);  // the last touch: `opening` is the watcher's now
    return false;
}

bool StartShareOpening(ShareOpening& opening, HANDLE port, ULONG_PTR packetKey, std::shared_ptr<void> keepAlive)
{
    auto helper = std::make_unique<Helper>(Helper{&opening, port, packetKey, std::move(keepAlive)});
    const uintptr_t thread = _beginthreadex(nullptr, 0, OpenOnHelper, helper.get(), 0, nullptr);
    if (thread == 0)
        return false;
    helper.release();  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}
