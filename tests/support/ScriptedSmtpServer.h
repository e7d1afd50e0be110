// An SMTP server of the test's own on loopback that follows a script: it
// sends the greeting and then, for each line the client sends, the next
// reply of the script (each reply a list of pieces sent one by one); after
// a 354 the message up to its closing dot counts as one line. It serves
// one connection, records what it read, and closes when the script ends.
#pragma once

#include "net/Socket.h"
#include "support/LoopbackSocket.h"

#include <string>
#include <thread>
#include <vector>

class ScriptedSmtpServer {
public:
    using Script = std::vector<std::vector<std::string>>;

    // On 127.0.0.1 at a port the system picks.
    explicit ScriptedSmtpServer(Script replies) : listener_(SOCK_STREAM) { Start(std::move(replies)); }
    // On another loopback address (127.0.0.3 ...) at a given port.
    ScriptedSmtpServer(Script replies, const char* address, unsigned short port) : listener_(SOCK_STREAM, address, port)
    {
        Start(std::move(replies));
    }
    ~ScriptedSmtpServer() { Join(); }

    unsigned short Port() const { return listener_.Port(); }
    const std::vector<std::string>& Received() const { return received_; }  // after Join
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Start(Script replies)
    {
        thread_ = std::thread([this, replies = std::move(replies)] {
            try {
                Serve(replies);
            } catch (const Exception&) {
                // the client has gone before the script's end
            }
        });
    }

    void Serve(const Script& replies)
    {
        UniqueSocket peer = listener_.Accept(10000);
        if (!peer)
            return;
        std::string pending;
        bool inData = false;
        for (const std::vector<std::string>& reply : replies) {
            for (const std::string& piece : reply) {
                SendAll(peer.get(), piece, 5000);
                Sleep(20);  // so that the client reads the pieces apart
            }
            if (&reply == &replies.back())
                break;
            inData = !received_.empty() && received_.back() == "DATA" && reply.front().rfind("354", 0) == 0;
            const std::string end = inData ? "\r\n.\r\n" : "\r\n";
            while (pending.find(end) == std::string::npos) {
                if (WaitForSocket(peer.get(), SocketDirection::Read, 5000) != SocketWait::Ready)
                    return;
                char buffer[4096];
                bool wouldBlock = false;
                const size_t count = ReceiveSome(peer.get(), buffer, sizeof buffer, wouldBlock);
                if (count == 0 && !wouldBlock)
                    return;
                pending.append(buffer, count);
            }
            const size_t at = pending.find(end);
            received_.push_back(pending.substr(0, at));
            pending.erase(0, at + end.size());
        }
    }

    LoopbackSocket listener_;
    std::vector<std::string> received_;
    std::thread thread_;
};
