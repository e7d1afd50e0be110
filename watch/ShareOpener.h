// A share's folder is opened on a helper thread, as its opening may wait
// for the server, so that no local folder waits with it. The helper hands
// the handle back through the watcher's completion port.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

struct ShareOpening {
    std::wstring key;  // the folder's folded text
    std::wstring text;
    bool testWhole = false;  // watched or tried before: tested whole once open
    // The helper's result, the watcher's once the packet has come.
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    OVERLAPPED overlapped{};  // the packet's; tells the opening apart
    // No packet could be posted: the helper closed the handle and left
    // `opening` to the watcher, which finds it so at its checks.
    std::atomic<bool> abandoned{false};
};

// Starts the helper: it opens `opening.text`, then posts a packet with
// `packetKey` and `&opening.overlapped` to `port`, whose owner `keepAlive`
// holds for as long as it runs. False where no thread could be made (its
// error in GetLastError); the watcher then owns `opening` again.
bool StartShareOpening(ShareOpening& opening, HANDLE port, ULONG_PTR packetKey, std::shared_ptr<void> keepAlive);

// The helper's last act: posts the packet (`post`), tried `tries` times a
// pause apart. True once one is posted, after which `opening` is the
// watcher's. Should every post fail, it closes the handle, marks the
// opening abandoned and returns false.
bool HandOverShareOpening(ShareOpening& opening, const std::function<bool(OVERLAPPED*)>& post, int tries,
                          DWORD pauseMilliseconds);
