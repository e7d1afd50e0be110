#include "net/IdIOHandler.h"

#include <algorithm>
#include <utility>

namespace {

// The most that one take-in adds to the input buffer; what lies beyond
// waits in the system until the buffer is read, so a peer cannot fill
// memory faster than the program reads.
constexpr size_t kTakeInBytes = 64 * 1024;

// A write that finds no room for this long fails: a peer that reads
// nothing cannot hold the writing thread for longer.
constexpr int kWriteTimeoutMilliseconds = 10000;

}  // namespace

EIdReadLnMaxLineLengthExceeded::EIdReadLnMaxLineLengthExceeded() : Exception(L"Max line length exceeded.") {}

EIdNotConnected::EIdNotConnected() : Exception(L"Not Connected") {}

size_t TIdInputBuffer::Size() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_.Size();
}

size_t TIdInputBuffer::Utf8WholeSize() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_.Utf8WholeSize();
}

TIdIOHandler::TIdIOHandler(StopRequested stopRequested) : stopRequested_(std::move(stopRequested)) {}

TIdIOHandler::~TIdIOHandler() { Close(); }

void TIdIOHandler::Open(UniqueSocket socket)
{
    UniqueSocket old;
    std::scoped_lock hold(lock_, writeLock_);
    old = std::exchange(socket_, std::move(socket));
    ++generation_;
    peerClosed_ = false;
    inputBuffer_.bytes_ = TIdBuffer();
}

void TIdIOHandler::Close()
{
    UniqueSocket closing;
    std::scoped_lock hold(lock_, writeLock_);
    closing = std::move(socket_);
    ++generation_;
    inputBuffer_.bytes_ = TIdBuffer();  // what was not read goes with the connection
}

TIdIOHandler::TakeIn TIdIOHandler::TakeInArrived(size_t wanted)
{
    if (peerClosed_)
        return TakeIn::PeerClosed;
    if (!socket_)
        return TakeIn::Nothing;
    size_t taken = 0;
    while (inputBuffer_.bytes_.Size() < std::max(kTakeInBytes, wanted)) {
        char bytes[16 * 1024];
        bool wouldBlock = false;
        const size_t received = ReceiveSome(socket_.get(), bytes, sizeof bytes, wouldBlock);
        if (wouldBlock)
            break;
        if (received == 0) {
            peerClosed_ = true;
            return TakeIn::PeerClosed;
        }
        inputBuffer_.bytes_.Write(std::string_view(bytes, received));
        taken += received;
    }
    return taken > 0 ? TakeIn::Some : TakeIn::Nothing;
}

bool TIdIOHandler::Connected()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!socket_)
        return false;
    try {
        TakeInArrived();
    } catch (const EIdSocketError&) {
        peerClosed_ = true;  // reset or broken: gone all the same
    }
    // What the peer sent before it closed can still be read.
    return !peerClosed_ || inputBuffer_.bytes_.Size() > 0;
}

void TIdIOHandler::WaitForBytes(std::unique_lock<std::mutex>& hold, const Deadline& deadline)
{
    if (!socket_)
        throw EIdNotConnected();
    // The wait runs without the lock; a close meanwhile shows as a new
    // generation, and the socket waited on is then not touched again.
    const SOCKET socket = socket_.get();
    const unsigned generation = generation_;
    const int timeout = deadline.Left();
    hold.unlock();
    SocketWait result = SocketWait::Stopped;
    try {
        result = WaitForSocket(socket, SocketDirection::Read, timeout, stopRequested_);
    } catch (const EIdSocketError&) {
        hold.lock();
        if (generation != generation_)
            throw EIdNotConnected();
        throw;
    }
    hold.lock();
    if (generation != generation_ || result == SocketWait::Stopped)
        throw EIdNotConnected();
    if (result == SocketWait::TimedOut)
        throw EIdReadTimeout();
}

void TIdIOHandler::CheckForDataOnSource(int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (!socket_ || peerClosed_)
        return;
    if (TakeInArrived() != TakeIn::Nothing || timeoutMilliseconds == 0)
        return;
    try {
        WaitForBytes(hold, Deadline::After(timeoutMilliseconds));
    } catch (const EIdReadTimeout&) {
        return;
    } catch (const EIdNotConnected&) {
        return;
    }
    TakeInArrived();
}

std::wstring TIdIOHandler::ReadLn(TIdTextEncoding encoding)
{
    const Deadline deadline = Deadline::After(readTimeout_);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        std::string line;
        const size_t before = inputBuffer_.bytes_.Size();
        switch (inputBuffer_.bytes_.ExtractLine(line)) {
        case LineResult::Complete:
            bytesRead_ += before - inputBuffer_.bytes_.Size();
            return DecodeText(line, encoding);
        case LineResult::TooLong: {
            hold.unlock();
            Close();
            throw EIdReadLnMaxLineLengthExceeded();
        }
        case LineResult::Incomplete:
            break;
        }
        // The bytes that came before the peer's close still make lines.
        const TakeIn took = TakeInArrived();
        if (inputBuffer_.bytes_.Size() == before) {
            if (took == TakeIn::PeerClosed)
                throw EIdConnClosedGracefully();
            WaitForBytes(hold, deadline);
        }
    }
}

std::wstring TIdIOHandler::ReadString(size_t count, TIdTextEncoding encoding)
{
    const Deadline deadline = Deadline::After(readTimeout_);
    std::unique_lock<std::mutex> hold(lock_);
    while (inputBuffer_.bytes_.Size() < count) {
        const size_t before = inputBuffer_.bytes_.Size();
        const TakeIn took = TakeInArrived(count);
        if (inputBuffer_.bytes_.Size() == before) {
            if (took == TakeIn::PeerClosed)
                throw EIdConnClosedGracefully();
            WaitForBytes(hold, deadline);
        }
    }
    bytesRead_ += count;
    return DecodeText(inputBuffer_.bytes_.Extract(count), encoding);
}

void TIdIOHandler::WriteLn(const std::wstring& text, TIdTextEncoding encoding)
{
    const std::string bytes = EncodeText(text, encoding) + "\r\n";
    std::lock_guard<std::timed_mutex> hold(writeLock_);
    if (!socket_)
        throw EIdNotConnected();
    SendAll(socket_.get(), bytes, kWriteTimeoutMilliseconds, stopRequested_);
}

void TIdIOHandler::WriteLn(const std::wstring& text, TIdTextEncoding encoding, const Deadline& deadline)
{
    const std::string bytes = EncodeText(text, encoding) + "\r\n";
    std::unique_lock<std::timed_mutex> hold(writeLock_, std::defer_lock);
    if (deadline.None())
        hold.lock();
    else if (!hold.try_lock_for(std::chrono::milliseconds(deadline.Left())))
        throw EIdSocketError(WSAETIMEDOUT);
    if (!socket_)
        throw EIdNotConnected();
    SendAllBefore(socket_.get(), bytes, deadline, stopRequested_);
}

bool TIdIOHandler::ClosedGracefully()
{
    std::lock_guard<std::mutex> hold(lock_);
    return peerClosed_;
}
