// TIdTCPClient: connects to a server by host and port and raises its
// events inside the calls that cause them.
#pragma once

#include "net/IdTCPConnection.h"

#include <functional>
#include <string>

enum class TIdIPVersion { Id_IPv4, Id_IPv6 };

// Connect on a client that is connected.
class EIdAlreadyConnected : public Exception {
public:
    EIdAlreadyConnected();
};

class TIdTCPClient : public TIdTCPConnection {
public:
    TIdTCPClient();

    const std::wstring& Host() const { return host_; }
    void SetHost(const std::wstring& host) { host_ = host; }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }
    // Milliseconds; 0 leaves the limit to the system.
    int ConnectTimeout() const { return connectTimeout_; }
    void SetConnectTimeout(int milliseconds) { connectTimeout_ = milliseconds; }
    // Milliseconds a read waits; -1 without a limit.
    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int milliseconds) { readTimeout_ = milliseconds; }
    TIdIPVersion IPVersion() const { return ipVersion_; }
    void SetIPVersion(TIdIPVersion version) { ipVersion_ = version; }
    // The local port to bind before connecting; never set, so 0.
    int BoundPort() const { return 0; }

    // Raises EIdSocketError when no connection can be made; OnConnected runs
    // inside the call once the connection is open.
    void Connect();
    // Closes the connection; OnDisconnected runs inside the call.
    void Disconnect();

    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;

private:
    std::wstring host_;
    int port_ = 0;
    int connectTimeout_ = 0;
    int readTimeout_ = -1;
    TIdIPVersion ipVersion_ = TIdIPVersion::Id_IPv4;
};
