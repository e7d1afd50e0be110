// TIdHTTP: our own small HTTP/1.1 client. One GET per call, on a connection
// of its own: the request fields as set, Host added, no Accept-Encoding, no
// redirect followed, the body written to the stream as it arrives and
// exactly as sent (content codings are not decoded; the chunked transfer
// coding is taken off). A status outside 2xx raises with the status line.
//
// It runs on the caller's thread; connect and every read end with an error
// after their time-outs, and the whole fetch after its overall time-out, so
// no server can hold the caller for longer than that.
#pragma once

#include "rtl/Exception.h"
#include "rtl/FileStream.h"

#include <string>
#include <utility>
#include <vector>

// A status outside 2xx; the message is the status line as the server sent it.
class EIdHTTPProtocolException : public Exception {
public:
    EIdHTTPProtocolException(int errorCode, std::wstring statusLine);
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

enum TIdHTTPProtocolVersion { pv1_0, pv1_1 };

// The request's own fields; an empty one is not sent.
struct TIdHTTPRequest {
    std::wstring UserAgent;
    std::wstring Accept;
    std::wstring AcceptLanguage;
    std::wstring AcceptCharSet;
    std::wstring ContentEncoding;
    std::wstring ContentType;
    std::vector<std::pair<std::wstring, std::wstring>> CustomHeaders;  // name and value, sent after the rest
};

class TIdHTTP {
public:
    TIdHTTP();

    TIdHTTPProtocolVersion ProtocolVersion = pv1_1;
    TIdHTTPRequest Request;
    int ConnectTimeout = 60000;  // milliseconds, for the whole connect
    int ReadTimeout = 60000;     // milliseconds, for each wait for the server
    // Milliseconds for the whole fetch, from the connect to the last byte:
    // a server that sends just often enough never to trip the read time-out
    // still ends it, with EIdDeadlinePassed.
    int OverallTimeout = 120000;

    // Fetches an http:// URL into the stream. Raises EIdHTTPRequestError
    // for a URL it cannot fetch, the socket errors (EIdSocketError,
    // EIdReadTimeout), EIdHTTPResponseError for a broken response and
    // EIdHTTPProtocolException for a status outside 2xx, EIdDeadlinePassed
    // when the overall time-out passes.
    void Get(const std::wstring& url, TStream& body);
};
