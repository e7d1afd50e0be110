// A plain-text mail as it goes over SMTP: the headers (non-ASCII text as
// RFC 2047 encoded words), and the body in the message's character set,
// Base64-encoded so that it passes every server, also one without 8BITMIME.
// Turning text into the character set's bytes is the caller's: the
// conversion tables belong to the system.
#pragma once

#include "net/codec/AddressList.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Text to the bytes of the message's character set.
using CharsetEncoder = std::function<std::string(std::wstring_view)>;

std::string Base64Encode(std::string_view bytes);

// Header text: printable ASCII stays as it is; anything else becomes
// encoded words, each holding whole characters, folded onto further lines
// so that no line is longer than 76 characters (RFC 2047). `column` is how
// much of the first line the field name already takes ("Subject: " is 9).
std::string EncodeHeaderText(std::wstring_view text, std::string_view charset, const CharsetEncoder& encode,
                             size_t column = 0);

// The local time of the Date header, with its distance from UTC.
struct MailDate {
    int year, month, day;  // month 1 to 12
    int dayOfWeek;         // 0 is Sunday
    int hour, minute, second;
    int utcOffsetMinutes;  // east of UTC is positive
};
std::string FormatMailDate(const MailDate& date);

struct MailContent {
    MailAddress from;
    std::vector<MailAddress> to;
    std::wstring subject;
    std::wstring body;
    std::string charset;
    MailDate date;
    std::string messageId;  // with its angle brackets
};

// The whole message, headers and body, lines ending in CR LF.
std::string ComposeMessage(const MailContent& mail, const CharsetEncoder& encode);
