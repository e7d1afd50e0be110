#include "net/IdTCPClient.h"

EIdAlreadyConnected::EIdAlreadyConnected() : Exception(L"Already connected.") {}

TIdTCPClient::TIdTCPClient() { StartWinsock(); }

void TIdTCPClient::Connect()
{
    if (Connected())
        throw EIdAlreadyConnected();
    // A port outside 16 bits names no port: refused as the system refuses port 0.
    if (port_ <= 0 || port_ > 65535)
        throw EIdSocketError(WSAEADDRNOTAVAIL);
    const int family = ipVersion_ == TIdIPVersion::Id_IPv6 ? AF_INET6 : AF_INET;
    UniqueSocket socket = ConnectTcp(host_, static_cast<unsigned short>(port_), family, connectTimeout_);
    IOHandler().Open(std::move(socket));
    IOHandler().SetReadTimeout(readTimeout_);
    if (OnConnected)
        OnConnected();
}

void TIdTCPClient::Disconnect()
{
    IOHandler().Close();
    if (OnDisconnected)
        OnDisconnected();
}
