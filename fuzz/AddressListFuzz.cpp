// Any text as a recipient list: every address that comes out could go into
// an SMTP command as it is, or the parser raises its own error.
#include "net/codec/AddressList.h"
#include "net/codec/Mime.h"

#include "rtl/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        for (const MailAddress& address : ParseAddressList(text)) {
            for (wchar_t c : address.address)
                if (c <= L' ' || c >= 0x7F || c == L'<' || c == L'>')
                    std::abort();
            const std::string header = EncodeHeaderText(address.name, "utf-8", [](std::wstring_view t) {
                return WideToUtf8(t);
            });
            // A line break only ever folds the header: CR LF and a blank.
            for (size_t i = 0; i < header.size(); ++i)
                if ((header[i] == '\r' && header.compare(i, 3, "\r\n ") != 0) ||
                    (header[i] == '\n' && (i == 0 || header[i - 1] != '\r')))
                    std::abort();
        }
    } catch (const EIdEmailParseError&) {
    }
    return 0;
}
