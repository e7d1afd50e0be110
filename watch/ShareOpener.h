// A share's folder is opened on a helper thread, as its opening may wait
// for the server, so that no local folder waits with it. The helper hands
// the handle back through the watcher's completion port.
#pragma once

#include <windows.h>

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
};

// Starts the helper: it opens `opening.text`, then posts a packet with
// `packetKey` and `&opening.overlapped` to `port`, whose owner `keepAlive`
// holds for as long as it runs. False where no thread could be made (its
// error in GetLastError); the watcher then owns `opening` again.
bool StartShareOpening(ShareOpening& opening, HANDLE port, ULONG_PTR packetKey, std::shared_ptr<void> keepAlive);
