#include "rtl/TextFile.h"

#include "rtl/Text.h"

namespace {

bool StartsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

std::u16string Utf16Units(std::string_view bytes, bool bigEndian)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return units;
}

}  // namespace

std::wstring DecodeTextFile(std::string_view bytes, std::wstring (*decodeDefault)(std::string_view))
{
    if (StartsWith(bytes, "\xEF\xBB\xBF"))
        return Utf8ToWide(bytes.substr(3));
    if (StartsWith(bytes, "\xFF\xFE"))
        return Utf16ToWide(Utf16Units(bytes.substr(2), false));
    if (StartsWith(bytes, "\xFE\xFF"))
        return Utf16ToWide(Utf16Units(bytes.substr(2), true));
    return decodeDefault(bytes);
}

std::vector<std::wstring> SplitLines(std::wstring_view text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == L'\r' && start < text.size() && text[start] == L'\n')
            ++start;
    }
    return lines;
}
