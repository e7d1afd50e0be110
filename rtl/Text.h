// Text helpers with no tie to Windows: the one pair of UTF-8 conversions
// (UTF-8 only ever travels on the wire), the integer conversions and the
// runtime's 1-based substring functions.
#pragma once

#include <string>
#include <string_view>

// A malformed sequence becomes one U+FFFD; the result is never longer than
// the input allows, so no outside length is trusted.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// UTF-16 code units as wide text: where wchar_t is UTF-16 they pass as
// they are; elsewhere pairs join and a lone half becomes U+FFFD.
std::wstring Utf16ToWide(std::u16string_view utf16);

// How many of the bytes can be decoded now: all but a last sequence that is
// cut short and that the bytes still to come may complete (3 at most), so
// that text arriving in pieces is not broken inside a character.
size_t Utf8WholeLength(std::string_view utf8);

std::wstring IntToStr(long long value);

// Decimal, with an optional sign and leading blanks, or hexadecimal after
// "$" or "0x". Anything else, or a value outside 32 bits, raises EConvertError.
int StrToInt(const std::wstring& text);

// The 1-based position of the first `needle` in `text`, 0 when there is
// none (and for an empty needle). Case-sensitive.
int Pos(std::wstring_view needle, std::wstring_view text);
// Up to `count` characters of `text` from the 1-based position `index`:
// empty when the count is below 1 or the index lies past the end; an index
// below 1 counts as 1, and a count running past the end stops there.
std::wstring Copy(std::wstring_view text, int index, int count);
