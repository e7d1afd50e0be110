// What the watcher asks of a share is done on a helper thread, as the
// server may take the network's time-out to answer, so that no local
// folder waits with it: the opening of a share's folder, and the tests of
// the watched files on a share. The helper hands its result back through
// the watcher's completion port.
#pragma once

#include "rtl/FilePresence.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ShareJob {
    ShareJob() = default;
    ShareJob(const ShareJob&) = delete;
    ShareJob& operator=(const ShareJob&) = delete;
    virtual ~ShareJob() = default;

    // On the helper thread: the work, then what is left when its result
    // cannot be handed back.
    virtual void Run() = 0;
    virtual void Abandon() {}

    OVERLAPPED overlapped{};  // the packet's; tells the job apart
    // No packet could be posted: the helper let go of its result and left
    // the job to the watcher, which finds it so at its checks.
    std::atomic<bool> abandoned{false};
};

// A share's folder to open.
struct ShareOpening final : ShareJob {
    std::wstring key;  // the folder's folded text
    std::wstring text;
    bool testWhole = false;  // watched or tried before: tested whole once open
    // The result, the watcher's once the packet has come.
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;

    void Run() override;
    void Abandon() override;  // closes the handle
};

// Watched files on shares to test.
struct ShareTest final : ShareJob {
    std::vector<std::wstring> files;
    std::vector<FilePresence> presence;  // the result, one for each file
    unsigned handOver = 0;               // the watcher's: the paths it tests were handed over in

    void Run() override;
};

// Starts the helper: it runs the job, then posts a packet with `packetKey`
// and `&job.overlapped` to `port`, whose owner `keepAlive` holds for as
// long as it runs. False where no thread could be made (its error in
// GetLastError); the watcher then owns the job again.
bool StartShareJob(ShareJob& job, HANDLE port, ULONG_PTR packetKey, std::shared_ptr<void> keepAlive);

// The helper's last act: posts the packet (`post`), tried `tries` times a
// pause apart. True once one is posted, after which the job is the
// watcher's. Should every post fail, it abandons the job (a share's handle
// is closed), marks it so and returns false.
bool HandOverShareJob(ShareJob& job, const std::function<bool(OVERLAPPED*)>& post, int tries,
                      DWORD pauseMilliseconds);
