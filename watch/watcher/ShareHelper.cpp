#include "watch/watcher/ShareHelper.h"

#include "rtl/Handle.h"
#include "rtl/StartThread.h"
#include "rtl/SysUtils.h"
#include "watch/watcher/FolderProbe.h"

namespace {

// A post the system refuses (short of memory) is tried again for a while.
constexpr int kPostTries = 10;
constexpr DWORD kPostPauseMilliseconds = 300;

struct Helper {
    ShareJob* job;
    HANDLE port;
    ULONG_PTR packetKey;
    std::shared_ptr<void> keepAlive;
};

unsigned __stdcall RunOnHelper(void* parameter)
{
    const std::unique_ptr<Helper> helper(static_cast<Helper*>(parameter));
    helper->job->Run();
    HandOverShareJob(
        *helper->job,
        [&](OVERLAPPED* overlapped) {
            return PostQueuedCompletionStatus(helper->port, 0, helper->packetKey, overlapped) != FALSE;
        },
        kPostTries, kPostPauseMilliseconds);
    return 0;
}

}  // namespace

void ShareOpening::Run()
{
    UniqueFileHandle opened = OpenFolderHandle(text);
    error = opened ? ERROR_SUCCESS : GetLastError();
    handle = opened.release();
}

void ShareOpening::Abandon()
{
    UniqueFileHandle(handle).reset();
    handle = INVALID_HANDLE_VALUE;
}

void ShareTest::Run()
{
    presence.clear();
    for (const std::wstring& file : files)
        presence.push_back(TestFilePresence(file));
}

bool StartShareJob(ShareJob& job, HANDLE port, ULONG_PTR packetKey, std::shared_ptr<void> keepAlive)
{
    auto helper = std::make_unique<Helper>(Helper{&job, port, packetKey, std::move(keepAlive)});
    if (!StartThread(RunOnHelper, helper.get()))
        return false;
    helper.release();  // the thread owns it now
    return true;
}

bool HandOverShareJob(ShareJob& job, const std::function<bool(OVERLAPPED*)>& post, int tries,
                      DWORD pauseMilliseconds)
{
    for (int tried = 0; tried < tries; ++tried) {
        if (tried > 0)
            Sleep(pauseMilliseconds);
        if (post(&job.overlapped))
            return true;
    }
    job.Abandon();
    job.abandoned.store(true);  // the last touch: the job is the watcher's now
    return false;
}
