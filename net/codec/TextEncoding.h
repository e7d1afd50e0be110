// The text encodings of a connection: UTF-8, or the default, which is
// plain ASCII (a character outside it goes out as '?', a byte outside it
// comes in as '?').
#pragma once

#include <string>
#include <string_view>

enum class TIdTextEncoding { Default, UTF8 };

constexpr TIdTextEncoding IndyTextEncoding_UTF8() { return TIdTextEncoding::UTF8; }

std::string EncodeText(std::wstring_view text, TIdTextEncoding encoding);
std::wstring DecodeText(std::string_view bytes, TIdTextEncoding encoding);
