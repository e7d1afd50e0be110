#include "net/codec/AddressList.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view Trim(std::wstring_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::wstring CheckedAddress(std::wstring_view text)
{
    for (wchar_t c : text) {
        if (c <= L' ' || c >= 0x7F || c == L'<' || c == L'>' || c == L'"' || c == L',' || c == L';')
            throw EIdEmailParseError(L"Invalid e-mail address: " + std::wstring(text));
    }
    return std::wstring(text);
}

// Splits the text at separators that stand outside quotes and brackets.
std::vector<std::wstring_view> SplitList(std::wstring_view text)
{
    std::vector<std::wstring_view> items;
    bool quoted = false;
    bool bracketed = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (quoted) {
            if (c == L'\\')
                ++i;
            else if (c == L'"')
                quoted = false;
        } else if (c == L'"') {
            quoted = true;
        } else if (c == L'<') {
            bracketed = true;
        } else if (c == L'>') {
            bracketed = false;
        } else if ((c == L',' || c == L';') && !bracketed) {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    items.push_back(text.substr(start));
    return items;
}

}  // namespace

std::wstring MailAddress::Domain() const
{
    const size_t at = address.rfind(L'@');
    return at == std::wstring::npos ? std::wstring() : address.substr(at + 1);
}

MailAddress ParseAddress(std::wstring_view text)
{
    text = Trim(text);
    MailAddress result;
    std::wstring name;
    size_t i = 0;
    // The display name: plain words and quoted strings, up to the "<".
    bool sawBracket = false;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    throw EIdEmailParseError(L"Unclosed quote in e-mail address: " + std::wstring(text));
                if (text[i] == L'"')
                    break;
                if (text[i] == L'\\' && i + 1 < text.size())
                    ++i;
                name.push_back(text[i]);
            }
        } else if (c == L'<') {
            sawBracket = true;
            break;
        } else {
            name.push_back(c);
        }
    }
    if (!sawBracket) {
        // No brackets: the whole text is the address itself.
        result.address = CheckedAddress(text);
        return result;
    }
    const size_t close = text.find(L'>', i);
    if (close == std::wstring_view::npos)
        throw EIdEmailParseError(L"Unclosed bracket in e-mail address: " + std::wstring(text));
    if (!Trim(text.substr(close + 1)).empty())
        throw EIdEmailParseError(L"Text after the e-mail address: " + std::wstring(text));
    result.address = CheckedAddress(Trim(text.substr(i + 1, close - i - 1)));
    result.name = std::wstring(Trim(name));
    for (wchar_t& c : result.name)
        if (c < L' ')  // a display name never carries a line break into a header
            c = L' ';
    return result;
}

std::vector<MailAddress> ParseAddressList(std::wstring_view text)
{
    std::vector<MailAddress> addresses;
    for (std::wstring_view item : SplitList(text)) {
        if (Trim(item).empty())
            continue;
        addresses.push_back(ParseAddress(item));
    }
    return addresses;
}
