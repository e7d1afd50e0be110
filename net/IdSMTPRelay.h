// TIdSMTPRelay: delivers a message from this computer straight to the mail
// exchangers of each recipient's domain, found through a DNS server. It
// keeps the outcome per recipient; a failed delivery does not raise.
#pragma once

#include "rtl/Deadline.h"
#include "net/IdMessage.h"

#include <string>
#include <vector>

struct TIdSMTPRelayStatusItem {
    std::wstring EmailAddress;
    bool Sent = false;
    std::wstring ExceptionMessage;  // why the delivery failed
};

class TIdSMTPRelay {
public:
    TIdSMTPRelay();

    std::wstring DNSServer;
    unsigned short DNSPort = 53;
    int DNSWaitingTime = 5000;  // ms, for each query
    // The name given in EHLO; empty: this computer's fully qualified name
    // or the connection's own address.
    std::wstring HeloName;
    unsigned short Port = 25;  // of the exchangers
    int ReadTimeout = 60000;   // ms, for each wait on an exchanger
    // The whole send, every domain, look-up and exchanger, ends with
    // EIdDeadlinePassed after this long.
    int OverallTimeout = 120000;

    // Groups the recipients by domain and delivers to each domain's
    // exchangers by preference, each of an exchanger's addresses in turn; a
    // domain without MX records is its own exchanger, one with a null MX
    // takes no mail. A recipient that an exchanger refuses for now (4xx), or
    // that no exchanger was reached for, is tried at the next. Fills
    // StatusList, one entry per recipient. Raises only EIdDeadlinePassed,
    // with the list filled so far.
    void Send(const TIdMessage& message);
    const std::vector<TIdSMTPRelayStatusItem>& StatusList() const { return statusList_; }

private:
    std::vector<std::wstring> ExchangersOf(const std::wstring& domain, const Deadline& deadline) const;
    std::vector<std::wstring> AddressesOf(const std::wstring& exchanger, const Deadline& deadline) const;
    void DeliverToDomain(const std::wstring& domain, const std::vector<size_t>& recipients, const TIdMessage& message,
                         const std::string& data, const Deadline& deadline);
    void DeliverThrough(const std::wstring& address, std::vector<size_t>& pending, const TIdMessage& message,
                        const std::string& data, const Deadline& deadline);

    std::vector<TIdSMTPRelayStatusItem> statusList_;
};
