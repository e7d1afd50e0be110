// TIdTCPConnection: one TCP connection as its users see it, with its
// reader and writer. The client is one; so is each connection a server
// hands to its handlers.
#pragma once

#include "net/IdIOHandler.h"

#include <utility>

class TIdTCPConnection {
public:
    explicit TIdTCPConnection(StopRequested stopRequested = {}) : ioHandler_(std::move(stopRequested)) {}
    virtual ~TIdTCPConnection() = default;
    TIdTCPConnection(const TIdTCPConnection&) = delete;
    TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

    TIdIOHandler& IOHandler() { return ioHandler_; }
    bool Connected() { return ioHandler_.Connected(); }

private:
    TIdIOHandler ioHandler_;
};
