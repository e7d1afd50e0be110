// Sockets for every network component: the handle owner, the Winsock
// start, the socket errors, and the socket operations, each of whose waits
// is bounded by a time-out or ended by a stop request, so that no stop and
// no exit ever hangs on a peer.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "rtl/Deadline.h"
#include "rtl/Exception.h"
#include "rtl/Handle.h"

#include <string>
#include <string_view>

struct SocketTraits {
    using pointer = SOCKET;
    static pointer Invalid() noexcept { return INVALID_SOCKET; }
    static void Close(pointer s) noexcept { ::closesocket(s); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

// A failed socket call; the message names the Winsock error.
class EIdSocketError : public Exception {
public:
    explicit EIdSocketError(int lastError);
    int LastError() const noexcept { return lastError_; }

private:
    int lastError_;
};

// The peer closed the connection while a read waited for more.
class EIdConnClosedGracefully : public Exception {
public:
    EIdConnClosedGracefully();
};

// A read or write found no progress within its time-out.
class EIdReadTimeout : public Exception {
public:
    EIdReadTimeout();
};

// Winsock is started by one object the first time this runs, and stays
// started until the process ends. Every component calls it when made.
void StartWinsock();

// How often a wait looks at its stop request.
constexpr int kStopCheckMilliseconds = 50;

enum class SocketWait { Ready, TimedOut, Stopped };
enum class SocketDirection { Read, Write, Connect };

// Waits until the socket can be read (bytes or the peer's close), written
// (room to send), or its connect has ended, whether it connected or
// failed. Urgent (out-of-band) data ends no wait: it is not part of the
// stream. A negative time-out waits without a limit of its own, still
// ended by the stop request.
SocketWait WaitForSocket(SOCKET socket, SocketDirection direction, int timeoutMilliseconds,
                         const StopRequested& stopRequested = {});

// Resolves the host (a name or a literal address) and connects to the
// first of its addresses that answers. family is AF_INET or AF_UNSPEC. The
// look-up ends within the time-out too (net/AddressLookup.h); a time-out of
// 0 leaves the limit to the system. The socket is non-blocking:
// use the operations below on it. Raises EIdSocketError.
UniqueSocket ConnectTcp(const std::wstring& host, unsigned short port, int family, int timeoutMilliseconds,
                        const StopRequested& stopRequested = {});

// The number of bytes that have arrived and wait to be read.
size_t BytesAvailable(SOCKET socket);

// Reads what has arrived, at most size bytes, without waiting. Returns 0
// when the peer has closed the connection, and also when nothing has
// arrived yet (wouldBlock then tells which). Raises EIdSocketError.
size_t ReceiveSome(SOCKET socket, char* buffer, size_t size, bool& wouldBlock);

// Sends every byte, waiting at most the time-out for room each time the
// system's buffer is full; a time-out raises EIdSocketError (WSAETIMEDOUT).
void SendAll(SOCKET socket, std::string_view bytes, int timeoutMilliseconds,
             const StopRequested& stopRequested = {});
// The same with one deadline for the whole send; its passing raises
// EIdSocketError (WSAETIMEDOUT).
void SendAllBefore(SOCKET socket, std::string_view bytes, const Deadline& deadline,
                   const StopRequested& stopRequested = {});

// The operations above under an operation's overall deadline: each raises
// EIdDeadlinePassed once the deadline is what ended it, and otherwise the
// error it raises on its own.
UniqueSocket ConnectTcp(const std::wstring& host, unsigned short port, int family, int timeoutMilliseconds,
                        const Deadline& deadline);
void SendAll(SOCKET socket, std::string_view bytes, int timeoutMilliseconds, const Deadline& deadline);
// Whether the socket became readable within the time-out.
bool WaitToRead(SOCKET socket, int timeoutMilliseconds, const Deadline& deadline);

// Sets the socket's non-blocking mode, as the operations here expect it.
void SetNonBlocking(SOCKET socket);

// Addresses as text: dotted for IPv4, the usual form for IPv6.
std::wstring AddressText(const sockaddr* address);
std::wstring PeerAddress(SOCKET socket);
unsigned short LocalPort(SOCKET socket);
