// A socket of the test's own on loopback at a port the system picks: a
// TCP listener (the system completes connects to it until it accepts) or
// a UDP socket. Left alone, it is a peer that never answers.
#pragma once

#include "net/Socket.h"

#include <gtest/gtest.h>

class LoopbackSocket {
public:
    // On 127.0.0.1, or another loopback address, at a port of the system's
    // choosing unless one is given.
    explicit LoopbackSocket(int type, const char* host = "127.0.0.1", unsigned short port = 0)
    {
        StartWinsock();
        socket_.reset(::socket(AF_INET, type, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, host, &address.sin_addr);
        if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (type == SOCK_STREAM && listen(socket_.get(), SOMAXCONN) != 0))
            ADD_FAILURE() << "loopback socket: error " << WSAGetLastError();
        port_ = LocalPort(socket_.get());
    }

    unsigned short Port() const { return port_; }
    SOCKET Get() const { return socket_.get(); }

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
