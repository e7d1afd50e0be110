// Replies as servers send them, in one piece or cut anywhere, and the
// forms of DATA and of the AUTH feature.
#include "net/codec/SmtpProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers the SMTP client's text handling: reading replies, finding AUTH LOGIN among the features,
// preparing message data and choosing the greeting name. Bytes go into SmtpReplyReader through
// Feed, which also rejects malformed input, and whole replies come out through Next. ReadAll
// empties the reader between feeds, so a test sees exactly what was ready at that point. The other
// functions keep no state and are checked from tables.
std::vector<SmtpReply> ReadAll(SmtpReplyReader& reader)
{
    std::vector<SmtpReply> replies;
    // Next gives an empty optional when no whole reply is waiting, which ends the loop.
    while (auto reply = reader.Next())
        replies.push_back(*reply);
    return replies;
}

}  // namespace

TEST(SmtpReplyReader, ReadsRepliesOfSeveralLinesWhereverTheyAreCut)
{
    const std::string stream =
        "220 mail.example.test ESMTP\r\n"
        "250-mail.example.test greets you\r\n250-8BITMIME\r\n250-AUTH PLAIN LOGIN\r\n250 HELP\r\n"
        "354\n"  // a bare code, and a bare line feed
        "535 5.7.8 Authentication credentials invalid\r\n";
    // Every place a read can end, including inside the CR LF pair.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        SmtpReplyReader reader;
        reader.Feed(std::string_view(stream).substr(0, cut));
        // Replies are taken out before the rest is fed, so a reply split by the cut has to survive
        // a call to Next that finds it unfinished.
        std::vector<SmtpReply> replies = ReadAll(reader);
        reader.Feed(std::string_view(stream).substr(cut));
        for (SmtpReply& reply : ReadAll(reader))
            replies.push_back(reply);
        // Stops the test on a wrong count, because the checks below index the replies.
        ASSERT_EQ(replies.size(), 4u);
        EXPECT_EQ(replies[0].code, 220);
        EXPECT_EQ(replies[1].code, 250);
        EXPECT_EQ(replies[1].lines, (std::vector<std::string>{"mail.example.test greets you", "8BITMIME",
                                                              "AUTH PLAIN LOGIN", "HELP"}));
        EXPECT_EQ(replies[2].code, 354);
        // A bare code still counts as one line, with empty text.
        EXPECT_EQ(replies[2].lines, std::vector<std::string>{""});
        EXPECT_EQ(replies[3].Text(), "535 5.7.8 Authentication credentials invalid");
        EXPECT_FALSE(reader.Pending());
    }
}

TEST(SmtpReplyReader, HoldsAReplyUntilItsLastLine)
{
    SmtpReplyReader reader;
    reader.Feed("250-first\r\n250-second\r\n");
    EXPECT_FALSE(reader.Next());
    // Both lines fed so far are whole, yet the reply counts as pending because the hyphen after
    // 250 promises another line.
    EXPECT_TRUE(reader.Pending());
    reader.Feed("250 last\r\n");
    const auto reply = reader.Next();
    ASSERT_TRUE(reply);
    // Text puts the code back on every line, with a hyphen on all but the last, and adds no final
    // line end.
    EXPECT_EQ(reply->Text(), "250 first\r\n250 second\r\n250 last");
}

TEST(SmtpReplyReader, RefusesWhatIsNotAReply)
{
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"no code", "hello\r\n"},
        {"two digits", "25 ok\r\n"},
        {"wrong separator", "250_ok\r\n"},
        {"code changes", "250-one\r\n251 two\r\n"},
        {"endless line", std::string(SmtpReplyReader::kMaxLine + 1, '2')},
        {"endless line with an end", "250 " + std::string(SmtpReplyReader::kMaxLine, 'x') + "\r\n"},
        {"endless reply", [] {
             std::string s;
             // The <= sends one line more than kMaxLines, each announcing another, so the bound
             // must act before a last line is seen.
             for (size_t i = 0; i <= SmtpReplyReader::kMaxLines; ++i)
                 s += "250-x\r\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpReplyReader reader;
        // The error comes from Feed itself, without a call to Next. The endless line without an
        // end shows that the length is checked before any line feed arrives.
        EXPECT_THROW(reader.Feed(c.stream), EIdReplyRFCError);
    }
}

TEST(SmtpFeatures, FindsTheLoginMethodOfAuth)
{
    const struct {
        // The first entry is the greeting text and is not searched, which is why most cases begin
        // with "hi". LOGIN must be a whole word, so LOGINX doesn't count.
        std::vector<std::string> lines;
        bool login;
    } cases[] = {
        {{"hi", "AUTH LOGIN"}, true},
        {{"hi", "auth plain login cram-md5"}, true},
        {{"hi", "AUTH=LOGIN"}, true},
        {{"hi", "AUTH PLAIN"}, false},
        {{"hi", "AUTH PLAIN LOGINX"}, false},
        {{"AUTH LOGIN"}, false},  // the greeting line is no feature
        {{"hi", "XAUTH LOGIN"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        EXPECT_EQ(OffersAuthLogin(SmtpReply{250, c.lines}), c.login);
    }
}

TEST(SmtpData, StuffsDotsAndEndsEveryLineInCrLf)
{
    const struct {
        const char* name;
        std::string message;
        // A dot that starts a line is doubled, one inside a line is not, and a closing dot line
        // follows. So ".", "..x" and "mid.dle" become "..", "...x" and "mid.dle". Bare CR or LF
        // turns into CR LF first, so a dot after one is doubled as well.
        std::string data;
    } cases[] = {
        {"empty", "", ".\r\n"},
        {"plain", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"no final line end", "a", "a\r\n.\r\n"},
        {"dot lines", ".\r\n..x\r\nmid.dle\r\n.", "..\r\n...x\r\nmid.dle\r\n..\r\n.\r\n"},
        {"bare line ends", "a\nb\rc\r\n", "a\r\nb\r\nc\r\n.\r\n"},
        {"dot after a bare line feed", "a\n.", "a\r\n..\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DotStuff(c.message), c.data);
    }
}

TEST(SmtpGreetingName, FullyQualifiedWhenDottedElseTheAddressLiteral)
{
    const struct {
        // One trailing dot is removed before the name is judged, so "." leaves nothing and falls
        // back to the address. Blanks and bytes outside ASCII also cause the fallback.
        const char* fullyQualified;
        const char* ownAddress;
        // An address used as the name goes in brackets, and an IPv6 address gets the IPv6: tag in
        // front.
        const char* expected;
    } cases[] = {
        {"desk-7.office.example.test", "192.0.2.7", "desk-7.office.example.test"},
        {"desk-7.office.example.test.", "192.0.2.7", "desk-7.office.example.test"},
        {"DESK7", "192.0.2.7", "[192.0.2.7]"},  // a bare computer name
        {"", "127.0.0.1", "[127.0.0.1]"},
        {".", "127.0.0.1", "[127.0.0.1]"},
        {"desk 7.example.test", "127.0.0.1", "[127.0.0.1]"},  // could not travel in the command
        {"desk\xE4.example.test", "127.0.0.1", "[127.0.0.1]"},
        {"desk7", "2001:db8::7", "[IPv6:2001:db8::7]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fullyQualified);
        EXPECT_EQ(GreetingName(c.fullyQualified, c.ownAddress), c.expected);
    }
}
