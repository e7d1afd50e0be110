#include "net/codec/HttpMessage.h"

#include "rtl/Text.h"

#include <algorithm>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The characters of a field name (RFC 9110's token).
bool IsTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
        return false;
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

[[noreturn]] void BadResponse(const std::string& what) { throw EIdHTTPResponseError(Utf8ToWide(what)); }
[[noreturn]] void BadRequest(const std::string& what) { throw EIdHTTPRequestError(Utf8ToWide(what)); }

// A decimal length with at most 18 digits, so it never overflows.
bool ParseLength(std::string_view text, uint64_t& value)
{
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), IsDigit))
        return false;
    value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return true;
}

// The comma-separated items of a field value, trimmed, empty ones left out.
std::vector<std::string_view> ListItems(std::string_view value)
{
    std::vector<std::string_view> items;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos)
            comma = value.size();
        const std::string_view item = TrimBlanks(value.substr(start, comma - start));
        if (!item.empty())
            items.push_back(item);
        start = comma + 1;
    }
    return items;
}

}  // namespace

HttpUrl ParseHttpUrl(std::string_view url)
{
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size() || !SameText(url.substr(0, scheme.size()), scheme))
        BadRequest("only plain http:// URLs can be fetched: " + std::string(url));
    std::string_view rest = url.substr(scheme.size());
    const size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    const size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    HttpUrl parsed;
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view target = rest.substr(authorityEnd);
    for (const char c : url.substr(0, scheme.size() + rest.size())) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            BadRequest("the URL holds a blank or a control character");
    }
    if (authority.find('@') != std::string_view::npos)
        BadRequest("the URL holds credentials");
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos)
            BadRequest("the URL's IPv6 address has no closing bracket");
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && port.front() != ':')
            BadRequest("the URL's host is followed by something other than a port");
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon);
            host = host.substr(0, colon);
        }
    }
    if (host.empty())
        BadRequest("the URL names no host");
    if (!port.empty()) {
        uint64_t number = 0;
        if (!ParseLength(port.substr(1), number) || number < 1 || number > 65535)
            BadRequest("the URL's port is not a number from 1 to 65535");
        parsed.port = static_cast<uint16_t>(number);
    }
    parsed.host = std::string(host);
    parsed.authority = std::string(authority);
    parsed.target = std::string(target);
    if (parsed.target.empty() || parsed.target.front() != '/')
        parsed.target.insert(0, 1, '/');
    return parsed;
}

std::string FormatGetRequest(const HttpUrl& url, bool http11, const std::vector<HttpField>& fields)
{
    std::string request = "GET " + url.target + (http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    request += "Host: " + url.authority + "\r\n";
    for (const HttpField& field : fields) {
        if (field.name.empty() || !std::all_of(field.name.begin(), field.name.end(), IsTokenChar))
            BadRequest("not a field name: " + field.name);
        if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            BadRequest("the value of " + field.name + " holds a line end");
        request += field.name + ": " + field.value + "\r\n";
    }
    request += "\r\n";
    return request;
}

HttpResponseParser::HttpResponseParser(BodySink body) : body_(std::move(body)) {}

std::string HttpResponseParser::FieldValue(std::string_view name) const
{
    std::string joined;
    for (const HttpField& field : fields_) {
        if (!SameText(field.name, name))
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += field.value;
    }
    return joined;
}

// Adds bytes to the line being read; true once its LF has come. The line
// is kept without its CR LF (or LF alone).
bool HttpResponseParser::TakeLine(std::string_view bytes, size_t& used)
{
    const size_t end = bytes.find('\n', used);
    const size_t stop = end == std::string_view::npos ? bytes.size() : end;
    line_.append(bytes.substr(used, stop - used));
    used = end == std::string_view::npos ? bytes.size() : end + 1;
    const bool complete = end != std::string_view::npos;
    if (complete && !line_.empty() && line_.back() == '\r')
        line_.pop_back();
    // One byte of room for the CR that may still come before the LF.
    if (line_.size() > kHttpMaxLineLength + (complete ? 0 : 1))
        BadResponse("a line of the response is longer than " + std::to_string(kHttpMaxLineLength) + " bytes");
    return complete;
}

size_t HttpResponseParser::Feed(std::string_view bytes)
{
    size_t used = 0;
    if (!bytes.empty())
        anyBytes_ = true;
    while (used < bytes.size() && state_ != State::Done) {
        switch (state_) {
        case State::Length:
        case State::UntilClose:
        case State::ChunkData:
            TakeBody(bytes, used);
            break;
        default:
            if (!TakeLine(bytes, used))
                break;
            switch (state_) {
            case State::StatusLine: OnStatusLine(); break;
            case State::Fields: OnFieldLine(); break;
            case State::ChunkSize: OnChunkSizeLine(); break;
            case State::ChunkEnd:
                if (!line_.empty())
                    BadResponse("a chunk of the response is longer than its size says");
                state_ = State::ChunkSize;
                break;
            case State::Trailers: OnTrailerLine(); break;
            default: break;
            }
            line_.clear();
            if (pauseAfterHead_) {
                pauseAfterHead_ = false;
                return used;
            }
            break;
        }
    }
    return used;
}

void HttpResponseParser::OnStatusLine()
{
    // "HTTP/1.x 200 reason", the reason possibly empty or missing.
    const std::string& line = line_;
    const bool shaped = line.size() >= 12 && line.compare(0, 7, "HTTP/1.") == 0 && IsDigit(line[7]) &&
                        line[8] == ' ' && IsDigit(line[9]) && IsDigit(line[10]) && IsDigit(line[11]) &&
                        (line.size() == 12 || line[12] == ' ');
    if (!shaped)
        BadResponse("not an HTTP/1.x status line: " + line.substr(0, 80));
    statusCode_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (statusCode_ < 100)
        BadResponse("not an HTTP status code: " + line.substr(9, 3));
    statusLine_ = line;
    fields_.clear();
    state_ = State::Fields;
}

void HttpResponseParser::OnFieldLine()
{
    if (line_.empty()) {
        OnHeadEnd();
        return;
    }
    if (IsBlank(line_.front())) {
        // An old-style continuation: it belongs to the field before, joined by a blank.
        if (fields_.empty())
            BadResponse("the response's first field line starts with a blank");
        const std::string_view more = TrimBlanks(line_);
        if (fields_.back().value.size() + 1 + more.size() > kHttpMaxLineLength)
            BadResponse("a field of the response is longer than " + std::to_string(kHttpMaxLineLength) + " bytes");
        fields_.back().value += " ";
        fields_.back().value += more;
        return;
    }
    const size_t colon = line_.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::all_of(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(colon), IsTokenChar))
        BadResponse("not a header field: " + line_.substr(0, 80));
    if (fields_.size() == kHttpMaxFieldCount)
        BadResponse("the response has more than " + std::to_string(kHttpMaxFieldCount) + " header fields");
    fields_.push_back({line_.substr(0, colon), std::string(TrimBlanks(std::string_view(line_).substr(colon + 1)))});
}

void HttpResponseParser::OnHeadEnd()
{
    // A 1xx answer other than 101 comes before the real one: skip it.
    if (statusCode_ < 200 && statusCode_ != 101) {
        if (++interimResponses_ > kHttpMaxInterimResponses)
            BadResponse("the server sent more than " + std::to_string(kHttpMaxInterimResponses) +
                        " interim responses");
        state_ = State::StatusLine;
        return;
    }
    headComplete_ = true;
    pauseAfterHead_ = true;
    if (statusCode_ < 200 || statusCode_ == 204 || statusCode_ == 304) {
        state_ = State::Done;
        return;
    }
    // Transfer-Encoding wins over Content-Length. Chunked is taken off when
    // it is the last coding; other codings stay, and a body whose last
    // coding is not chunked runs to the close.
    const std::string transferEncoding = FieldValue("Transfer-Encoding");
    const std::vector<std::string_view> codings = ListItems(transferEncoding);
    if (!codings.empty()) {
        state_ = SameText(codings.back(), "chunked") ? State::ChunkSize : State::UntilClose;
        return;
    }
    const bool hasLength = std::any_of(fields_.begin(), fields_.end(),
                                       [](const HttpField& field) { return SameText(field.name, "Content-Length"); });
    if (!hasLength) {
        state_ = State::UntilClose;
        return;
    }
    const std::string lengths = FieldValue("Content-Length");
    // Several Content-Length values are allowed only when they agree.
    const std::vector<std::string_view> items = ListItems(lengths);
    uint64_t length = 0;
    if (items.empty() || !ParseLength(items.front(), length))
        BadResponse("not a valid Content-Length: " + lengths.substr(0, 80));
    for (const std::string_view item : items) {
        if (item != items.front())
            BadResponse("the Content-Length values differ: " + lengths.substr(0, 80));
    }
    remaining_ = length;
    state_ = length == 0 ? State::Done : State::Length;
}

void HttpResponseParser::OnChunkSizeLine()
{
    // chunk-size in hex, then blanks and extensions after ";" that we ignore.
    size_t digits = 0;
    uint64_t size = 0;
    for (; digits < line_.size(); ++digits) {
        const char c = Lower(line_[digits]);
        int value;
        if (IsDigit(c))
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else
            break;
        if (digits == kHttpMaxChunkSizeDigits)
            BadResponse("a chunk size of the response has more than " + std::to_string(kHttpMaxChunkSizeDigits) +
                        " digits");
        size = size * 16 + static_cast<uint64_t>(value);
    }
    const std::string_view rest = TrimBlanks(std::string_view(line_).substr(digits));
    if (digits == 0 || (!rest.empty() && rest.front() != ';'))
        BadResponse("not a chunk size: " + line_.substr(0, 80));
    remaining_ = size;
    state_ = size == 0 ? State::Trailers : State::ChunkData;
}

void HttpResponseParser::OnTrailerLine()
{
    if (line_.empty()) {
        state_ = State::Done;
        return;
    }
    if (++trailerCount_ > kHttpMaxFieldCount)
        BadResponse("the response has more than " + std::to_string(kHttpMaxFieldCount) + " trailer fields");
}

void HttpResponseParser::TakeBody(std::string_view bytes, size_t& used)
{
    std::string_view piece = bytes.substr(used);
    if (state_ != State::UntilClose && piece.size() > remaining_)
        piece = piece.substr(0, static_cast<size_t>(remaining_));
    used += piece.size();
    if (state_ != State::UntilClose) {
        remaining_ -= piece.size();
        if (remaining_ == 0)
            state_ = state_ == State::Length ? State::Done : State::ChunkEnd;
    }
    if (!piece.empty() && body_)
        body_(piece);
}

void HttpResponseParser::ConnectionClosed()
{
    if (state_ == State::UntilClose)
        state_ = State::Done;
    if (state_ == State::Done)
        return;
    if (!anyBytes_)
        BadResponse("the server closed the connection without a response");
    BadResponse("the server closed the connection before the response was complete");
}
