// TIdIOHandler: the reader and writer of one TCP connection. It holds the
// socket and the bytes received and not yet read (InputBuffer), reads
// lines and counted bytes, and writes lines ending in CR LF.
//
// Threads: one thread reads (the reader or the connection's own thread);
// any thread may write, open, close or ask Connected at the same time.
// No lock is held while a wait runs, so a write or a close never waits for
// a read.
#pragma once

#include "net/Socket.h"
#include "net/codec/IdBuffer.h"
#include "net/codec/TextEncoding.h"

#include <atomic>
#include <mutex>
#include <string>

// A line longer than the buffer's bound: the connection ends as on a read error.
class EIdReadLnMaxLineLengthExceeded : public Exception {
public:
    EIdReadLnMaxLineLengthExceeded();
};

// The connection is not open (never opened, closed, or being stopped).
class EIdNotConnected : public Exception {
public:
    EIdNotConnected();
};

// The bytes received and not yet read, under the handler's lock.
class TIdInputBuffer {
public:
    size_t Size() const;
    size_t Utf8WholeSize() const;

private:
    friend class TIdIOHandler;
    explicit TIdInputBuffer(std::mutex& lock) : lock_(lock) {}
    std::mutex& lock_;
    TIdBuffer bytes_;
};

class TIdIOHandler {
public:
    // stopRequested ends every wait of this connection early, as a server's
    // stop does; a wait ended so raises EIdNotConnected.
    explicit TIdIOHandler(StopRequested stopRequested = {});
    ~TIdIOHandler();
    TIdIOHandler(const TIdIOHandler&) = delete;
    TIdIOHandler& operator=(const TIdIOHandler&) = delete;

    // A new connection, with an empty input buffer; the old one is closed.
    void Open(UniqueSocket socket);
    // Closes the connection; bytes not yet read are dropped.
    void Close();

    // Open, and the peer has not closed its side or there are received
    // bytes still to read. Takes in, without waiting, whatever has arrived.
    bool Connected();

    // Any thread: the window's thread sets it while the reader reads it.
    TIdTextEncoding DefStringEncoding() const { return defStringEncoding_; }
    void SetDefStringEncoding(TIdTextEncoding encoding) { defStringEncoding_ = encoding; }
    // Milliseconds a read waits for its bytes; -1 waits without a limit.
    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int milliseconds) { readTimeout_ = milliseconds; }

    const TIdInputBuffer& InputBuffer() const { return inputBuffer_; }

    // Waits at most the time-out for bytes to arrive and takes them in.
    void CheckForDataOnSource(int timeoutMilliseconds);

    // Waits for a whole line; its end (LF, or CR LF) is not part of it.
    std::wstring ReadLn() { return ReadLn(defStringEncoding_); }
    std::wstring ReadLn(TIdTextEncoding encoding);
    // Takes exactly count bytes, waiting for them if fewer are held.
    std::wstring ReadString(size_t count) { return ReadString(count, defStringEncoding_); }
    std::wstring ReadString(size_t count, TIdTextEncoding encoding);

    void WriteLn(const std::wstring& text) { WriteLn(text, defStringEncoding_); }
    void WriteLn(const std::wstring& text, TIdTextEncoding encoding);

    // The same, with one deadline for waiting on another writer and for
    // room to send: once it passes, raises EIdSocketError (WSAETIMEDOUT).
    void WriteLn(const std::wstring& text, TIdTextEncoding encoding, const Deadline& deadline);

    // The peer has closed its side, or the connection broke: nothing more
    // will arrive, and what is held is all there is.
    bool ClosedGracefully();

    // Bytes taken out of the input buffer so far, by any read.
    unsigned long long BytesRead() const { return bytesRead_; }

private:
    enum class TakeIn { Some, Nothing, PeerClosed };
    // Under lock_; takes in up to a bound, or up to wanted bytes if more.
    TakeIn TakeInArrived(size_t wanted = 0);
    void WaitForBytes(std::unique_lock<std::mutex>& hold, const Deadline& deadline);

    StopRequested stopRequested_;
    std::mutex lock_;       // guards the input buffer, socket_, generation_, peerClosed_
    std::timed_mutex writeLock_;  // guards sending; socket_ changes only under both
    UniqueSocket socket_;
    unsigned generation_ = 0;  // counts opens and closes, so a wait knows its socket
    bool peerClosed_ = false;
    TIdInputBuffer inputBuffer_{lock_};
    std::atomic<TIdTextEncoding> defStringEncoding_{TIdTextEncoding::Default};
    int readTimeout_ = -1;
    std::atomic<unsigned long long> bytesRead_{0};
};
