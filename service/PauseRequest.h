// The window program's side of a pause: while it holds the guard service's
// pause pipe open, the service is paused. The handle is the window
// program's alone (not inherited), so the pause ends with this object or
// with the process, however the process ends.
#pragma once

#include "rtl/Handle.h"
#include "service/PauseRequests.h"

#include <string>

// This program's file, as the system names a process's image.
std::wstring OwnImage();

class TPauseRequest {
public:
    // `pipeName` is the service's pipe; `serverImage` the file the process
    // serving it must run: the service is this program's own file.
    explicit TPauseRequest(std::wstring pipeName = kPausePipeName, std::wstring serverImage = OwnImage());
    ~TPauseRequest() = default;  // the pause ends with the handle
    TPauseRequest(const TPauseRequest&) = delete;
    TPauseRequest& operator=(const TPauseRequest&) = delete;

    // Asks the service for a pause and waits for it to take effect, at most
    // about kRequestLimit milliseconds: the window's thread calls it. True
    // once the service has paused (or the pause is held already); false
    // when there is no service, it is busy with other clients beyond the
    // limit, the serving process does not run the service's file, or it did
    // not answer in time.
    bool Request();
    // Ends the pause, if held.
    void Release();
    bool Held() const { return static_cast<bool>(pipe_); }

    static constexpr DWORD kRequestLimit = 1000;

private:
    std::wstring pipeName_;
    std::wstring serverImage_;
    UniqueFileHandle pipe_;
};
