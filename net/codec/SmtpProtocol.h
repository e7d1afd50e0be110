// The text side of SMTP: reading the server's replies (one or several
// lines, in whatever pieces the network delivers them), the features of an
// EHLO reply, and the message text as DATA carries it.
#pragma once

#include "rtl/Exception.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A reply that breaks the protocol's form (no three-digit code, a code that
// changes within one reply, a line or a reply beyond the bounds).
class EIdReplyRFCError : public Exception {
public:
    using Exception::Exception;
};

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;  // the text of each line, after the code and its separator

    // "250 first line" and the further lines, as the server wrote them,
    // joined by CR LF: what an error report shows.
    std::string Text() const;
};

class SmtpReplyReader {
public:
    static constexpr size_t kMaxLine = 4096;  // far beyond the 512 that servers must keep to
    static constexpr size_t kMaxLines = 256;

    // Takes the next bytes from the connection. Raises EIdReplyRFCError as
    // soon as what arrived cannot be the start of a well-formed reply.
    void Feed(std::string_view bytes);
    // The oldest complete reply, if one has arrived.
    std::optional<SmtpReply> Next();
    bool Pending() const { return !partial_.empty() || !current_.lines.empty(); }

private:
    void TakeLine(std::string_view line);

    std::string partial_;     // the start of a line whose end has not come
    SmtpReply current_;       // lines of a reply that is not finished
    std::deque<SmtpReply> complete_;
};

// True when an EHLO reply offers AUTH with the LOGIN method ("AUTH LOGIN
// PLAIN", or the older "AUTH=LOGIN").
bool OffersAuthLogin(const SmtpReply& ehloReply);

// The message text ready for DATA: every line ends in CR LF (a bare LF or
// CR becomes CR LF), a line that starts with "." gets another in front, and
// the closing "." line follows.
std::string DotStuff(std::string_view message);

// The name that a client gives in EHLO (RFC 5321, 4.1.1.1): its fully
// qualified domain name when the one it knows has a dot and only the
// letters, digits, hyphens and dots of a host name (a trailing dot left
// off); otherwise the address of its own end of the connection as an
// address literal, "[192.0.2.1]" or "[IPv6:2001:db8::1]".
std::string GreetingName(std::string_view fullyQualifiedName, std::string_view ownAddress);
