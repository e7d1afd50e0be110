// Decoding a text file's bytes and cutting the text into lines, as the
// string list reads a file.
#include "rtl/Text.h"
#include "rtl/TextFile.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the system's default code page: marks what it was given.
std::wstring DefaultCodePage(std::string_view bytes)
{
    std::wstring text = L"ansi:";
    for (const char byte : bytes)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    return text;
}

}  // namespace

TEST(TextFile, ByteOrderMarkChoosesTheEncoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" "IP\xEF\xBC\x9A" "1", L"IP：1"},
        {"UTF-16 LE mark", std::string("\xFF\xFE" "I\0P\0\x1A\xFF", 8), L"IP："},
        {"UTF-16 BE mark", std::string("\xFE\xFF\0I\0P\xFF\x1A", 8), L"IP："},
        {"UTF-16 LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x12\xDD", 6), L"\U0001F512"},
        {"UTF-16 odd last byte dropped", std::string("\xFF\xFE" "a\0b", 5), L"a"},
        {"no mark: default code page", "plain \xA7\xDA", L"ansi:plain \xA7\xDA"},
        {"UTF-8 without a mark is not guessed", "\xEF\xBC\x9A", L"ansi:\xEF\xBC\x9A"},
        {"empty file", "", L"ansi:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeTextFile(c.bytes, DefaultCodePage), c.expected);
    }
}

TEST(TextFile, LinesEndAtCrLfOrCrLf)
{
    using Lines = std::vector<std::wstring>;
    struct Case {
        const char* name;
        std::wstring text;
        Lines expected;
    } cases[] = {
        {"each kind of end", L"a\r\nb\nc\rd", {L"a", L"b", L"c", L"d"}},
        {"end after the last line adds nothing", L"a\r\n", {L"a"}},
        {"empty lines count", L"\n\r\n\r", {L"", L"", L""}},
        {"LF CR is two ends", L"a\n\rb", {L"a", L"", L"b"}},
        {"empty text", L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitLines(c.text), c.expected);
    }
}
