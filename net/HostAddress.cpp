#include "net/HostAddress.h"

#include <memory>

sockaddr_in ResolveIPv4(const std::wstring& host, unsigned short port)
{
    StartWinsock();
    // The system's resolver takes an empty name for this computer; here it
    // names no host at all.
    if (host.empty())
        throw EIdSocketError(WSAHOST_NOT_FOUND);
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    ADDRINFOW* found = nullptr;
    const int error = GetAddrInfoW(host.c_str(), nullptr, &hints, &found);
    if (error != 0)
        throw EIdSocketError(error);
    const std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> owner(found, &FreeAddrInfoW);
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    address.sin_port = htons(port);
    return address;
}
