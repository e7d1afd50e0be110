// Any bytes from a mail server, cut into reads at the places the first
// byte picks: replies come out whole or the reader raises its own error,
// and the same replies (and the same refusal, after the same replies) come
// out however the bytes are cut. The same bytes as a message for DATA: every line ends in CR LF,
// only the closing line is a lone ".", and taking the added dots off again
// gives the message with its line ends made CR LF.
#include "net/codec/SmtpProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Outcome {
    std::vector<SmtpReply> replies;
    bool refused = false;
    bool pending = false;
};

Outcome Read(std::string_view stream, size_t step)
{
    Outcome outcome;
    SmtpReplyReader reader;
    const auto takeReplies = [&] {
        while (auto reply = reader.Next()) {
            Check(reply->code >= 0 && reply->code <= 999 && !reply->lines.empty());
            Check(reply->lines.size() <= SmtpReplyReader::kMaxLines);
            OffersAuthLogin(*reply);
            (void)reply->Text();
            outcome.replies.push_back(std::move(*reply));
        }
    };
    try {
        for (size_t at = 0; at < stream.size(); at += step) {
            reader.Feed(stream.substr(at, step));
            takeReplies();
        }
    } catch (const EIdReplyRFCError&) {
        // The replies that came whole before the fault are still there.
        outcome.refused = true;
        takeReplies();
    }
    outcome.pending = reader.Pending();
    return outcome;
}

// The message with CR LF, a lone CR and a lone LF each made CR LF, and CR
// LF after a last line that has none.
std::string WithCrLf(std::string_view message)
{
    std::string out;
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\r' || message[i] == '\n') {
            if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else {
            out.push_back(message[i]);
        }
    }
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out;
}

void CheckDotStuff(std::string_view message)
{
    const std::string stuffed = DotStuff(message);
    std::string unstuffed;
    size_t start = 0;
    bool closed = false;
    while (start < stuffed.size()) {
        Check(!closed);  // nothing after the closing line
        const size_t end = stuffed.find("\r\n", start);
        Check(end != std::string::npos);
        const std::string_view line = std::string_view(stuffed).substr(start, end - start);
        Check(line.find_first_of("\r\n") == std::string_view::npos);
        if (line == ".") {
            closed = true;
        } else {
            unstuffed += !line.empty() && line.front() == '.' ? line.substr(1) : line;
            unstuffed += "\r\n";
        }
        start = end + 2;
    }
    Check(closed);
    Check(unstuffed == WithCrLf(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 16;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const Outcome cut = Read(stream, step);
    const Outcome whole = Read(stream, stream.size() + 1);
    Check(cut.refused == whole.refused);
    Check(cut.replies.size() == whole.replies.size());
    for (size_t i = 0; i < cut.replies.size(); ++i)
        Check(cut.replies[i].code == whole.replies[i].code && cut.replies[i].lines == whole.replies[i].lines);
    if (!whole.refused)
        Check(cut.pending == whole.pending);
    CheckDotStuff(stream);
    return 0;
}
