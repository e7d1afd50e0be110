/*
 * Turns the bytes of an SMTP server's answers into whole replies and prepares what the client
 * sends back. Feed cuts the stream into lines, keeping an unfinished one in partial_; TakeLine
 * gathers lines in current_ until the last line of a reply, then queues it in complete_, where
 * Next takes replies in order of arrival. The remaining functions hold no state: they search an
 * EHLO reply for a login method, frame a message for DATA and choose the name for the greeting.
 */
#include "net/codec/SmtpProtocol.h"

#include "rtl/Text.h"

#include <algorithm>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

// Each line gets the code and a blank, even where the server sent a hyphen: "250-a" and "250 b"
// give "250 a" and "250 b".
std::string SmtpReply::Text() const
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != 0)
            text += "\r\n";
        text += std::to_string(code);
        text += ' ';
        text += lines[i];
    }
    return text;
}

void SmtpReplyReader::Feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            // Checked before appending, so partial_ never exceeds kMaxLine. A CR counts here, as
            // it is removed only once the LF has come.
            if (partial_.size() + bytes.size() > kMaxLine)
                throw EIdReplyRFCError(L"The server's reply line is too long");
            partial_.append(bytes);
            return;
        }
        if (partial_.size() + end > kMaxLine)
            throw EIdReplyRFCError(L"The server's reply line is too long");
        partial_.append(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        std::string line = std::move(partial_);
        partial_.clear();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        TakeLine(line);
    }
}

void SmtpReplyReader::TakeLine(std::string_view line)
{
    // "250-more follows", "250 last line", or a bare "250".
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        throw EIdReplyRFCError(L"The server's reply is not SMTP: " + Utf8ToWide(line.substr(0, 80)));
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // Lines already in current_ mean that a reply is still open, so even an empty text must be
    // stored below.
    if (!current_.lines.empty() && code != current_.code)
        throw EIdReplyRFCError(L"The server's reply changes its code between lines");
    if (current_.lines.size() == kMaxLines)
        throw EIdReplyRFCError(L"The server's reply has too many lines");
    current_.code = code;
    current_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    if (line.size() == 3 || line[3] == ' ') {
        complete_.push_back(std::move(current_));
        current_ = SmtpReply();
    }
}

std::optional<SmtpReply> SmtpReplyReader::Next()
{
    if (complete_.empty())
        return std::nullopt;
    SmtpReply reply = std::move(complete_.front());
    complete_.pop_front();
    return reply;
}

bool OffersAuthLogin(const SmtpReply& ehloReply)
{
    // The first line is the greeting; each further line is one feature.
    for (size_t i = 1; i < ehloReply.lines.size(); ++i) {
        const std::string feature = Upper(ehloReply.lines[i]);
        if (feature.compare(0, 5, "AUTH ") != 0 && feature.compare(0, 5, "AUTH=") != 0)
            continue;
        size_t start = 5;
        while (start < feature.size()) {
            // For "AUTH PLAIN LOGIN" the first word is 5 to 10 and the next 11 to 16. Without a
            // further blank, end is the size and start passes it, which ends the loop.
            const size_t end = std::min(feature.find(' ', start), feature.size());
            if (feature.compare(start, end - start, "LOGIN") == 0)
                return true;
            start = end + 1;
        }
    }
    return false;
}

std::string DotStuff(std::string_view message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 32 + 8);
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (lineStart && c == '.')
            out.push_back('.');
        lineStart = false;
        if (c == '\r' || c == '\n') {
            // CR LF is taken as one line end; a lone CR or LF also becomes CR LF.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
        } else {
            out.push_back(c);
        }
    }
    // The closing dot must stand on a line of its own. An empty message still counts as at a line
    // start and gives just the dot line.
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

std::string GreetingName(std::string_view fullyQualifiedName, std::string_view ownAddress)
{
    std::string_view name = fullyQualifiedName;
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    // The search for a dot comes first, so front and back are never called on an empty name.
    bool usable = name.find('.') != std::string_view::npos && name.front() != '.' && name.back() != '.';
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            usable = false;
    if (usable)
        return std::string(name);
    const bool ipv6 = ownAddress.find(':') != std::string_view::npos;
    return (ipv6 ? "[IPv6:" : "[") + std::string(ownAddress) + "]";
}
