#include "net/HostAddress.h"

#include "net/AddressLookup.h"

sockaddr_in ResolveIPv4(const std::wstring& host, unsigned short port, const Deadline& deadline)
{
    StartWinsock();
    // The system's resolver takes an empty name for this computer; here it
    // names no host at all.
    if (host.empty())
        throw EIdSocketError(WSAHOST_NOT_FOUND);
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    const AddressInfo found = LookUpAddresses(host, L"", hints, deadline);
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    address.sin_port = htons(port);
    return address;
}
