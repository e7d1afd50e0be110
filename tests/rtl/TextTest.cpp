#include "rtl/Exception.h"
#include "rtl/Text.h"

#include <gtest/gtest.h>

TEST(Utf8, RoundTripsChineseAndAstralText)
{
    const std::wstring text = L"恭喜，檔案都還在！ D:\\\\報告.docx \U0001F512";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(WideToUtf8(L"中"), "\xE4\xB8\xAD");
}

TEST(Utf8, WholeLengthHoldsBackOnlyASequenceCutShort)
{
    struct Case {
        const char* name;
        std::string bytes;
        size_t whole;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII", "ehlo", 4},
        {"whole three-byte character", "a\xE4\xB8\xAD", 4},
        {"lead byte alone", "a\xE4", 1},
        {"one of two continuations", "a\xE4\xB8", 1},
        {"four-byte cut after three", "\xF0\x9F\x94", 0},
        {"whole four-byte character", "\xF0\x9F\x94\x92", 4},
        {"stray continuations are passed on", "\x80\x80\x80\x80", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8WholeLength(c.bytes), c.whole);
    }
}

TEST(Utf8, BadBytesBecomeReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {"lone continuation", "a\x80" "b", L"a\uFFFDb"},
        {"truncated sequence at end", "a\xE4\xB8", L"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD"},
        {"surrogate encoded", "\xED\xA0\x80", L"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.bytes), c.expected);
    }
}

TEST(IntConversion, IntToStrCoversTheWholeRange)
{
    EXPECT_EQ(IntToStr(0), L"0");
    EXPECT_EQ(IntToStr(5368709120LL), L"5368709120");  // a 5 GiB file
    EXPECT_EQ(IntToStr(-42), L"-42");
    EXPECT_EQ(IntToStr(INT64_MIN), L"-9223372036854775808");
}

TEST(IntConversion, StrToIntAcceptsIntegersAndRejectsTheRest)
{
    struct Good {
        const wchar_t* text;
        int value;
    } good[] = {{L"51688", 51688}, {L"  7", 7}, {L"-1", -1}, {L"+3", 3}, {L"$1F", 31}, {L"0x10", 16},
                {L"2147483647", 2147483647}, {L"-2147483648", INT32_MIN}};
    for (const Good& g : good) {
        SCOPED_TRACE(testing::Message() << "text " << WideToUtf8(g.text));
        EXPECT_EQ(StrToInt(g.text), g.value);
    }
    for (const wchar_t* bad : {L"", L" ", L"12a", L"1 ", L"2147483648", L"-2147483649", L"$", L"--1", L"99999999999"}) {
        SCOPED_TRACE(testing::Message() << "text '" << WideToUtf8(bad) << "'");
        try {
            StrToInt(bad);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), L"'" + std::wstring(bad) + L"' is not a valid integer value");
        }
    }
}

TEST(Substrings, PosAndCopyCountFromOne)
{
    EXPECT_EQ(Pos(L"green", L"<font color=green>"), 13);
    EXPECT_EQ(Pos(L"green", L"GREEN Green"), 0) << "case-sensitive";
    EXPECT_EQ(Pos(L"", L"abc"), 0);
    EXPECT_EQ(Pos(L"a", L"abca"), 1) << "the first one";
    struct Case {
        const char* name;
        int index, count;
        std::wstring expected;
    } cases[] = {
        {"middle", 2, 3, L"bcd"},
        {"count past the end stops there", 4, 99, L"def"},
        {"last character", 6, 1, L"f"},
        {"index past the end", 7, 1, L""},
        {"count zero", 1, 0, L""},
        {"count negative", 3, -5, L""},
        {"index below one counts as one", -2, 2, L"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Copy(L"abcdef", c.index, c.count), c.expected);
    }
}
