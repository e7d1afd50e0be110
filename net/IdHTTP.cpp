#include "net/IdHTTP.h"

#include "net/Socket.h"
#include "net/codec/HttpMessage.h"
#include "rtl/Text.h"

namespace {

std::vector<HttpField> RequestFields(const TIdHTTPRequest& request)
{
    const std::pair<const char*, const std::wstring*> named[] = {
        {"User-Agent", &request.UserAgent},       {"Accept", &request.Accept},
        {"Accept-Language", &request.AcceptLanguage}, {"Accept-Charset", &request.AcceptCharSet},
        {"Content-Encoding", &request.ContentEncoding}, {"Content-Type", &request.ContentType},
    };
    std::vector<HttpField> fields;
    for (const auto& [name, value] : named) {
        if (!value->empty())
            fields.push_back({name, WideToUtf8(*value)});
    }
    for (const auto& [name, value] : request.CustomHeaders)
        fields.push_back({WideToUtf8(name), WideToUtf8(value)});
    return fields;
}

// The whole connect, every address of the host tried, ends within the
// connect time-out, not each address on its own. 0 leaves it to the system.
UniqueSocket ConnectWithin(const HttpUrl& target, int timeoutMilliseconds, const Deadline& deadline)
{
    const Deadline connecting = deadline.Sooner(timeoutMilliseconds);
    try {
        return ConnectTcp(Utf8ToWide(target.host), target.port, AF_UNSPEC, connecting.Limit(timeoutMilliseconds),
                          connecting.Stop());
    } catch (const EIdSocketError& error) {
        deadline.Check();
        if (error.LastError() == WSAEINTR)  // the connect time-out passed
            throw EIdSocketError(WSAETIMEDOUT);
        throw;
    }
}

}  // namespace

EIdHTTPProtocolException::EIdHTTPProtocolException(int errorCode, std::wstring statusLine)
    : Exception(std::move(statusLine)), errorCode_(errorCode)
{
}

TIdHTTP::TIdHTTP() { StartWinsock(); }

void TIdHTTP::Get(const std::wstring& url, TStream& body)
{
    const HttpUrl target = ParseHttpUrl(WideToUtf8(url));
    const std::string request = FormatGetRequest(target, ProtocolVersion == pv1_1, RequestFields(Request));

    const Deadline deadline(OverallTimeout);
    const UniqueSocket connection = ConnectWithin(target, ConnectTimeout, deadline);
    SendAll(connection.get(), request, ReadTimeout, deadline);

    HttpResponseParser response([&](std::string_view bytes) { body.WriteBuffer(bytes.data(), bytes.size()); });
    char buffer[16384];
    std::string_view pending;
    while (!response.Complete()) {
        if (pending.empty()) {
            if (!WaitToRead(connection.get(), ReadTimeout, deadline))
                throw EIdReadTimeout();
            bool wouldBlock = false;
            const size_t received = ReceiveSome(connection.get(), buffer, sizeof(buffer), wouldBlock);
            if (received == 0) {
                if (wouldBlock)
                    continue;
                response.ConnectionClosed();
                break;
            }
            pending = std::string_view(buffer, received);
        }
        const bool headBefore = response.HeadComplete();
        pending.remove_prefix(response.Feed(pending));
        // The parser pauses after the head: the status is checked before
        // any of the body reaches the stream, and a redirect is not followed.
        if (!headBefore && response.HeadComplete() &&
            (response.StatusCode() < 200 || response.StatusCode() > 299))
            throw EIdHTTPProtocolException(response.StatusCode(), Utf8ToWide(response.StatusLine()));
    }
}
