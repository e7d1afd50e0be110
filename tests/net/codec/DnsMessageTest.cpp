// The DNS codec against answers built byte by byte, as a server would send
// them, and against the malformed ones that a hostile server could send.
#include "net/codec/DnsMessage.h"

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes a message in wire form; names are given as already-encoded bytes
// so that a test can place compression pointers by hand.
struct Wire {
    std::string bytes;

    Wire& U16(uint16_t v)
    {
        bytes.push_back(static_cast<char>(v >> 8));
        bytes.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    Wire& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
    Wire& Raw(std::string_view raw)
    {
        bytes.append(raw);
        return *this;
    }
    Wire& Header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns, uint16_t ar)
    {
        return U16(id).U16(flags).U16(qd).U16(an).U16(ns).U16(ar);
    }
};

const std::string kExampleCom("\x07" "example" "\x03" "com" "\0", 13);  // at offset 12 in every answer
const std::string kPointerToExample("\xC0\x0C", 2);

// An answer to "example.com MX" with two exchangers, the second name
// compressed twice over, and the first exchanger's address as additional.
std::string TwoMxAnswer(uint16_t id = 0x1234)
{
    Wire w;
    w.Header(id, 0x8180, 1, 2, 0, 1).Raw(kExampleCom).U16(dns::kTypeMX).U16(dns::kClassIN);
    // offset 29: first MX record; its exchanger starts at offset 43
    w.Raw(kPointerToExample).U16(dns::kTypeMX).U16(1).U32(3600).U16(9).U16(10).Raw(std::string("\x04mx01", 5)).Raw(kPointerToExample);
    // second MX, its exchanger "mx02" and a pointer to offset 12
    w.Raw(kPointerToExample).U16(dns::kTypeMX).U16(1).U32(3600).U16(9).U16(20).Raw(std::string("\x04mx02", 5)).Raw(kPointerToExample);
    // additional: the A record of mx01, its owner name a pointer to the first exchanger (offset 43)
    w.Raw(std::string("\xC0\x2B", 2)).U16(dns::kTypeA).U16(1).U32(60).U16(4).Raw(std::string("\x7F\x00\x00\x05", 4));
    return w.bytes;
}

void ExpectMalformed(const std::string& message, const char* name)
{
    SCOPED_TRACE(name);
    try {
        dns::ParseResponse(message);
        ADD_FAILURE() << "parsed without an error";
    } catch (const EIdDnsResolverError& error) {
        EXPECT_NE(error.Message().find(L"Malformed DNS answer"), std::wstring::npos) << WideToUtf8(error.Message());
    }
}

}  // namespace

TEST(DnsQuery, WritesOneQuestionOfClassInWithRecursion)
{
    const std::string query = dns::BuildQuery(0xBEEF, "Example.COM.", dns::kTypeMX, true);
    const std::string expected = std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
                                 std::string("\x07" "Example" "\x03" "COM" "\0", 13) + std::string("\x00\x0F\x00\x01", 4);
    EXPECT_EQ(query, expected);
    EXPECT_EQ(dns::BuildQuery(1, "a", dns::kTypeA, false).substr(2, 2), std::string("\0\0", 2));
}

TEST(DnsQuery, RefusesNamesThatDnsCannotCarry)
{
    const std::string longLabel(64, 'a');
    std::string longName;
    for (int i = 0; i < 64; ++i)
        longName += "abc.";  // 256 characters
    for (const std::string& name : {std::string(), std::string("."), std::string("a..b"), std::string(".a"),
                                    longLabel + ".com", longName}) {
        SCOPED_TRACE("name '" + name + "'");
        EXPECT_THROW(dns::BuildQuery(1, name, dns::kTypeA, true), EIdDnsResolverError);
    }
    EXPECT_NO_THROW(dns::BuildQuery(1, std::string(63, 'a') + ".com", dns::kTypeA, true));
}

TEST(DnsResponse, ReadsEverySectionAndFollowsCompression)
{
    const dns::Response response = dns::ParseResponse(TwoMxAnswer());
    EXPECT_EQ(response.id, 0x1234);
    EXPECT_TRUE(response.isResponse);
    EXPECT_EQ(response.responseCode, 0);
    ASSERT_EQ(response.questions.size(), 1u);
    EXPECT_EQ(response.questions[0].name, "example.com");
    ASSERT_EQ(response.records.size(), 3u);

    EXPECT_EQ(response.records[0].section, dns::Section::Answer);
    EXPECT_EQ(response.records[0].name, "example.com");
    EXPECT_EQ(response.records[0].type, dns::kTypeMX);
    EXPECT_EQ(response.records[0].ttl, 3600u);
    EXPECT_EQ(response.records[0].preference, 10);
    EXPECT_EQ(response.records[0].exchange, "mx01.example.com");
    EXPECT_EQ(response.records[1].preference, 20);
    EXPECT_EQ(response.records[1].exchange, "mx02.example.com");

    EXPECT_EQ(response.records[2].section, dns::Section::Additional);
    EXPECT_EQ(response.records[2].type, dns::kTypeA);
    EXPECT_EQ(response.records[2].name, "mx01.example.com");
    EXPECT_EQ(dns::FormatIPv4(response.records[2].address), "127.0.0.5");
    EXPECT_NO_THROW(dns::CheckAnswer(response, 0x1234, "EXAMPLE.com.", dns::kTypeMX));
}

TEST(DnsResponse, ShowsOddLabelBytesEscapedAndKeepsRecordsOfOtherTypes)
{
    Wire w;
    w.Header(7, 0x8180, 1, 2, 0, 0).Raw(kExampleCom).U16(dns::kTypeA).U16(1);
    // A name whose label holds a dot, a blank and a line feed.
    w.Raw(std::string("\x05" "a.b \n" "\0", 7)).U16(dns::kTypeA).U16(1).U32(1).U16(4).Raw(std::string("\1\2\3\4", 4));
    w.Raw(std::string("\0", 1)).U16(16).U16(1).U32(1).U16(3).Raw(std::string("\x02hi", 3));  // TXT at the root
    const dns::Response response = dns::ParseResponse(w.bytes);
    ASSERT_EQ(response.records.size(), 2u);
    EXPECT_EQ(response.records[0].name, "a\\046b\\032\\010");
    EXPECT_EQ(dns::FormatIPv4(response.records[0].address), "1.2.3.4");
    EXPECT_EQ(response.records[1].name, ".");
    EXPECT_EQ(response.records[1].type, 16);
}

TEST(DnsResponse, RefusesMalformedAnswers)
{
    const std::string good = TwoMxAnswer();
    auto header = [](uint16_t qd, uint16_t an) {
        Wire w;
        w.Header(1, 0x8180, qd, an, 0, 0);
        return w;
    };
    ExpectMalformed(good.substr(0, 11), "shorter than a header");
    ExpectMalformed(good.substr(0, good.size() - 1), "last record cut short");
    ExpectMalformed(good.substr(0, 20), "question name cut short");
    ExpectMalformed(header(1, 0).Raw(std::string("\xC0\x0C", 2)).U16(1).U16(1).bytes, "pointer to itself");
    ExpectMalformed(header(1, 0).Raw(std::string("\x01" "a" "\xC0\x0C", 4)).U16(1).U16(1).bytes,
                    "pointer back to the start of its own name");
    ExpectMalformed(header(1, 0).Raw(std::string("\xC0\x20", 2)).U16(1).U16(1).bytes, "pointer forwards");
    ExpectMalformed(header(1, 0).Raw(std::string("\xC0", 1)).bytes, "pointer cut in half");
    ExpectMalformed(header(1, 0).Raw(std::string("\x40\0", 2)).U16(1).U16(1).bytes, "extended label type");
    ExpectMalformed(header(1, 0).Raw(std::string("\x3F", 1) + std::string(10, 'a')).bytes, "label past the end");
    ExpectMalformed(header(0, 0xFFFF).bytes, "counts the message cannot hold");

    std::string longName;
    for (int i = 0; i < 5; ++i)
        longName += std::string("\x3F", 1) + std::string(63, 'a');
    ExpectMalformed(header(1, 0).Raw(longName).Raw(std::string("\0", 1)).U16(1).U16(1).bytes, "name over 255 bytes");

    Wire shortA = header(1, 1);
    shortA.Raw(kExampleCom).U16(1).U16(1).Raw(kPointerToExample).U16(1).U16(1).U32(1).U16(3).Raw("\1\2\3");
    ExpectMalformed(shortA.bytes, "A record of three bytes");
    Wire longData = header(1, 1);
    longData.Raw(kExampleCom).U16(1).U16(1).Raw(kPointerToExample).U16(16).U16(1).U32(1).U16(200).Raw("x");
    ExpectMalformed(longData.bytes, "data length past the end");
    Wire mxOverrun = header(1, 1);
    mxOverrun.Raw(kExampleCom).U16(15).U16(1).Raw(kPointerToExample).U16(15).U16(1).U32(1).U16(3).U16(5)
        .Raw(kPointerToExample);
    ExpectMalformed(mxOverrun.bytes, "MX name longer than its data");
}

TEST(DnsResponse, CheckAnswerRefusesWhatDoesNotAnswerTheQuery)
{
    struct Case {
        const char* name;
        std::string message;
        uint16_t id;
        const char* domain;
        uint16_t type;
        const wchar_t* expected;
    };
    auto withCode = [](uint16_t flags, uint16_t answers) {
        Wire w;
        w.Header(9, flags, 1, answers, 0, 0).Raw(kExampleCom).U16(dns::kTypeA).U16(1);
        if (answers)
            w.Raw(kPointerToExample).U16(1).U16(1).U32(1).U16(4).Raw("\1\2\3\4");
        return w.bytes;
    };
    const Case cases[] = {
        {"another id", TwoMxAnswer(0x1234), 0x4321, "example.com", dns::kTypeMX, L"does not belong"},
        {"another name", TwoMxAnswer(), 0x1234, "example.org", dns::kTypeMX, L"another question"},
        {"another type", TwoMxAnswer(), 0x1234, "example.com", dns::kTypeA, L"another question"},
        {"a query, not a response", withCode(0x0100, 1), 9, "example.com", dns::kTypeA, L"does not belong"},
        {"no such domain", withCode(0x8183, 0), 9, "example.com", dns::kTypeA, L"does not exist"},
        {"refused", withCode(0x8185, 0), 9, "example.com", dns::kTypeA, L"refused"},
        {"unknown code", withCode(0x818B, 0), 9, "example.com", dns::kTypeA, L"error code 11"},
        {"no records", withCode(0x8180, 0), 9, "example.com", dns::kTypeA, L"no records"},
        // Error answers that leave the question out: the server's own error.
        {"refused, no question", Wire().Header(9, 0x8185, 0, 0, 0, 0).bytes, 9, "example.com", dns::kTypeA, L"refused"},
        {"format error, no question", Wire().Header(9, 0x8181, 0, 0, 0, 0).bytes, 9, "example.com", dns::kTypeA,
         L"format error"},
        {"no error and no question", Wire().Header(9, 0x8180, 0, 0, 0, 0).bytes, 9, "example.com", dns::kTypeA,
         L"another question"},
        {"refused, no question, another id", Wire().Header(8, 0x8185, 0, 0, 0, 0).bytes, 9, "example.com",
         dns::kTypeA, L"does not belong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            dns::CheckAnswer(dns::ParseResponse(c.message), c.id, c.domain, c.type);
            ADD_FAILURE() << "accepted";
        } catch (const EIdDnsResolverError& error) {
            EXPECT_NE(error.Message().find(c.expected), std::wstring::npos) << WideToUtf8(error.Message());
        }
    }
}
