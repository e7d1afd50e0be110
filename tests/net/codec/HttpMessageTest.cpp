// The HTTP client's URL, request bytes and response parser, natively. Each
// response is fed whole, in 7-byte pieces and byte by byte: the result
// must not depend on how the bytes arrive.
#include "net/codec/HttpMessage.h"

#include "rtl/Text.h"

#include <gtest/gtest.h>

namespace {

// Exercises the parsing of plain-HTTP URLs, the formatting of GET requests and the incremental
// response parser against tables of literal strings. Parse runs one response through a fresh
// HttpResponseParser: body bytes arrive through the callback while Feed runs, and the status,
// status line and completeness are read once feeding has stopped. It catches nothing, so an
// EIdHTTPResponseError travels on to the test that expects it. The request tests need no parser;
// they compare the parts of an HttpUrl and the exact text built from it.
struct Parsed {
    int status = 0;
    std::string statusLine;
    std::string body;
    bool complete = false;
    size_t used = 0;  // bytes taken from the input
};

// Feeds the response in pieces, as a connection would, and closes the
// connection at the end when told to.
Parsed Parse(const std::string& response, size_t pieceSize, bool close = true)
{
    Parsed result;
    // The callback appends to result by reference, so result has to be declared before the parser
    // and outlive it.
    HttpResponseParser parser([&](std::string_view bytes) { result.body.append(bytes); });
    size_t offset = 0;
    // Stopping at completion leaves bytes after the response unfed. An empty response skips the
    // loop entirely, and the close below is then the parser's first event.
    while (offset < response.size() && !parser.Complete()) {
        const std::string_view piece = std::string_view(response).substr(offset, pieceSize);
        size_t used = 0;
        // Feed may take less than it is offered, for instance when it stops at the end of the
        // head, so the rest of the piece is offered again. The loop depends on Feed taking at
        // least one byte while the response is incomplete.
        while (used < piece.size() && !parser.Complete())
            used += parser.Feed(piece.substr(used));
        offset += used;
    }
    // The close has two outcomes: it completes a body that has no stated length, or it throws for
    // a response that was cut short. A response that is already complete doesn't need it.
    if (close && !parser.Complete())
        parser.ConnectionClosed();
    result.status = parser.StatusCode();
    result.statusLine = parser.StatusLine();
    result.complete = parser.Complete();
    result.used = offset;
    return result;
}

// SIZE_MAX stands for the whole response because substr limits the count to what is left. A size
// of 1 puts a cut at every position, including between CR and LF.
const size_t kPieceSizes[] = {SIZE_MAX, 7, 1};

}  // namespace

TEST(HttpResponse, BodiesComeOutByteForByte)
{
    // The explicit count keeps the string from ending at the first NUL, after three bytes. Eight
    // bytes are written out and the ninth is the literal's own terminating NUL, which matches the
    // Content-Length of 9 and the chunk size of 9 used below.
    const std::string binary("\x1f\x8b\x08\x00\r\n\0\xff", 9);  // the start of a gzip body, CR LF and NUL inside
    struct Case {
        const char* name;
        std::string response;
        int status;
        // Expected after the chunk framing is removed, with any gzip coding left in place. In the
        // trailer case, size 4 gives "Wiki" and the hexadecimal A, with a blank after it, gives
        // the ten digits; the extension and the trailer field add nothing.
        std::string body;
    } cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n" + binary, 200, binary},
        {"content length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, ""},
        {"equal content lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\ncontent-length: 2\r\n\r\nab", 200, "ab"},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=x\r\nWiki\r\nA \r\n0123456789\r\n0\r\n"
         "Expires: never\r\n\r\n",
         200, "Wiki0123456789"},
        {"chunked with LF alone", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n", 200, "abc"},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", 200, "hi"},
        {"gzip coding stays, chunked goes",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n9\r\n" + binary +
             "\r\n0\r\n\r\n",
         200, binary},
        {"last coding not chunked runs to the close",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + binary, 200, binary},
        {"no length runs to the close", "HTTP/1.0 200 OK\r\n\r\n<html>\r\nmine\r\n", 200, "<html>\r\nmine\r\n"},
        {"interim responses skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         200, "ok"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 204, ""},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", 200, "x"},
        {"folded field", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 1\r\n\r\nx", 200, "x"},
    };
    for (const Case& c : cases) {
        for (const size_t pieceSize : kPieceSizes) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << pieceSize);
            // Parse closes the connection by default, which the cases without a usable length need
            // in order to complete.
            const Parsed parsed = Parse(c.response, pieceSize);
            EXPECT_TRUE(parsed.complete);
            EXPECT_EQ(parsed.status, c.status);
            EXPECT_EQ(parsed.body, c.body);
        }
    }
}

TEST(HttpResponse, StopsAfterTheHeadAndAfterTheResponse)
{
    // The body is three bytes long, so EXTRA lies beyond the response. The X-A field comes twice,
    // in different case, to show how repeated fields are read.
    const std::string response = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nX-A: 1\r\nx-a: 2\r\n\r\nabcEXTRA";
    std::string body;
    HttpResponseParser parser([&](std::string_view bytes) { body.append(bytes); });

    // Although the whole response is offered, Feed stops at the blank line. A caller can therefore
    // look at the status and fields before any body byte reaches the callback.
    const size_t head = parser.Feed(response);
    EXPECT_EQ(head, response.find("abc")) << "the first feed ends with the head";
    EXPECT_TRUE(parser.HeadComplete());
    EXPECT_FALSE(parser.Complete());
    EXPECT_EQ(body, "");
    EXPECT_EQ(parser.StatusCode(), 404);
    EXPECT_EQ(parser.StatusLine(), "HTTP/1.1 404 Not Found");
    // Names match in any case, and the values of repeated fields are joined with a comma and a
    // blank in the order they arrived.
    EXPECT_EQ(parser.FieldValue("X-a"), "1, 2");
    EXPECT_EQ(parser.FieldValue("Missing"), "");

    // Eight bytes are offered here and three are taken, which completes the response.
    EXPECT_EQ(parser.Feed(std::string_view(response).substr(head)), 3u) << "what follows the response is not taken";
    EXPECT_TRUE(parser.Complete());
    EXPECT_EQ(body, "abc");
    // A complete parser takes nothing more, so a loop around Feed must test Complete as well as
    // the byte count.
    EXPECT_EQ(parser.Feed("more"), 0u);
}

TEST(HttpResponse, BrokenFramingAndOverBoundsAreErrors)
{
    const std::string longLine(kHttpMaxLineLength + 1, 'a');
    std::string manyFields = "HTTP/1.1 200 OK\r\n";
    // The <= makes one field more than the bound: X-0 to X-100 are 101 fields. The interim loop
    // below passes its bound of 8 in the same way, with nine responses.
    for (size_t i = 0; i <= kHttpMaxFieldCount; ++i)
        manyFields += "X-" + std::to_string(i) + ": v\r\n";
    std::string manyInterim;
    for (int i = 0; i <= kHttpMaxInterimResponses; ++i)
        manyInterim += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string response;
        // The full text is compared, and the bounds appear in it as digits, so changing a bound
        // constant means changing these strings too. In the folded case each line has 8183 letters
        // and stays within 8192, but the joined field does not. The 19-digit Content-Length would
        // fit in 64 bits and is still refused.
        const wchar_t* message;
    } cases[] = {
        {"status line too long", "HTTP/1.1 200 " + longLine + "\r\n\r\n",
         L"a line of the response is longer than 8192 bytes"},
        {"field line too long without an end", "HTTP/1.1 200 OK\r\nX: " + longLine,
         L"a line of the response is longer than 8192 bytes"},
        {"folded field too long", "HTTP/1.1 200 OK\r\nX: a\r\n " + longLine.substr(10) + "\r\n " +
                                      longLine.substr(10) + "\r\n\r\n",
         L"a field of the response is longer than 8192 bytes"},
        {"too many fields", manyFields + "\r\n", L"the response has more than 100 header fields"},
        {"too many interim responses", manyInterim, L"the server sent more than 8 interim responses"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", L"not an HTTP/1.x status line: SSH-2.0-OpenSSH"},
        {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", L"not an HTTP/1.x status line: HTTP/2 200"},
        {"status code below 100", "HTTP/1.1 099 Odd\r\n\r\n", L"not an HTTP status code: 099"},
        {"field without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", L"not a header field: NoColon"},
        {"blank before the colon", "HTTP/1.1 200 OK\r\nName : v\r\n\r\n", L"not a header field: Name : v"},
        {"fold without a field", "HTTP/1.1 200 OK\r\n folded\r\n\r\n",
         L"the response's first field line starts with a blank"},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", L"not a valid Content-Length: -1"},
        {"length too long", "HTTP/1.1 200 OK\r\nContent-Length: 1234567890123456789\r\n\r\n",
         L"not a valid Content-Length: 1234567890123456789"},
        {"lengths differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         L"the Content-Length values differ: 1, 2"},
        {"chunk size too many digits", chunked + "1000000000000000\r\n",
         L"a chunk size of the response has more than 15 digits"},
        {"chunk size not hex", chunked + "xyz\r\n", L"not a chunk size: xyz"},
        {"chunk size with junk", chunked + "5 5\r\n", L"not a chunk size: 5 5"},
        {"chunk longer than its size", chunked + "2\r\nabc\r\n0\r\n\r\n",
         L"a chunk of the response is longer than its size says"},
        {"cut short in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         L"the server closed the connection before the response was complete"},
        {"cut short in a chunk", chunked + "5\r\nab",
         L"the server closed the connection before the response was complete"},
        {"cut short in the head", "HTTP/1.1 200 OK\r\nContent-Le",
         L"the server closed the connection before the response was complete"},
        {"closed without a response", "", L"the server closed the connection without a response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped because the exception is what counts. The cut-short cases and
            // the empty one throw only when Parse closes the connection.
            Parse(c.response, 5);
            // Reached when Parse returns normally; the failure is recorded and the remaining cases
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const EIdHTTPResponseError& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST(HttpRequest, UrlsOfPlainHttp)
{
    struct Case {
        const char* url;
        // The host has no brackets around an IPv6 address and keeps its letter case, while
        // authority keeps the brackets.
        std::string host;
        uint16_t port;
        std::string authority, target;
    } cases[] = {
        {"http://checkip.example.org/", "checkip.example.org", 80, "checkip.example.org", "/"},
        {"HTTP://Example.org", "Example.org", 80, "Example.org", "/"},
        {"http://127.0.0.1:8080/a/b?c=d#top", "127.0.0.1", 8080, "127.0.0.1:8080", "/a/b?c=d"},
        {"http://[::1]:65535?x", "::1", 65535, "[::1]:65535", "/?x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpUrl url = ParseHttpUrl(c.url);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.authority, c.authority);
        EXPECT_EQ(url.target, c.target);
    }
    // Ports 0 and 65536 lie just outside the accepted range, whose top, 65535, is in the table
    // above. Blanks and line breaks are refused because the target is copied into the request
    // line.
    for (const char* bad : {"https://example.org/", "ftp://x/", "http://", "http://user:pw@host/", "http://h:0/",
                            "http://h:65536/", "http://h:8x/", "http://[::1/", "http://[::1]x/", "http://h/a b",
                            "http://h/\r\nX: y"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseHttpUrl(bad), EIdHTTPRequestError);
    }
}

TEST(HttpRequest, GetRequestHasHostFirstThenTheFieldsInOrder)
{
    const HttpUrl url = ParseHttpUrl("http://127.0.0.1:5000/");
    // Host is the URL's authority, so it carries the port 5000. The caller's fields follow in the
    // order given.
    EXPECT_EQ(FormatGetRequest(url, true, {{"User-Agent", "Mozilla/5.0 (x)"}, {"Keep-Alive", "300"}}),
              "GET / HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nUser-Agent: Mozilla/5.0 (x)\r\nKeep-Alive: 300\r\n\r\n");
    EXPECT_EQ(FormatGetRequest(url, false, {}), "GET / HTTP/1.0\r\nHost: 127.0.0.1:5000\r\n\r\n");
    // A line break in a value would end its field and start another one, so it raises an error
    // instead of being sent.
    EXPECT_THROW(FormatGetRequest(url, true, {{"X", "a\r\nInjected: 1"}}), EIdHTTPRequestError);
    EXPECT_THROW(FormatGetRequest(url, true, {{"Bad Name", "v"}}), EIdHTTPRequestError);
    EXPECT_THROW(FormatGetRequest(url, true, {{"", "v"}}), EIdHTTPRequestError);
}
