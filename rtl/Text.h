// Text helpers with no tie to Windows: the one pair of UTF-8 conversions
// (UTF-8 only ever travels on the wire) and the integer conversions.
#pragma once

#include <string>
#include <string_view>

// A malformed sequence becomes one U+FFFD; the result is never longer than
// the input allows, so no outside length is trusted.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

std::wstring IntToStr(long long value);

// Decimal, with an optional sign and leading blanks, or hexadecimal after
// "$" or "0x". Anything else, or a value outside 32 bits, raises EConvertError.
int StrToInt(const std::wstring& text);
