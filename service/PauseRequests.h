// The guard service's side of a pause: a named pipe on which each window
// program that stops its monitoring holds a connection open. The service is
// paused while any connection is held, and continues by itself once the
// last one is gone, however its client ended (closed, crashed or killed:
// the system closes a dead process's handles, and the pipe breaks).
#pragma once

#include "rtl/Thread.h"

#include <functional>
#include <memory>
#include <string>

// The pipe the service serves and the window program opens.
extern const wchar_t* const kPausePipeName;

// Who may open the pipe: SYSTEM and the Administrators, nobody else, and
// nothing inherited (protected).
extern const wchar_t* const kPausePipeSecurity;

// The byte the service writes to each client once its pause is in force.
constexpr char kPauseAcknowledgement = 'P';

class TPauseRequests {
public:
    // Run on the server's own thread: `true` when the first client has
    // connected, `false` when the last one is gone. It must not throw.
    using PausedChanged = std::function<void(bool paused)>;

    // Creates the pipe's first instance and starts serving it. Where the
    // name is already taken (another process made it first), or the pipe
    // cannot be made, nothing is served and Error() tells why.
    TPauseRequests(PausedChanged onPausedChanged, std::wstring pipeName = kPausePipeName,
                   size_t maxClients = 16);
    // Stops the thread; the clients' connections break, and the callback
    // is not run for that.
    ~TPauseRequests();
    TPauseRequests(const TPauseRequests&) = delete;
    TPauseRequests& operator=(const TPauseRequests&) = delete;

    // 0 while serving; else the error that kept the pipe from being made.
    DWORD Error() const { return error_; }

private:
    class Server;
    DWORD error_ = 0;
    std::unique_ptr<Server> server_;
};
