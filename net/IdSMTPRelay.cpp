#include "net/IdSMTPRelay.h"

#include "net/IdDNSResolver.h"
#include "net/SmtpConnection.h"
#include "rtl/Text.h"

#include <algorithm>
#include <map>

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

bool IsDottedIPv4(const std::wstring& host)
{
    int dots = 0;
    for (wchar_t c : host) {
        if (c == L'.')
            ++dots;
        else if (c < L'0' || c > L'9')
            return false;
    }
    return dots == 3;
}

}  // namespace

TIdSMTPRelay::TIdSMTPRelay() { StartWinsock(); }

void TIdSMTPRelay::Send(const TIdMessage& message)
{
    statusList_.clear();
    // Domains in the order of their first recipient.
    std::vector<std::wstring> domains;
    std::map<std::wstring, std::vector<size_t>> recipientsOf;
    for (const MailAddress& recipient : message.Recipients.Items()) {
        const std::wstring domain = Lower(recipient.Domain());
        if (recipientsOf.find(domain) == recipientsOf.end())
            domains.push_back(domain);
        recipientsOf[domain].push_back(statusList_.size());
        statusList_.push_back({recipient.address, false, {}});
    }
    if (domains.empty())
        return;
    const Deadline deadline(OverallTimeout);
    const std::string data = message.Encode();
    for (const std::wstring& domain : domains) {
        try {
            if (domain.empty())
                throw Exception(L"The address has no domain");
            DeliverToDomain(domain, recipientsOf[domain], message, data, deadline);
        } catch (const EIdDeadlinePassed& passed) {
            for (TIdSMTPRelayStatusItem& status : statusList_)
                if (!status.Sent && status.ExceptionMessage.empty())
                    status.ExceptionMessage = passed.Message();
            throw;
        } catch (const Exception& error) {
            for (size_t index : recipientsOf[domain])
                if (!statusList_[index].Sent && statusList_[index].ExceptionMessage.empty())
                    statusList_[index].ExceptionMessage = error.Message();
        }
    }
}

std::vector<std::wstring> TIdSMTPRelay::ExchangersOf(const std::wstring& domain, const Deadline& deadline) const
{
    const std::string name = WideToUtf8(domain);
    const dns::Response response =
        QueryDnsServer(DNSServer, DNSPort, DNSWaitingTime, name, dns::kTypeMX, true, deadline);
    if (response.responseCode != 0)
        dns::CheckAnswer(response, response.id, name, dns::kTypeMX);  // raises with the server's error
    std::vector<const dns::Record*> exchangers;
    for (const dns::Record& record : response.records)
        if (record.section == dns::Section::Answer && record.type == dns::kTypeMX)
            exchangers.push_back(&record);
    std::stable_sort(exchangers.begin(), exchangers.end(),
                     [](const dns::Record* a, const dns::Record* b) { return a->preference < b->preference; });
    std::vector<std::wstring> names;
    for (const dns::Record* record : exchangers) {
        // The null MX (RFC 7505): the domain says that it takes no mail.
        if (record->exchange == ".")
            throw Exception(L"The domain " + domain + L" accepts no mail (null MX)");
        names.push_back(Utf8ToWide(record->exchange));
    }
    if (names.empty())
        names.push_back(domain);  // no MX records: the domain receives its own mail
    return names;
}

std::vector<std::wstring> TIdSMTPRelay::AddressesOf(const std::wstring& exchanger, const Deadline& deadline) const
{
    if (IsDottedIPv4(exchanger))
        return {exchanger};
    const std::string name = WideToUtf8(exchanger);
    const dns::Response response =
        QueryDnsServer(DNSServer, DNSPort, DNSWaitingTime, name, dns::kTypeA, true, deadline);
    dns::CheckAnswer(response, response.id, name, dns::kTypeA);
    std::vector<std::wstring> addresses;
    for (const dns::Record& record : response.records)
        if (record.section == dns::Section::Answer && record.type == dns::kTypeA)
            addresses.push_back(Utf8ToWide(dns::FormatIPv4(record.address)));
    if (addresses.empty())
        throw EIdDnsResolverError(L"No address for the mail exchanger " + exchanger);
    return addresses;
}

void TIdSMTPRelay::DeliverToDomain(const std::wstring& domain, const std::vector<size_t>& recipients,
                                   const TIdMessage& message, const std::string& data, const Deadline& deadline)
{
    // The recipients still to deliver; each carries why its last try failed.
    std::vector<size_t> pending = recipients;
    const auto failed = [&](const Exception& error) {
        for (size_t index : pending)
            statusList_[index].ExceptionMessage = error.Message();
    };
    for (const std::wstring& exchanger : ExchangersOf(domain, deadline)) {
        std::vector<std::wstring> addresses;
        try {
            addresses = AddressesOf(exchanger, deadline);
        } catch (const EIdDeadlinePassed&) {
            throw;
        } catch (const Exception& error) {
            failed(error);
            continue;
        }
        for (const std::wstring& address : addresses) {
            try {
                DeliverThrough(address, pending, message, data, deadline);
            } catch (const EIdDeadlinePassed&) {
                throw;
            } catch (const Exception& error) {
                failed(error);  // not reached, or cut off: the next address may do
            }
            if (pending.empty())
                return;
        }
    }
}

void TIdSMTPRelay::DeliverThrough(const std::wstring& address, std::vector<size_t>& pending,
                                  const TIdMessage& message, const std::string& data, const Deadline& deadline)
{
    SmtpConnection connection;
    connection.Open(address, Port, ReadTimeout, deadline);
    connection.Hello(HeloName.empty() ? connection.OwnGreetingName() : WideToUtf8(HeloName));
    // From here the exchanger's refusals count: a lasting one (5xx) is final
    // for the recipients it concerns, one for now (4xx) leaves them to the
    // next exchanger.
    std::vector<size_t> next;
    const auto refused = [&](const std::vector<size_t>& recipients, const EIdSMTPReplyError& reply) {
        for (size_t index : recipients) {
            statusList_[index].ExceptionMessage = reply.Message();
            if (reply.Temporary())
                next.push_back(index);
        }
    };
    try {
        connection.MailFrom(message.From.Address().address);
        std::vector<size_t> accepted;
        for (size_t index : pending) {
            try {
                connection.RcptTo(statusList_[index].EmailAddress);
                accepted.push_back(index);
            } catch (const EIdSMTPReplyError& reply) {
                refused({index}, reply);
            }
        }
        if (!accepted.empty()) {
            try {
                connection.Data(data);
                for (size_t index : accepted) {
                    statusList_[index].Sent = true;
                    statusList_[index].ExceptionMessage.clear();
                }
            } catch (const EIdSMTPReplyError& reply) {
                refused(accepted, reply);
            }
        }
    } catch (const EIdSMTPReplyError& reply) {
        refused(pending, reply);  // MAIL FROM: the sender is refused for every recipient
    }
    connection.Quit();
    pending = std::move(next);
}
