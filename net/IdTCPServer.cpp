#include "net/IdTCPServer.h"

#include <algorithm>

namespace {

// Errors that say the system has no IPv6 to listen on, as opposed to a
// port that is taken or not allowed.
bool MeansNoIPv6(int error)
{
    return error == WSAEAFNOSUPPORT || error == WSAEPFNOSUPPORT || error == WSAEPROTONOSUPPORT ||
           error == WSAEADDRNOTAVAIL;
}

UniqueSocket Listen(int family, unsigned short port)
{
    UniqueSocket socket(::socket(family, SOCK_STREAM, IPPROTO_TCP));
    if (!socket)
        throw EIdSocketError(WSAGetLastError());
    sockaddr_storage address{};
    int length = 0;
    if (family == AF_INET6) {
        // The IPv4 addresses have their own socket.
        DWORD only = 1;
        setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
        auto& any = reinterpret_cast<sockaddr_in6&>(address);
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        length = sizeof any;
    } else {
        auto& any = reinterpret_cast<sockaddr_in&>(address);
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        length = sizeof any;
    }
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == SOCKET_ERROR ||
        listen(socket.get(), SOMAXCONN) == SOCKET_ERROR)
        throw EIdSocketError(WSAGetLastError());
    SetNonBlocking(socket.get());
    return socket;
}

}  // namespace

// --- the list of connections --------------------------------------------------

const std::vector<TIdContext*>& TIdContextList::LockList()
{
    lock_.lock();
    return contexts_;
}

void TIdContextList::UnlockList() { lock_.unlock(); }

void TIdContextList::Add(TIdContext* context)
{
    std::lock_guard<std::mutex> hold(lock_);
    contexts_.push_back(context);
}

void TIdContextList::Remove(TIdContext* context)
{
    std::lock_guard<std::mutex> hold(lock_);
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), context), contexts_.end());
}

// --- the threads ---------------------------------------------------------------

// Waits for connections on one listening socket and gives each a thread.
// Nothing ends it but the stop: an error, out of memory included, costs at
// most the connection at hand.
class TIdTCPServer::ListenerThread final : public TThread {
public:
    ListenerThread(TIdTCPServer& server, UniqueSocket socket) : server_(server), socket_(std::move(socket)) {}
    ~ListenerThread() override { StopAndWait(); }  // before its socket closes

protected:
    void Execute() override
    {
        const StopRequested stop = [this] { return Terminated(); };
        while (!Terminated()) {
            try {
                if (WaitForSocket(socket_.get(), SocketDirection::Read, -1, stop) == SocketWait::Ready)
                    AcceptOne();
            } catch (...) {
                // No memory or thread for it: the connection closes, and a
                // pause lets what is short come back.
                BackOff();
            }
        }
    }

private:
    void AcceptOne()
    {
        sockaddr_storage peer{};
        int length = sizeof peer;
        UniqueSocket accepted(accept(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &length));
        if (!accepted) {
            // The peer gave up before we took it: wait for the next. Other
            // errors (no sockets or buffers left) last, and the socket stays
            // readable meanwhile: without the pause the loop would spin.
            const int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK && error != WSAECONNRESET)
                BackOff();
            return;
        }
        SetNonBlocking(accepted.get());
        server_.Accepted(std::move(accepted), AddressText(reinterpret_cast<const sockaddr*>(&peer)));
    }

    void BackOff()
    {
        for (int waited = 0; waited < kAcceptBackOffMilliseconds && !Terminated(); waited += kStopCheckMilliseconds)
            Sleep(kStopCheckMilliseconds);
    }

    static constexpr int kAcceptBackOffMilliseconds = 200;

    TIdTCPServer& server_;
    UniqueSocket socket_;
};

// Runs one connection's handlers and frees itself at the end. Its waits end
// when the server stops, which terminates it.
class TIdTCPServer::ConnectionThread final : public TThread {
public:
    ConnectionThread(TIdTCPServer& server, UniqueSocket socket, std::wstring peerIP)
        : server_(server), socket_(std::move(socket)), context_(std::move(peerIP), [this] { return Terminated(); })
    {
    }
    ~ConnectionThread() override { StopAndWait(); }

protected:
    void Execute() override
    {
        TIdTCPConnection& connection = context_.Connection();
        connection.IOHandler().Open(std::move(socket_));
        server_.contexts_.Add(&context_);
        try {
            if (server_.OnConnect)
                server_.OnConnect(context_);
            while (!Terminated() && connection.Connected()) {
                const unsigned long long before = connection.IOHandler().BytesRead();
                if (server_.OnExecute)
                    server_.OnExecute(context_);
                // A handler that read nothing would be called again at once:
                // let it wait for bytes, or the stop, first.
                if (connection.IOHandler().BytesRead() == before)
                    connection.IOHandler().CheckForDataOnSource(kStopCheckMilliseconds);
            }
        } catch (const std::exception&) {
            // A closed or broken connection, or a handler's error: it ends here.
        }
        server_.contexts_.Remove(&context_);
        connection.IOHandler().Close();
        if (server_.OnDisconnect) {
            try {
                server_.OnDisconnect(context_);
            } catch (const std::exception&) {
            }
        }
    }

private:
    TIdTCPServer& server_;
    UniqueSocket socket_;
    TIdContext context_;
};

// --- the server ------------------------------------------------------------------

TIdTCPServer::TIdTCPServer() { StartWinsock(); }

TIdTCPServer::~TIdTCPServer() { SetActive(false); }

void TIdTCPServer::Accepted(UniqueSocket socket, std::wstring peerIP)
{
    std::lock_guard<std::mutex> hold(acceptLock_);
    if (connections_.Count() >= static_cast<size_t>(std::max(maxConnections_.load(), 0)))
        return;  // refused: the socket closes here
    auto* thread = new ConnectionThread(*this, std::move(socket), std::move(peerIP));
    thread->SetFreeOnTerminate(true);
    thread->SetGroup(&connections_);
    thread->Start();
}

void TIdTCPServer::SetActive(bool active)
{
    if (active == active_)
        return;
    if (!active) {
        active_ = false;
        listeners_.clear();  // each stops and is waited for; its socket closes
        connections_.TerminateAndWait();
        return;
    }
    if (defaultPort_ < 0 || defaultPort_ > 65535)
        throw EIdSocketError(WSAEINVAL);
    const auto port = static_cast<unsigned short>(defaultPort_);
    std::vector<UniqueSocket> sockets;
    sockets.push_back(Listen(AF_INET, port));
    try {
        sockets.push_back(Listen(AF_INET6, port));
    } catch (const EIdSocketError& error) {
        if (!MeansNoIPv6(error.LastError()))
            throw;
    }
    for (UniqueSocket& socket : sockets)
        listeners_.push_back(std::make_unique<ListenerThread>(*this, std::move(socket)));
    active_ = true;
    for (auto& listener : listeners_)
        listener->Start();
}
