// TIdTCPServer: listens at DefaultPort on every local IPv4 address, and on
// every IPv6 one where the system has IPv6. Each accepted connection gets a
// thread of its own that runs OnConnect once, OnExecute over and over while
// the connection is open, and OnDisconnect once at its end. At most
// MaxConnections are open at once: one beyond them is closed as soon as it
// is accepted.
#pragma once

#include "net/IdTCPConnection.h"
#include "rtl/Thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TIdSocketHandle {
public:
    explicit TIdSocketHandle(std::wstring peerIP) : peerIP_(std::move(peerIP)) {}
    const std::wstring& PeerIP() const { return peerIP_; }

private:
    std::wstring peerIP_;
};

// One accepted connection, as the server's handlers see it.
class TIdContext {
public:
    TIdContext(std::wstring peerIP, StopRequested stopRequested)
        : connection_(std::move(stopRequested)), binding_(std::move(peerIP))
    {
    }
    TIdTCPConnection& Connection() { return connection_; }
    const TIdSocketHandle& Binding() const { return binding_; }

private:
    TIdTCPConnection connection_;
    TIdSocketHandle binding_;
};

// The open connections, in the order they came, under the server's lock.
// While the list is locked no connection leaves it or goes away.
class TIdContextList {
public:
    const std::vector<TIdContext*>& LockList();
    void UnlockList();

private:
    friend class TIdTCPServer;
    void Add(TIdContext* context);
    void Remove(TIdContext* context);

    std::mutex lock_;
    std::vector<TIdContext*> contexts_;  // guarded by lock_
};

// Holds the list locked for one scope.
class TIdContextListLock {
public:
    explicit TIdContextListLock(TIdContextList& list) : list_(list), contexts_(list.LockList()) {}
    ~TIdContextListLock() { list_.UnlockList(); }
    TIdContextListLock(const TIdContextListLock&) = delete;
    TIdContextListLock& operator=(const TIdContextListLock&) = delete;
    const std::vector<TIdContext*>& List() const { return contexts_; }

private:
    TIdContextList& list_;
    const std::vector<TIdContext*>& contexts_;
};

class TIdTCPServer {
public:
    TIdTCPServer();
    ~TIdTCPServer();  // stops, as SetActive(false)
    TIdTCPServer(const TIdTCPServer&) = delete;
    TIdTCPServer& operator=(const TIdTCPServer&) = delete;

    int DefaultPort() const { return defaultPort_; }
    void SetDefaultPort(int port) { defaultPort_ = port; }

    bool Active() const { return active_; }
    // true: listens, or raises EIdSocketError and stays inactive. false:
    // stops listening, closes every connection and waits for their threads.
    void SetActive(bool active);

    TIdContextList& Contexts() { return contexts_; }

    // Each connection costs a thread and its stack: without a bound, a flood
    // of them would use up the 32-bit program's address space.
    int MaxConnections() const { return maxConnections_; }
    void SetMaxConnections(int count) { maxConnections_ = count; }

    // Run on the connection's thread. An error that escapes one ends that
    // connection; OnDisconnect still runs.
    std::function<void(TIdContext& context)> OnConnect;
    std::function<void(TIdContext& context)> OnExecute;
    std::function<void(TIdContext& context)> OnDisconnect;

private:
    class ListenerThread;
    class ConnectionThread;
    void Accepted(UniqueSocket socket, std::wstring peerIP);

    int defaultPort_ = 0;
    std::atomic<int> maxConnections_{256};
    std::atomic<bool> active_{false};
    std::mutex acceptLock_;  // one listener at a time counts and starts a connection
    TIdContextList contexts_;
    ThreadGroup connections_;
    std::vector<std::unique_ptr<ListenerThread>> listeners_;
};
