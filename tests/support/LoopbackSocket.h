// A socket of the test's own on 127.0.0.1 at a port the system picks: a
// TCP listener (the system completes connects to it until it accepts) or
// a UDP socket. Left alone, it is a peer that never answers.
#pragma once

#include "net/Socket.h"

#include <gtest/gtest.h>

class LoopbackSocket {
public:
    explicit LoopbackSocket(int type)
    {
        StartWinsock();
        socket_.reset(::socket(AF_INET, type, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (type == SOCK_STREAM && listen(socket_.get(), SOMAXCONN) != 0))
            ADD_FAILURE() << "loopback socket: error " << WSAGetLastError();
        port_ = LocalPort(socket_.get());
    }

    unsigned short Port() const { return port_; }

    // The next connection, or none within the time.
    UniqueSocket Accept(int timeoutMilliseconds)
    {
        if (WaitForSocket(socket_.get(), SocketDirection::Read, timeoutMilliseconds) != SocketWait::Ready)
            return UniqueSocket();
        return UniqueSocket(accept(socket_.get(), nullptr, nullptr));
    }

private:
    UniqueSocket socket_;
    unsigned short port_ = 0;
};
