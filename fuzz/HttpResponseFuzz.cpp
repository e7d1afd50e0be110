// The HTTP client's response parser, fed a server's bytes in pieces of any
// size and closed at the end. It may refuse the response, but only with its
// own error; it never takes more than it was given, never holds a line past
// the bound, and gives the same body however the bytes are cut. The body
// goes on as it arrives, so a response refused late has handed on the part
// before the fault (the fetch leaves that part in its file): the same part
// however the bytes are cut, and never more bytes than the parser was given.
#include "net/codec/HttpMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The body handed on, the bytes the parser used, and the bytes it was
// given (the piece whose Feed raised included).
struct Outcome {
    bool refused = false;
    bool complete = false;
    std::string body;
    size_t used = 0;
    size_t given = 0;
};

Outcome Run(std::string_view response, const std::string_view cuts)
{
    Outcome outcome;
    HttpResponseParser parser([&](std::string_view bytes) { outcome.body.append(bytes); });
    size_t cut = 0;
    try {
        while (outcome.used < response.size() && !parser.Complete()) {
            const size_t size = cuts.empty() ? response.size() : 1 + static_cast<unsigned char>(cuts[cut++ % cuts.size()]) % 32;
            const std::string_view piece = response.substr(outcome.used, size);
            outcome.given = outcome.used + piece.size();
            const size_t taken = parser.Feed(piece);
            Check(taken <= piece.size());
            Check(taken > 0 || parser.Complete());
            outcome.used += taken;
        }
        if (!parser.Complete())
            parser.ConnectionClosed();
        outcome.complete = parser.Complete();
        Check(outcome.complete);
        Check(parser.HeadComplete());
        Check(parser.StatusLine().size() <= kHttpMaxLineLength);
        Check(parser.Fields().size() <= kHttpMaxFieldCount);
        Check(outcome.body.size() <= outcome.used);
    } catch (const EIdHTTPResponseError&) {
        outcome.refused = true;
    }
    Check(outcome.body.size() <= outcome.given);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first bytes up to a NUL pick the cuts; the rest is the response.
    const size_t split = std::min(input.find('\0'), std::min<size_t>(input.size(), 16));
    const std::string_view cuts = input.substr(0, split);
    const std::string_view response = input.substr(std::min(split + 1, input.size()));

    const Outcome whole = Run(response, {});
    const Outcome pieces = Run(response, cuts.empty() ? std::string_view("\x01") : cuts);
    Check(whole.refused == pieces.refused);
    Check(whole.body == pieces.body);
    if (!whole.refused)
        Check(whole.used == pieces.used);
    return 0;
}
