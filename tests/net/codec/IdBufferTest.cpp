// The receive buffer: lines end at LF with an optional CR before it, may
// arrive in pieces, are bounded, and counted reads take exactly what is
// asked for.
#include "net/codec/IdBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the pieces one after another and takes out every whole line.
std::vector<std::string> LinesOf(const std::vector<std::string>& pieces, TIdBuffer& buffer)
{
    std::vector<std::string> lines;
    for (const std::string& piece : pieces) {
        buffer.Write(piece);
        std::string line;
        while (buffer.ExtractLine(line) == LineResult::Complete)
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(IdBuffer, CutsLinesAtLineFeedWithOrWithoutCarriageReturn)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        size_t left;
    } cases[] = {
        {"CR LF", {"ehlo localhost\r\n"}, {"ehlo localhost"}, 0},
        {"LF alone", {"ehlo localhost\n"}, {"ehlo localhost"}, 0},
        {"empty line", {"\r\n", "\n"}, {"", ""}, 0},
        {"CR inside a line stays", {"a\rb\r\r\n"}, {"a\rb\r"}, 0},
        {"two lines in one piece", {"one\r\ntwo\nthr"}, {"one", "two"}, 3},
        {"line in pieces, CR LF split", {"中", "文\r", "\n"}, {"中文"}, 0},
        {"no end yet", {"partial"}, {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIdBuffer buffer;
        EXPECT_EQ(LinesOf(c.pieces, buffer), c.lines);
        EXPECT_EQ(buffer.Size(), c.left);
    }
}

TEST(IdBuffer, LineOverTheBoundIsRefusedWhetherEndedOrNot)
{
    const std::string atBound(kMaxLineBytes, 'x');
    std::string line;

    TIdBuffer fits;
    fits.Write(atBound + "\r");  // the CR may still be the line's end
    EXPECT_EQ(fits.ExtractLine(line), LineResult::Incomplete);
    fits.Write("\n");
    ASSERT_EQ(fits.ExtractLine(line), LineResult::Complete);
    EXPECT_EQ(line.size(), kMaxLineBytes);

    TIdBuffer endless;
    endless.Write(atBound);
    EXPECT_EQ(endless.ExtractLine(line), LineResult::Incomplete);
    endless.Write("y");
    EXPECT_EQ(endless.ExtractLine(line), LineResult::TooLong);
    EXPECT_EQ(endless.Size(), kMaxLineBytes + 1) << "nothing is taken";

    TIdBuffer ended;
    ended.Write(atBound + "y\r\nnext\r\n");
    EXPECT_EQ(ended.ExtractLine(line), LineResult::TooLong);
}

TEST(IdBuffer, ExtractTakesExactlyTheCountAndLinesGoOnAfterIt)
{
    TIdBuffer buffer;
    buffer.Write("chinese中文127.0.0.1連線\r\nWelcome");
    EXPECT_EQ(buffer.Extract(0), "");
    EXPECT_EQ(buffer.Extract(7), "chinese");
    std::string line;
    ASSERT_EQ(buffer.ExtractLine(line), LineResult::Complete);
    EXPECT_EQ(line, "中文127.0.0.1連線");
    EXPECT_EQ(buffer.Extract(100), "Welcome") << "more than is held gives what is held";
    EXPECT_EQ(buffer.Size(), 0u);

    buffer.Write("中\xE6\x96");  // the second character cut by the network
    EXPECT_EQ(buffer.Utf8WholeSize(), 3u);
    buffer.Write("\x87");
    EXPECT_EQ(buffer.Utf8WholeSize(), 6u);
}
