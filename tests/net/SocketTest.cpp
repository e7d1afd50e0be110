// The socket operations every client stands on, against listeners of the
// test's own on loopback: connect, refused and empty hosts, every wait
// ending by its time-out or a stop request, and writes that send it all;
// and the connection's writer against a peer that stops reading.
#include "net/IdIOHandler.h"
#include "net/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A listener on 127.0.0.1 at a port the system picks.
struct Listener {
    Listener()
    {
        StartWinsock();
        socket.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(socket.get(), SOMAXCONN), 0);
        port = LocalPort(socket.get());
    }
    UniqueSocket Accept() { return UniqueSocket(accept(socket.get(), nullptr, nullptr)); }

    UniqueSocket socket;
    unsigned short port = 0;
};

std::string ReceiveAll(SOCKET socket, size_t count)
{
    std::string received;
    while (received.size() < count) {
        if (WaitForSocket(socket, SocketDirection::Read, 5000) != SocketWait::Ready)
            break;
        char buffer[4096];
        bool wouldBlock = false;
        const size_t got = ReceiveSome(socket, buffer, sizeof buffer, wouldBlock);
        if (got == 0 && !wouldBlock)
            break;
        received.append(buffer, got);
    }
    return received;
}

}  // namespace

TEST(Socket, ConnectsSendsEverythingAndReadsWhatArrived)
{
    Listener listener;
    UniqueSocket client = ConnectTcp(L"127.0.0.1", listener.port, AF_INET, 0);
    ASSERT_TRUE(client);
    UniqueSocket server = listener.Accept();
    ASSERT_TRUE(server);
    EXPECT_EQ(PeerAddress(server.get()), L"127.0.0.1");
    EXPECT_EQ(PeerAddress(client.get()), L"127.0.0.1");

    // More than the system buffers at once, so that the send has to wait for
    // room while the other side reads.
    const std::string big(4 << 20, 'x');
    std::thread sender([&] { SendAll(client.get(), big, 5000); });
    const std::string received = ReceiveAll(server.get(), big.size());
    sender.join();
    EXPECT_EQ(received.size(), big.size());
    EXPECT_EQ(BytesAvailable(server.get()), 0u);

    client.reset();
    ASSERT_EQ(WaitForSocket(server.get(), SocketDirection::Read, 5000), SocketWait::Ready) << "the close is readable";
    char byte;
    bool wouldBlock = true;
    EXPECT_EQ(ReceiveSome(server.get(), &byte, 1, wouldBlock), 0u);
    EXPECT_FALSE(wouldBlock) << "0 bytes and no wait: the peer closed";
}

TEST(Socket, ConnectFailuresRaiseTheSocketError)
{
    unsigned short closedPort;
    {
        Listener gone;
        closedPort = gone.port;
    }
    struct Case {
        const char* name;
        std::wstring host;
        unsigned short port;
        int error;
    } cases[] = {
        {"refused", L"127.0.0.1", closedPort, WSAECONNREFUSED},
        {"empty host", L"", closedPort, WSAHOST_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ConnectTcp(c.host, c.port, AF_INET, 0);
            ADD_FAILURE() << "connected";
        } catch (const EIdSocketError& error) {
            EXPECT_EQ(error.LastError(), c.error);
            EXPECT_NE(error.Message().find(L"Socket Error # " + std::to_wstring(c.error)), std::wstring::npos);
        }
    }
}

TEST(Socket, WaitsEndByTheirTimeOutOrByAStopRequest)
{
    Listener listener;
    UniqueSocket client = ConnectTcp(L"127.0.0.1", listener.port, AF_INET, 0);
    UniqueSocket server = listener.Accept();

    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSocket(client.get(), SocketDirection::Read, 200), SocketWait::TimedOut);
    ULONGLONG spent = GetTickCount64() - start;
    EXPECT_GE(spent, 150u);
    EXPECT_LT(spent, 2000u);

    EXPECT_EQ(WaitForSocket(client.get(), SocketDirection::Read, 0), SocketWait::TimedOut) << "0 only looks";

    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        Sleep(200);
        stop = true;
    });
    start = GetTickCount64();
    EXPECT_EQ(WaitForSocket(client.get(), SocketDirection::Read, -1, [&] { return stop.load(); }), SocketWait::Stopped);
    spent = GetTickCount64() - start;
    stopper.join();
    EXPECT_LT(spent, 200u + 10u * kStopCheckMilliseconds);

    SendAll(server.get(), "x", 1000);
    EXPECT_EQ(WaitForSocket(client.get(), SocketDirection::Read, -1, [] { return false; }), SocketWait::Ready);
}

TEST(Socket, AnUrgentByteEndsNoWaitForTheStream)
{
    Listener listener;
    UniqueSocket client = ConnectTcp(L"127.0.0.1", listener.port, AF_INET, 0);
    UniqueSocket server = listener.Accept();
    const char urgent = '!';
    ASSERT_EQ(send(client.get(), &urgent, 1, MSG_OOB), 1) << WSAGetLastError();
    Sleep(100);  // it has arrived

    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSocket(server.get(), SocketDirection::Read, 300), SocketWait::TimedOut)
        << "nothing in the stream to read";
    EXPECT_GE(GetTickCount64() - start, 250u);

    SendAll(client.get(), "x", 1000);
    EXPECT_EQ(ReceiveAll(server.get(), 1), "x") << "the stream goes on past it";
}

namespace {

ULONGLONG ProcessCpuMilliseconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10000;
}

}  // namespace

TEST(Socket, AWriterWaitingForRoomIgnoresAnUrgentByteAndADeadlineEndsTheWaitForIt)
{
    Listener listener;
    UniqueSocket client = ConnectTcp(L"127.0.0.1", listener.port, AF_INET, 0);
    UniqueSocket server = listener.Accept();
    // Small buffers fill at once.
    const int small = 4096;
    setsockopt(server.get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
    setsockopt(client.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
    SetNonBlocking(server.get());  // as the server makes every accepted socket
    TIdIOHandler io;
    io.Open(std::move(server));

    // A peer that reads nothing: the writer waits for room, holding the write.
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        try {
            io.WriteLn(std::wstring(1 << 20, L'x'));
        } catch (const std::exception&) {
        }
        writing = false;
    });
    Sleep(300);
    ASSERT_TRUE(writing);
    const char urgent = '!';
    ASSERT_EQ(send(client.get(), &urgent, 1, MSG_OOB), 1) << WSAGetLastError();
    const ULONGLONG cpuBefore = ProcessCpuMilliseconds();
    Sleep(1000);
    EXPECT_LT(ProcessCpuMilliseconds() - cpuBefore, 300u) << "milliseconds of CPU in one second of waiting";

    // A write with a deadline waits for that writer only until it passes.
    const ULONGLONG start = GetTickCount64();
    try {
        io.WriteLn(L"notice", TIdTextEncoding::Default, Deadline::After(300));
        ADD_FAILURE() << "written past a writer that holds the connection";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.LastError(), WSAETIMEDOUT);
    }
    const ULONGLONG spent = GetTickCount64() - start;
    EXPECT_GE(spent, 250u);
    EXPECT_LT(spent, 1000u);

    client.reset();  // the writer's send fails, which ends it
    writer.join();
}
