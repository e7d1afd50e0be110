// The message's form, with UTF-8 standing in for the system's character
// set conversion. The Windows tests check Big5 itself against a real
// server and a real mail parser.
#include "net/codec/Mime.h"

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks Base64, header encoding, the mail date and whole composed messages, mostly by taking the
// output apart again and comparing it with the input. ToUtf8 is handed to the encoder as its
// character conversion, separately from the charset label, so the label can say big5 while the
// bytes are UTF-8. Base64Decode undoes the encoding independently of the code under test. The
// composing tests share kDate, which keeps the Date header the same on every run.
std::string ToUtf8(std::wstring_view text) { return WideToUtf8(text); }

// Reverses Base64, for checking only.
std::string Base64Decode(std::string_view text)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const size_t value = kAlphabet.find(c);
        // Padding and line breaks are passed over, so a folded body can be decoded in one call.
        // Leftover bits are not cleared at padding, so separately encoded words must be decoded
        // one at a time.
        if (value == std::string::npos)
            continue;
        // Each character adds six bits, and a byte comes out once eight are held. For "Zg==", Z is
        // 25 and g is 32, giving 1632 in twelve bits; shifted right by four that is 102, the
        // letter f. Old bits running off the top do no harm.
        bits = bits << 6 | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// The last number is the offset from UTC in minutes: 480 is eight hours, written +0800. The 2
// after the day is the weekday.
const MailDate kDate{2026, 12, 15, 2, 9, 5, 3, 480};  // a Tuesday, 09:05:03

}  // namespace

TEST(Mime, Base64MatchesTheStandardVectors)
{
    // The lengths cover no padding, one and two padding signs. The last pair has bytes above 0x7F,
    // which must not be sign-extended.
    const char* vectors[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
                                {"\xFF\xFE", "//4="}};
    for (const auto& v : vectors) {
        SCOPED_TRACE(v[0]);
        EXPECT_EQ(Base64Encode(v[0]), v[1]);
    }
}

TEST(Mime, HeaderTextIsEncodedOnlyWhenItMustBe)
{
    EXPECT_EQ(EncodeHeaderText(L"Subject of Test Mail", "utf-8", ToUtf8), "Subject of Test Mail");
    EXPECT_EQ(EncodeHeaderText(L"測試", "utf-8", ToUtf8), "=?utf-8?B?" + Base64Encode("測試") + "?=");
    // Text that would read as an encoded word, or that holds a line break, is encoded too.
    EXPECT_EQ(EncodeHeaderText(L"=?x?", "utf-8", ToUtf8).rfind("=?utf-8?B?", 0), 0u);
    // No line feed may remain at all, not even a fold, or the text after it could be read as a Bcc
    // header of its own.
    const std::string broken = EncodeHeaderText(L"a\r\nBcc: x@evil.test", "utf-8", ToUtf8);
    EXPECT_EQ(broken.find('\n'), std::string::npos) << broken;
}

TEST(Mime, LongHeaderTextFoldsIntoWordsOfWholeCharacters)
{
    // Forty repeats of ten UTF-8 bytes make 400. A word of 75 characters has 63 left after its
    // prefix and suffix, room for 60 Base64 characters or 45 bytes, so at least nine words are
    // needed.
    std::wstring subject;
    for (int i = 0; i < 40; ++i)
        subject += L"監控\U0001F512";  // three-byte and four-byte characters, and a surrogate pair on Windows
    const std::string encoded = EncodeHeaderText(subject, "utf-8", ToUtf8);
    std::string decoded;
    size_t start = 0;
    for (;;) {
        const size_t end = encoded.find("\r\n ", start);
        const std::string word = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(word.size(), 75u);
        // Must hold before the next step, which cuts off ten characters of prefix and two of
        // suffix by position.
        ASSERT_EQ(word.rfind("=?utf-8?B?", 0), 0u) << word;
        const std::string bytes = Base64Decode(word.substr(10, word.size() - 12));
        EXPECT_EQ(WideToUtf8(Utf8ToWide(bytes)), bytes) << "a word ends inside a character";
        decoded += bytes;
        if (end == std::string::npos)
            break;
        // Skips the CR, LF and blank that separate two words.
        start = end + 3;
    }
    EXPECT_EQ(Utf8ToWide(decoded), subject);
}

TEST(Mime, DateIsInTheHeaderForm)
{
    EXPECT_EQ(FormatMailDate(kDate), "Tue, 15 Dec 2026 09:05:03 +0800");
    // A negative offset is split into hours and minutes: -210 is three hours and thirty minutes,
    // so -0330. The day of the month gets no leading zero.
    EXPECT_EQ(FormatMailDate({2027, 1, 1, 5, 23, 59, 59, -210}), "Fri, 1 Jan 2027 23:59:59 -0330");
}

TEST(Mime, ComposesHeadersAndABase64Body)
{
    MailContent mail;
    mail.from = ParseAddress(L"監控 <monitor@example.test>");
    // The comma inside the quoted name must not split the list, so this gives two addresses.
    mail.to = ParseAddressList(L"a@example.test, \"Lee, Ann\" <ann@example.test>");
    mail.subject = L"測試";
    // These 105 bytes become 140 Base64 characters, enough to need a second line. The line with a
    // single dot disappears in the encoding.
    mail.body = std::wstring(100, L'x') + L"\r\n.\r\n";
    mail.charset = "utf-8";
    mail.date = kDate;
    mail.messageId = "<1.2@example.test>";
    const std::string message = ComposeMessage(mail, ToUtf8);

    const size_t split = message.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    // Keeps the CR LF of the last header and leaves out the blank line.
    const std::string headers = message.substr(0, split + 2);
    EXPECT_EQ(headers, "From: =?utf-8?B?" + Base64Encode("監控") + "?= <monitor@example.test>\r\n"
                       "To: a@example.test,\r\n \"Lee, Ann\" <ann@example.test>\r\n"
                       "Subject: =?utf-8?B?" + Base64Encode("測試") + "?=\r\n"
                       "Date: Tue, 15 Dec 2026 09:05:03 +0800\r\n"
                       "Message-ID: <1.2@example.test>\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: base64\r\n");
    const std::string body = message.substr(split + 4);
    for (size_t start = 0; start < body.size();) {
        const size_t end = body.find("\r\n", start);
        // The last body line needs its CR LF too, otherwise the search fails here.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 76u);
        start = end + 2;
    }
    EXPECT_EQ(Base64Decode(body), WideToUtf8(mail.body));
}

TEST(Mime, NoHeaderLineWithEncodedWordsIsLongerThan76)
{
    std::wstring longName;
    for (int i = 0; i < 30; ++i)
        longName += L"監控";
    const struct {
        const char* name;
        std::wstring from;
        std::wstring to;
        std::wstring subject;
    } cases[] = {
        {"a long subject", L"monitor@example.test", L"a@example.test", longName},
        {"a short subject", L"monitor@example.test", L"a@example.test", L"測試郵件"},
        {"long names in From and To", longName + L" <monitor@example.test>",
         L"a@example.test, " + longName + L" <ann@example.test>, 李 <b@example.test>", L"測"},
        {"a name that fills its line, then a long mailbox", L"監控監控監控監控監控監控 <" + std::wstring(40, L'm') + L"@example.test>",
         L"監控監控監控監控監控監控 <" + std::wstring(40, L'a') + L"@example.test>, c@example.test", L"測"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailContent mail;
        mail.from = ParseAddress(c.from);
        mail.to = ParseAddressList(c.to);
        mail.subject = c.subject;
        mail.charset = "big5";  // the program's: nine characters of prefix
        mail.date = kDate;
        mail.messageId = "<1.2@example.test>";
        const std::string message = ComposeMessage(mail, ToUtf8);
        const std::string headers = message.substr(0, message.find("\r\n\r\n") + 2);
        // The two extra characters kept above guarantee that each header line ends in CR LF, so
        // the search for the end succeeds every time.
        for (size_t start = 0; start < headers.size();) {
            const size_t end = headers.find("\r\n", start);
            const std::string line = headers.substr(start, end - start);
            // Lines without an encoded word are exempt from the limit, since a long mailbox cannot
            // be folded.
            if (line.find("=?") != std::string::npos) {
                EXPECT_LE(line.size(), 76u) << line;
            }
            start = end + 2;
        }
        // Unfolded and decoded, every text is whole.
        std::string decoded;
        // Each word is decoded separately, because its padding would shift the bits of the next.
        // The 9 is the length of the prefix.
        for (size_t at = headers.find("=?big5?B?"); at != std::string::npos; at = headers.find("=?big5?B?", at + 1))
            decoded += Base64Decode(headers.substr(at + 9, headers.find("?=", at + 9) - at - 9));
        // A search and not an equality, as the decoded text also holds the names from From and To.
        EXPECT_NE(decoded.find(ToUtf8(c.subject)), std::string::npos);
        if (!mail.from.name.empty()) {
            EXPECT_NE(decoded.find(ToUtf8(mail.from.name)), std::string::npos);
        }
        EXPECT_NE(headers.find(ToUtf8(mail.from.address)), std::string::npos);
    }
}
