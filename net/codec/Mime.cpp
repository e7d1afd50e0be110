#include "net/codec/Mime.h"

#include "rtl/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// RFC 2047: an encoded word holds at most 75 characters, and a header line
// that holds one at most 76.
constexpr size_t kEncodedWordLimit = 75;
constexpr size_t kEncodedLineLimit = 76;
constexpr size_t kBodyLineBytes = 57;     // 76 Base64 characters a line
constexpr size_t kPlainHeaderLimit = 900; // below the 998 that a header line may hold

bool IsPlainHeaderText(std::wstring_view text)
{
    if (text.size() > kPlainHeaderLimit || text.find(L"=?") != std::wstring_view::npos)
        return false;
    for (wchar_t c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

std::string QuotedName(std::wstring_view name)
{
    std::string out = "\"";
    for (wchar_t c : name) {
        if (c == L'"' || c == L'\\')
            out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
    return out;
}

size_t LastLineLength(std::string_view text)
{
    const size_t fold = text.rfind('\n');
    return fold == std::string_view::npos ? text.size() : text.size() - fold - 1;
}

// One address of a From or To header whose line already holds `column`
// characters; `after` more (a comma) follow it on its last line. A display
// name in encoded words puts the mailbox on a line of its own when it
// would push the last word's line past 76.
std::string AddressHeader(const MailAddress& address, std::string_view charset, const CharsetEncoder& encode,
                          size_t column, size_t after)
{
    const std::string mailbox = WideToUtf8(address.address);  // ASCII, as the parser ensures
    if (address.name.empty())
        return mailbox;
    if (IsPlainHeaderText(address.name))
        return QuotedName(address.name) + " <" + mailbox + ">";
    std::string name = EncodeHeaderText(address.name, charset, encode, column);
    const size_t lineLength = (name.find('\n') == std::string::npos ? column : 0) + LastLineLength(name);
    const bool fold = lineLength + 2 + mailbox.size() + 1 + after > kEncodedLineLimit;
    return name + (fold ? "\r\n <" : " <") + mailbox + ">";
}

std::string TwoDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::string Base64Encode(std::string_view bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned triple = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[triple >> 18]);
        out.push_back(kAlphabet[(triple >> 12) & 63]);
        out.push_back(kAlphabet[(triple >> 6) & 63]);
        out.push_back(kAlphabet[triple & 63]);
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned triple = static_cast<uint8_t>(bytes[i]) << 16 | (two ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0);
        out.push_back(kAlphabet[triple >> 18]);
        out.push_back(kAlphabet[(triple >> 12) & 63]);
        out.push_back(two ? kAlphabet[(triple >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string EncodeHeaderText(std::wstring_view text, std::string_view charset, const CharsetEncoder& encode,
                             size_t column)
{
    if (IsPlainHeaderText(text))
        return std::string(text.begin(), text.end());
    const std::string prefix = "=?" + std::string(charset) + "?B?";
    // The bytes that one word can carry on a line that already holds `used`
    // characters: whole groups of four Base64 characters.
    const auto room = [&](size_t used) {
        const size_t width = std::min(kEncodedWordLimit, kEncodedLineLimit - std::min(used, kEncodedLineLimit));
        const size_t overhead = prefix.size() + 2;
        return width > overhead ? (width - overhead) / 4 * 3 : 0;
    };
    size_t capacity = room(column);
    std::string out;
    std::string chunk;
    auto flush = [&] {
        if (chunk.empty())
            return;
        if (!out.empty())
            out += "\r\n ";
        out += prefix + Base64Encode(chunk) + "?=";
        chunk.clear();
        capacity = room(1);  // each further word starts a line after its blank
    };
    for (size_t i = 0; i < text.size();) {
        // One character: a surrogate pair stays together.
        size_t length = 1;
        if (sizeof(wchar_t) == 2 && text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size())
            length = 2;
        const std::string bytes = encode(text.substr(i, length));
        if (!chunk.empty() && chunk.size() + bytes.size() > capacity)
            flush();
        chunk += bytes;
        i += length;
    }
    flush();
    return out;
}

std::string FormatMailDate(const MailDate& date)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int offset = std::abs(date.utcOffsetMinutes);
    return std::string(kDays[date.dayOfWeek % 7]) + ", " + std::to_string(date.day) + " " +
           kMonths[(date.month + 11) % 12] + " " + std::to_string(date.year) + " " + TwoDigits(date.hour) + ":" +
           TwoDigits(date.minute) + ":" + TwoDigits(date.second) + " " + (date.utcOffsetMinutes < 0 ? "-" : "+") +
           TwoDigits(offset / 60) + TwoDigits(offset % 60);
}

std::string ComposeMessage(const MailContent& mail, const CharsetEncoder& encode)
{
    std::string out;
    out += "From: " + AddressHeader(mail.from, mail.charset, encode, 6, 0) + "\r\n";
    for (size_t i = 0; i < mail.to.size(); ++i) {
        const size_t after = i + 1 < mail.to.size() ? 1 : 0;  // the comma
        out += i == 0 ? "To: " + AddressHeader(mail.to[i], mail.charset, encode, 4, after)
                      : ",\r\n " + AddressHeader(mail.to[i], mail.charset, encode, 1, after);
    }
    if (!mail.to.empty())
        out += "\r\n";
    out += "Subject: " + EncodeHeaderText(mail.subject, mail.charset, encode, 9) + "\r\n";
    out += "Date: " + FormatMailDate(mail.date) + "\r\n";
    out += "Message-ID: " + mail.messageId + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=" + mail.charset + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    const std::string body = encode(mail.body);
    for (size_t i = 0; i < body.size(); i += kBodyLineBytes)
        out += Base64Encode(std::string_view(body).substr(i, kBodyLineBytes)) + "\r\n";
    return out;
}
