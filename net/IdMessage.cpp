#include "net/IdMessage.h"

#include "rtl/Text.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

UINT CodePageOf(const std::string& charset)
{
    std::string name = charset;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (name == "big5")
        return 950;
    if (name == "utf-8")
        return CP_UTF8;
    if (name == "us-ascii")
        return 20127;
    throw Exception(L"Unsupported character set: " + Utf8ToWide(charset));
}

std::string ToCodePage(UINT codePage, std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0)
        throw EOSError(L"The text cannot be converted to the message's character set", GetLastError());
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

MailDate LocalMailDate()
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    TIME_ZONE_INFORMATION zone;
    const DWORD kind = GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias;  // minutes west of UTC
    if (kind == TIME_ZONE_ID_DAYLIGHT)
        bias += zone.DaylightBias;
    else if (kind == TIME_ZONE_ID_STANDARD)
        bias += zone.StandardBias;
    return {local.wYear, local.wMonth, local.wDay, local.wDayOfWeek, local.wHour, local.wMinute, local.wSecond,
            static_cast<int>(-bias)};
}

// Unique within the process by its counter, and across processes and runs
// by the process id and the clock.
std::string NewMessageId(const MailAddress& from)
{
    static std::atomic<unsigned> counter{0};
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    char text[96];
    std::snprintf(text, sizeof text, "%08lX%08lX.%lX.%X", now.dwHighDateTime, now.dwLowDateTime,
                  GetCurrentProcessId(), ++counter);
    const std::wstring domain = from.Domain();
    std::string id = "<";
    id += text;
    id += '@';
    id += domain.empty() ? std::string("wardkeep.invalid") : WideToUtf8(domain);
    id += '>';
    return id;
}

}  // namespace

std::wstring TIdMessageBody::Text() const
{
    std::wstring text;
    for (const std::wstring& entry : entries_) {
        text += entry;
        if (entry.empty() || (entry.back() != L'\n' && entry.back() != L'\r'))
            text += L"\r\n";
    }
    return text;
}

CharsetEncoder EncoderFor(const std::string& charset)
{
    const UINT codePage = CodePageOf(charset);
    return [codePage](std::wstring_view text) { return ToCodePage(codePage, text); };
}

std::string TIdMessage::Encode() const
{
    MailContent mail;
    mail.from = From.Address();
    mail.to = Recipients.Items();
    mail.subject = Subject;
    mail.body = Body.Text();
    mail.charset = CharSet;
    mail.date = LocalMailDate();
    mail.messageId = NewMessageId(mail.from);
    return ComposeMessage(mail, EncoderFor(CharSet));
}
