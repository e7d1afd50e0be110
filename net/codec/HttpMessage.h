// HTTP/1.1 on the client's side, with no tie to Windows: the URL of a
// plain-HTTP GET, the request's bytes, and a response parser that takes
// bytes as they arrive and hands the body on as it goes.
//
// Every line of the response (status line, header field, chunk size,
// trailer) is bounded, and so are the number of fields and the digits of a
// chunk size or a length: nothing the peer sends can make the parser hold
// more than one bounded line.
#pragma once

#include "rtl/Exception.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A URL this client cannot fetch, or a request field it cannot send.
class EIdHTTPRequestError : public Exception {
public:
    using Exception::Exception;
};

// A response that breaks HTTP/1.1's framing or one of the bounds below.
class EIdHTTPResponseError : public Exception {
public:
    using Exception::Exception;
};

constexpr size_t kHttpMaxLineLength = 8192;  // bytes of one line, its end not counted
constexpr size_t kHttpMaxFieldCount = 100;   // header fields, and again trailer fields
constexpr size_t kHttpMaxChunkSizeDigits = 15;  // so a chunk size stays below 2^60
constexpr int kHttpMaxInterimResponses = 8;  // 1xx answers before the final one

struct HttpField {
    std::string name;
    std::string value;
};

struct HttpUrl {
    std::string host;       // a name, or an address (IPv6 without its brackets)
    uint16_t port = 80;
    std::string authority;  // host and port as written: the Host field's value
    std::string target;     // path and query, "/" at the least
};

// "http://host[:port][/path][?query][#fragment]": plain HTTP only, no
// credentials. Raises EIdHTTPRequestError.
HttpUrl ParseHttpUrl(std::string_view url);

// The bytes of "GET target HTTP/1.x" with Host first and then the given
// fields in their order. A name or value that could end a line or the head
// early raises EIdHTTPRequestError.
std::string FormatGetRequest(const HttpUrl& url, bool http11, const std::vector<HttpField>& fields);

class HttpResponseParser {
public:
    using BodySink = std::function<void(std::string_view bytes)>;
    explicit HttpResponseParser(BodySink body);

    // Takes the next bytes from the connection and returns how many it
    // used. It stops right after the head, so that the caller can look at
    // the status before any of the body goes on; call again with the rest.
    // After the response is complete the rest is not used. Raises
    // EIdHTTPResponseError.
    size_t Feed(std::string_view bytes);

    // The peer closed the connection: this ends a body that runs to the
    // close, and raises EIdHTTPResponseError for a response cut short.
    void ConnectionClosed();

    bool HeadComplete() const { return headComplete_; }
    bool Complete() const { return state_ == State::Done; }

    int StatusCode() const { return statusCode_; }
    const std::string& StatusLine() const { return statusLine_; }  // without its line end
    const std::vector<HttpField>& Fields() const { return fields_; }
    // Every value of the field (names compare without case), joined by ", ".
    std::string FieldValue(std::string_view name) const;

private:
    enum class State { StatusLine, Fields, Length, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    bool TakeLine(std::string_view bytes, size_t& used);
    void OnStatusLine();
    void OnFieldLine();
    void OnHeadEnd();
    void OnChunkSizeLine();
    void OnTrailerLine();
    void TakeBody(std::string_view bytes, size_t& used);

    BodySink body_;
    State state_ = State::StatusLine;
    std::string line_;
    bool headComplete_ = false;
    bool pauseAfterHead_ = false;
    int statusCode_ = 0;
    int interimResponses_ = 0;
    std::string statusLine_;
    std::vector<HttpField> fields_;
    size_t trailerCount_ = 0;
    uint64_t remaining_ = 0;  // of the body (Length) or of the chunk (ChunkData)
    bool anyBytes_ = false;
};
