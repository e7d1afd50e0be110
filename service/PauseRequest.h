// The window program's side of a pause: while it holds the guard service's
// pause pipe open, the service is paused. The handle is the window
// program's alone (not inherited), so the pause ends with this object or
// with the process, however the process ends.
//
// A held pause is watched: a read that stays pending on the connection
// ends only when the pipe breaks (the service stopped, crashed or was
// restarted). The pause is then asked for again, of a service that serves
// the name anew within kRenewLimit; where none does, the pause is lost and
// the owner is told, so that it never shows a pause nobody holds.
#pragma once

#include "rtl/Handle.h"
#include "service/PauseRequests.h"

#include <functional>
#include <memory>
#include <string>

// This program's file, as the system names a process's image.
std::wstring OwnImage();

// A change of the session's state (the WTS_* code of WM_WTSSESSION_CHANGE)
// that ends a pause taken in it: the session disconnected, by a switch to
// another user or a remote session left without logging off. A locked
// session keeps its pause.
bool SessionChangeEndsPause(WPARAM change);

class TPauseRequest {
public:
    // Run on the pause's own thread once a held pause broke and no new one
    // could be had. It must neither throw nor wait (post, as a form does).
    using PauseLost = std::function<void()>;

    // `pipeName` is the service's pipe; `serverImage` the file the process
    // serving it must run: the service is this program's own file.
    explicit TPauseRequest(std::wstring pipeName = kPausePipeName, std::wstring serverImage = OwnImage(),
                           PauseLost onLost = {});
    ~TPauseRequest();  // the pause ends with the handle
    TPauseRequest(const TPauseRequest&) = delete;
    TPauseRequest& operator=(const TPauseRequest&) = delete;

    // Asks the service for a pause and waits for it to take effect, at most
    // about kRequestLimit milliseconds: the window's thread calls it. True
    // once the service has paused (or the pause is held already); false
    // when there is no service, it is busy with other clients beyond the
    // limit, the serving process does not run the service's file, or it did
    // not answer in time.
    bool Request();
    // Ends the pause, if held, and its watch: within kRenewLimit at most.
    void Release();
    // A pause is in force now: false from the pipe's break on, until a new
    // one is had.
    bool Held() const;
    // The pause broke and none could be had again, and neither Release nor
    // Request came since.
    bool Lost() const;
    // The last Request met no pipe of that name at all: no service runs.
    bool NoService() const { return noService_; }

    static constexpr DWORD kRequestLimit = 1000;
    // From the break to a new pause, or to the word that it is lost.
    static constexpr DWORD kRenewLimit = 700;

private:
    class Watch;
    std::wstring pipeName_;
    std::wstring serverImage_;
    PauseLost onLost_;
    bool noService_ = false;
    std::unique_ptr<Watch> watch_;  // owns the connection while a pause is held
};
