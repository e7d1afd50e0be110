#include "net/Socket.h"

#include "net/AddressLookup.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <climits>

namespace {

int LastSocketError() { return WSAGetLastError(); }

class Winsock {
public:
    Winsock()
    {
        WSADATA data;
        const int error = WSAStartup(MAKEWORD(2, 2), &data);
        if (error != 0)
            throw EIdSocketError(error);
    }
    ~Winsock() { WSACleanup(); }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
};

// One select on one socket. Only a connect watches for an exception,
// which is how Windows reports a failed one: on a connected socket an
// exception means urgent data, which stays pending until it is read with
// MSG_OOB, so watching for it would end every later wait at once.
int SelectOne(SOCKET socket, SocketDirection direction, int timeoutMilliseconds)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval limit{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
    timeval* wait = timeoutMilliseconds < 0 ? nullptr : &limit;
    int count = 0;
    switch (direction) {
    case SocketDirection::Read:
        count = select(0, &ready, nullptr, nullptr, wait);
        break;
    case SocketDirection::Write:
        count = select(0, nullptr, &ready, nullptr, wait);
        break;
    case SocketDirection::Connect:
        count = select(0, nullptr, &ready, &failed, wait);
        break;
    }
    if (count == SOCKET_ERROR)
        throw EIdSocketError(LastSocketError());
    return count;
}

// A connect's end or room to send; a time-out or a stop is an error here.
void WaitOrRaise(SOCKET socket, SocketDirection direction, int timeoutMilliseconds, const StopRequested& stopRequested)
{
    switch (WaitForSocket(socket, direction, timeoutMilliseconds, stopRequested)) {
    case SocketWait::Ready:
        return;
    case SocketWait::TimedOut:
        throw EIdSocketError(WSAETIMEDOUT);
    case SocketWait::Stopped:
        throw EIdSocketError(WSAEINTR);
    }
}

// Sends every byte; each wait for room lasts at most waitMilliseconds
// (negative: no limit of its own) and ends at the deadline.
void SendWithin(SOCKET socket, std::string_view bytes, int waitMilliseconds, const Deadline& deadline,
                const StopRequested& stopRequested)
{
    while (!bytes.empty()) {
        const int sent = send(socket, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)), 0);
        if (sent != SOCKET_ERROR) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        const int error = LastSocketError();
        if (error != WSAEWOULDBLOCK)
            throw EIdSocketError(error);
        if (deadline.Passed())
            throw EIdSocketError(WSAETIMEDOUT);
        WaitOrRaise(socket, SocketDirection::Write, deadline.Limit(waitMilliseconds), stopRequested);
    }
}

UniqueSocket ConnectOne(const ADDRINFOW& address, int timeoutMilliseconds, const StopRequested& stopRequested)
{
    UniqueSocket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (!socket)
        throw EIdSocketError(LastSocketError());
    SetNonBlocking(socket.get());
    if (connect(socket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == SOCKET_ERROR) {
        const int error = LastSocketError();
        if (error != WSAEWOULDBLOCK)
            throw EIdSocketError(error);
        WaitOrRaise(socket.get(), SocketDirection::Connect, timeoutMilliseconds == 0 ? -1 : timeoutMilliseconds,
                    stopRequested);
        int result = 0;
        int length = sizeof result;
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) == SOCKET_ERROR)
            throw EIdSocketError(LastSocketError());
        if (result != 0)
            throw EIdSocketError(result);
    }
    return socket;
}

}  // namespace

EIdSocketError::EIdSocketError(int lastError)
    : Exception(L"Socket Error # " + std::to_wstring(lastError) + L"\r\n" +
                SysErrorMessage(static_cast<DWORD>(lastError))),
      lastError_(lastError)
{
}

EIdConnClosedGracefully::EIdConnClosedGracefully() : Exception(L"Connection Closed Gracefully.") {}

EIdReadTimeout::EIdReadTimeout() : Exception(L"Read timed out.") {}

void StartWinsock() { static const Winsock started; }

void SetNonBlocking(SOCKET socket)
{
    u_long on = 1;
    if (ioctlsocket(socket, FIONBIO, &on) == SOCKET_ERROR)
        throw EIdSocketError(LastSocketError());
}

SocketWait WaitForSocket(SOCKET socket, SocketDirection direction, int timeoutMilliseconds,
                         const StopRequested& stopRequested)
{
    if (!stopRequested)
        return SelectOne(socket, direction, timeoutMilliseconds) > 0 ? SocketWait::Ready : SocketWait::TimedOut;
    const Deadline deadline = Deadline::After(timeoutMilliseconds);
    for (;;) {
        if (stopRequested())
            return SocketWait::Stopped;
        // A slice of the stop check's length, or what is left if less.
        const int slice = deadline.None() ? kStopCheckMilliseconds : std::min(kStopCheckMilliseconds, deadline.Left());
        if (SelectOne(socket, direction, slice) > 0)
            return SocketWait::Ready;
        if (deadline.Passed())
            return SocketWait::TimedOut;
    }
}

UniqueSocket ConnectTcp(const std::wstring& host, unsigned short port, int family, int timeoutMilliseconds,
                        const StopRequested& stopRequested)
{
    StartWinsock();
    if (host.empty())
        throw EIdSocketError(WSAHOST_NOT_FOUND);
    ADDRINFOW hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The look-up counts against the connect's time-out too.
    const AddressInfo addresses = LookUpAddresses(host, std::to_wstring(port), hints, Deadline(timeoutMilliseconds));
    int lastError = WSAHOST_NOT_FOUND;
    for (const ADDRINFOW* address = addresses.get(); address; address = address->ai_next) {
        try {
            return ConnectOne(*address, timeoutMilliseconds, stopRequested);
        } catch (const EIdSocketError& failed) {
            lastError = failed.LastError();
            if (lastError == WSAEINTR)
                break;
        }
    }
    throw EIdSocketError(lastError);
}

size_t BytesAvailable(SOCKET socket)
{
    u_long count = 0;
    if (ioctlsocket(socket, FIONREAD, &count) == SOCKET_ERROR)
        throw EIdSocketError(LastSocketError());
    return count;
}

size_t ReceiveSome(SOCKET socket, char* buffer, size_t size, bool& wouldBlock)
{
    wouldBlock = false;
    const int received = recv(socket, buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    if (received == SOCKET_ERROR) {
        const int error = LastSocketError();
        if (error != WSAEWOULDBLOCK)
            throw EIdSocketError(error);
        wouldBlock = true;
        return 0;
    }
    return static_cast<size_t>(received);
}

void SendAll(SOCKET socket, std::string_view bytes, int timeoutMilliseconds, const StopRequested& stopRequested)
{
    SendWithin(socket, bytes, timeoutMilliseconds, Deadline(), stopRequested);
}

void SendAllBefore(SOCKET socket, std::string_view bytes, const Deadline& deadline,
                   const StopRequested& stopRequested)
{
    SendWithin(socket, bytes, -1, deadline, stopRequested);
}

UniqueSocket ConnectTcp(const std::wstring& host, unsigned short port, int family, int timeoutMilliseconds,
                        const Deadline& deadline)
{
    deadline.Check();
    try {
        return ConnectTcp(host, port, family, deadline.Limit(timeoutMilliseconds), deadline.Stop());
    } catch (const EIdSocketError&) {
        deadline.Check();
        throw;
    }
}

void SendAll(SOCKET socket, std::string_view bytes, int timeoutMilliseconds, const Deadline& deadline)
{
    deadline.Check();
    try {
        SendAll(socket, bytes, deadline.Limit(timeoutMilliseconds), deadline.Stop());
    } catch (const EIdSocketError&) {
        deadline.Check();
        throw;
    }
}

bool WaitToRead(SOCKET socket, int timeoutMilliseconds, const Deadline& deadline)
{
    deadline.Check();
    if (WaitForSocket(socket, SocketDirection::Read, deadline.Limit(timeoutMilliseconds)) == SocketWait::Ready)
        return true;
    deadline.Check();
    return false;
}

std::wstring AddressText(const sockaddr* address)
{
    wchar_t text[INET6_ADDRSTRLEN + 1] = {};
    const void* bytes = address->sa_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (!InetNtopW(address->sa_family, const_cast<void*>(bytes), text, INET6_ADDRSTRLEN))
        throw EIdSocketError(LastSocketError());
    return text;
}

std::wstring PeerAddress(SOCKET socket)
{
    sockaddr_storage address{};
    int length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR)
        throw EIdSocketError(LastSocketError());
    return AddressText(reinterpret_cast<const sockaddr*>(&address));
}

unsigned short LocalPort(SOCKET socket)
{
    sockaddr_storage address{};
    int length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR)
        throw EIdSocketError(LastSocketError());
    // The port sits at the same place in both address kinds.
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}
