#include "net/codec/TextEncoding.h"

#include "rtl/Text.h"

#include <type_traits>

namespace {

// Copies the ASCII characters; each other one becomes a question mark.
template <class To, class From>
To AsciiOnly(From text)
{
    To out;
    out.reserve(text.size());
    for (const auto c : text) {
        const auto code = static_cast<std::make_unsigned_t<decltype(c)>>(c);
        out.push_back(code < 0x80 ? static_cast<typename To::value_type>(code) : '?');
    }
    return out;
}

}  // namespace

std::string EncodeText(std::wstring_view text, TIdTextEncoding encoding)
{
    return encoding == TIdTextEncoding::UTF8 ? WideToUtf8(text) : AsciiOnly<std::string>(text);
}

std::wstring DecodeText(std::string_view bytes, TIdTextEncoding encoding)
{
    return encoding == TIdTextEncoding::UTF8 ? Utf8ToWide(bytes) : AsciiOnly<std::wstring>(bytes);
}
