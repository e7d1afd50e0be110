#include "net/IdDNSResolver.h"

#include "net/HostAddress.h"
#include "rtl/Text.h"

#include <random>

namespace {

uint16_t NewQueryId()
{
    static std::random_device source;
    return static_cast<uint16_t>(source());
}

uint16_t TypeCode(TQueryType type) { return type == qtMX ? dns::kTypeMX : dns::kTypeA; }

TResultRecord ResultOf(const dns::Record& record)
{
    TResultRecord result;
    result.Name = Utf8ToWide(record.name);
    if (record.type == dns::kTypeA && record.recordClass == dns::kClassIN) {
        result.RecordType = TResultRecordType::A;
        result.IPAddress = Utf8ToWide(dns::FormatIPv4(record.address));
    } else if (record.type == dns::kTypeMX) {
        result.RecordType = TResultRecordType::MX;
        result.ExchangeServer = Utf8ToWide(record.exchange);
        result.Preference = record.preference;
    }
    return result;
}

}  // namespace

TIdDNSResolver::TIdDNSResolver() { StartWinsock(); }

void TIdDNSResolver::Resolve(const std::wstring& domain)
{
    queryResult_.clear();
    const std::string name = WideToUtf8(domain);
    for (TQueryType type : QueryType) {
        const dns::Response response = QueryDnsServer(Host, Port, WaitingTime, name, TypeCode(type),
                                                      AllowRecursiveQueries);
        dns::CheckAnswer(response, response.id, name, TypeCode(type));  // the id was checked on arrival
        for (const dns::Record& record : response.records)
            queryResult_.push_back(ResultOf(record));
    }
}

dns::Response QueryDnsServer(const std::wstring& server, unsigned short port, int waitingTime,
                             const std::string& name, uint16_t type, bool recursive)
{
    const uint16_t id = NewQueryId();
    const std::string query = dns::BuildQuery(id, name, type, recursive);
    const sockaddr_in address = ResolveIPv4(server, port);
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket)
        throw EIdSocketError(WSAGetLastError());
    // Connected, so that only datagrams from the server arrive.
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        send(socket.get(), query.data(), static_cast<int>(query.size()), 0) == SOCKET_ERROR)
        throw EIdSocketError(WSAGetLastError());

    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitingTime);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline ||
            WaitForSocket(socket.get(), SocketDirection::Read, static_cast<int>(deadline - now)) != SocketWait::Ready)
            throw EIdDnsResolverError(L"No answer from the DNS server within " + IntToStr(waitingTime) + L" ms");
        char buffer[4096];
        const int received = recv(socket.get(), buffer, sizeof buffer, 0);
        if (received == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEMSGSIZE)
                continue;  // larger than any answer to this query
            if (error == WSAECONNRESET || error == WSAECONNREFUSED)
                throw EIdDnsResolverError(L"The DNS server cannot be reached");
            throw EIdSocketError(error);
        }
        const std::string_view message(buffer, static_cast<size_t>(received));
        // A datagram with another id is a stray or a forgery: wait on for the answer.
        if (message.size() < 2 || ((static_cast<uint8_t>(message[0]) << 8) | static_cast<uint8_t>(message[1])) != id)
            continue;
        dns::Response response = dns::ParseResponse(message);
        dns::CheckAnswersQuery(response, id, name, type);
        return response;
    }
}
