// Address lists as users type them into the recipient box.
#include "net/codec/AddressList.h"

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Expected {
    std::wstring name;
    std::wstring address;
};

}  // namespace

TEST(AddressList, ReadsTheUsualHeaderForms)
{
    const struct {
        const wchar_t* text;
        std::vector<Expected> expected;
    } cases[] = {
        {L"a@example.test", {{L"", L"a@example.test"}}},
        {L" a@example.test , b@example.org", {{L"", L"a@example.test"}, {L"", L"b@example.org"}}},
        {L"a@example.test;b@example.org;", {{L"", L"a@example.test"}, {L"", L"b@example.org"}}},
        {L"王小明 <wang@example.test>", {{L"王小明", L"wang@example.test"}}},
        {L"\"Lee, Ann\" <ann@example.test>, Bob <bob@example.test>",
         {{L"Lee, Ann", L"ann@example.test"}, {L"Bob", L"bob@example.test"}}},
        {L"\"say \\\"hi\\\"\" <q@example.test>", {{L"say \"hi\"", L"q@example.test"}}},
        {L"<bare@example.test>", {{L"", L"bare@example.test"}}},
        {L"", {}},
        {L" ; , ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        const std::vector<MailAddress> got = ParseAddressList(c.text);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.expected[i].name);
            EXPECT_EQ(got[i].address, c.expected[i].address);
        }
    }
}

TEST(AddressList, RefusesWhatCouldNotTravelInACommand)
{
    for (const wchar_t* text : {L"a@example.test\r\nRSET", L"a b@example.test", L"Ann <a@example.test",
                                L"\"Ann <a@example.test>", L"Ann <a@example.test> trailing", L"Ann <a>b@example.test>",
                                L"使用者@example.test", L"Ann <a@b c>"}) {
        SCOPED_TRACE(WideToUtf8(text));
        EXPECT_THROW(ParseAddressList(text), EIdEmailParseError);
    }
}

TEST(AddressList, OneAddressAndItsDomain)
{
    const MailAddress sender = ParseAddress(L"  Wardkeep <monitor@Example.Test>  ");
    EXPECT_EQ(sender.name, L"Wardkeep");
    EXPECT_EQ(sender.Domain(), L"Example.Test");
    EXPECT_EQ(ParseAddress(L"").address, L"");
    EXPECT_EQ(ParseAddress(L"nobody").Domain(), L"");
    // A line break in a display name becomes a blank: it cannot start a header.
    EXPECT_EQ(ParseAddress(L"\"a\r\nBcc: x\" <a@example.test>").name, L"a  Bcc: x");
}
