#include "net/IdDNSResolver.h"

#include "net/HostAddress.h"
#include "rtl/Text.h"

#include <algorithm>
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

// The waits of one query: each ends at the query's own limit (its waiting
// time) or at the caller's overall deadline, whichever comes first.
struct DnsWait {
    Deadline answer;   // the sooner of the two
    Deadline overall;  // the caller's: its passing raises EIdDeadlinePassed
    int waitingTime;

    [[noreturn]] void NoAnswer() const
    {
        overall.Check();
        throw EIdDnsResolverError(L"No answer from the DNS server within " + IntToStr(waitingTime) + L" ms");
    }
    void WaitToRead(SOCKET socket) const
    {
        overall.Check();
        if (WaitForSocket(socket, SocketDirection::Read, answer.Limit(waitingTime)) != SocketWait::Ready)
            NoAnswer();
    }
};

// Sends the query over UDP and returns the first datagram with its id.
std::string AnswerOverUdp(const sockaddr_in& address, const std::string& query, uint16_t id, const DnsWait& wait)
{
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket)
        throw EIdSocketError(WSAGetLastError());
    // Connected, so that only datagrams from the server arrive.
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        send(socket.get(), query.data(), static_cast<int>(query.size()), 0) == SOCKET_ERROR)
        throw EIdSocketError(WSAGetLastError());
    for (;;) {
        wait.WaitToRead(socket.get());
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
        // A datagram with another id is a stray or a forgery: wait on for the answer.
        if (received >= 2 && ((static_cast<uint8_t>(buffer[0]) << 8) | static_cast<uint8_t>(buffer[1])) == id)
            return std::string(buffer, static_cast<size_t>(received));
    }
}

// The same query over TCP (RFC 1035, 4.2.2): two bytes of length, then the
// message, both ways.
std::string AnswerOverTcp(const std::wstring& server, unsigned short port, const std::string& query,
                          const DnsWait& wait)
{
    try {
        const UniqueSocket socket = ConnectTcp(server, port, AF_INET, wait.answer.Limit(wait.waitingTime),
                                               wait.answer.Stop());
        std::string framed;
        framed.push_back(static_cast<char>(query.size() >> 8));
        framed.push_back(static_cast<char>(query.size() & 0xFF));
        framed += query;
        SendAll(socket.get(), framed, wait.answer.Limit(wait.waitingTime), wait.answer.Stop());
        std::string received;
        const auto readUpTo = [&](size_t count) {
            while (received.size() < count) {
                wait.WaitToRead(socket.get());
                char buffer[4096];
                bool wouldBlock = false;
                const size_t got = ReceiveSome(socket.get(), buffer, std::min(sizeof buffer, count - received.size()),
                                               wouldBlock);
                if (got == 0 && !wouldBlock)
                    throw EIdDnsResolverError(L"The DNS server closed the TCP connection before its answer was whole");
                received.append(buffer, got);
            }
        };
        readUpTo(2);
        readUpTo(2 + ((static_cast<size_t>(static_cast<uint8_t>(received[0])) << 8) | static_cast<uint8_t>(received[1])));
        return received.substr(2);
    } catch (const EIdSocketError&) {
        if (wait.answer.Passed())
            wait.NoAnswer();
        throw EIdDnsResolverError(L"The DNS answer came cut short, and the DNS server cannot be asked over TCP");
    }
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
                             const std::string& name, uint16_t type, bool recursive, const Deadline& deadline)
{
    const uint16_t id = NewQueryId();
    const std::string query = dns::BuildQuery(id, name, type, recursive);
    const DnsWait wait{deadline.Sooner(waitingTime), deadline, waitingTime};
    sockaddr_in address{};
    try {
        // The server's own name is looked up within the query's time too.
        address = ResolveIPv4(server, port, wait.answer);
    } catch (const EIdSocketError&) {
        deadline.Check();
        throw;
    }
    dns::Response response = dns::ParseResponse(AnswerOverUdp(address, query, id, wait));
    dns::CheckAnswersQuery(response, id, name, type);
    if (response.truncated) {
        // A cut answer is never used as if it were whole: the same question
        // goes to the server again over TCP, where answers come whole.
        response = dns::ParseResponse(AnswerOverTcp(server, port, query, wait));
        dns::CheckAnswersQuery(response, id, name, type);
        if (response.truncated)
            throw EIdDnsResolverError(L"The DNS server cut its answer short also over TCP");
    }
    return response;
}
