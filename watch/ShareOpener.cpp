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
    // Once posted, `opening` is the watcher's.
    for (int tries = 0; tries < kPostTries; ++tries) {
        if (PostQueuedCompletionStatus(helper->port, 0, helper->packetKey, &opening.overlapped))
            return 0;
        Sleep(kPostPauseMilliseconds);
    }
    return 0;
}

}  // namespace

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
