// TIdDNSResolver: asks one DNS server over UDP (over TCP again when the
// answer comes cut short) and keeps every record of its answer. Each query
// ends within WaitingTime.
#pragma once

#include "rtl/Deadline.h"
#include "net/codec/DnsMessage.h"

#include <set>
#include <string>
#include <vector>

enum TQueryType { qtA, qtMX };

enum class TResultRecordType { A, MX, Other };

struct TResultRecord {
    TResultRecordType RecordType = TResultRecordType::Other;
    std::wstring Name;            // the owner name
    std::wstring IPAddress;       // A: dotted IPv4
    std::wstring ExchangeServer;  // MX: the exchanger's host name
    unsigned short Preference = 0;
};

class TIdDNSResolver {
public:
    TIdDNSResolver();

    std::wstring Host;
    unsigned short Port = 53;
    int WaitingTime = 5000;  // ms
    bool AllowRecursiveQueries = true;
    std::set<TQueryType> QueryType{qtA, qtMX};

    // One query per type in QueryType. Clears QueryResult first; raises
    // EIdDnsResolverError on a time-out, an error code, an answer that is
    // not for this query, or one that holds no records.
    void Resolve(const std::wstring& domain);
    const std::vector<TResultRecord>& QueryResult() const { return queryResult_; }

private:
    std::vector<TResultRecord> queryResult_;
};

// One query and its whole answer, checked to be the answer to it (id and
// question) but not for its error code or records. An answer cut short
// over UDP is asked for again over TCP. Raises EIdDnsResolverError when no
// such answer comes within the waiting time, and EIdDeadlinePassed when the
// caller's deadline passes first.
dns::Response QueryDnsServer(const std::wstring& server, unsigned short port, int waitingTime,
                             const std::string& name, uint16_t type, bool recursive,
                             const Deadline& deadline = Deadline());
