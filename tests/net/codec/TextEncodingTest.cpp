// The connection's encodings: UTF-8 both ways, and the default, ASCII,
// where anything outside it becomes a question mark.
#include "net/codec/TextEncoding.h"

#include <gtest/gtest.h>

TEST(TextEncoding, Utf8RoundTripsAndAsciiMarksWhatItCannotCarry)
{
    EXPECT_EQ(EncodeText(L"chinese中文", IndyTextEncoding_UTF8()), "chinese\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(DecodeText("Welcome\xE6\xAD\xA1\xE8\xBF\x8E", IndyTextEncoding_UTF8()), L"Welcome歡迎");
    EXPECT_EQ(EncodeText(L"Attention! Server going to shutdown!", TIdTextEncoding::Default),
              "Attention! Server going to shutdown!");
    EXPECT_EQ(EncodeText(L"a中b", TIdTextEncoding::Default), "a?b");
    EXPECT_EQ(DecodeText("a\xE4\xB8\xAD" "b", TIdTextEncoding::Default), L"a???b");
}
