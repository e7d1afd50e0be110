// The saved page as the address reader takes it: any bytes, decoded by
// their byte-order mark (or as Latin-1 standing in for the default code
// page), cut into lines, and searched for "green". One log line per line
// that holds "green", in order, each "我的IP：" and a piece of its line that
// starts after "green"; and on a line marked as the site marks it (the
// colour as an unquoted attribute, then the address, then the closing font
// tag) the piece is the address exactly, whatever stands around it.
#include "net/codec/MyIpPage.h"
#include "rtl/TextFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::wstring Latin1(std::string_view bytes)
{
    std::wstring text;
    for (const char byte : bytes)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    return text;
}

// The text with neither "green" nor "</fon" left in it, nor a line end.
std::wstring Unmarked(std::wstring text)
{
    for (wchar_t& c : text)
        if (c == L'g' || c == L'<' || c == L'\r' || c == L'\n')
            c = L'_';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::wstring> lines = SplitLines(DecodeTextFile(bytes, Latin1));
    const std::wstring prefix = L"我的IP：";
    const std::vector<std::wstring> logged = MyIpLogLines(lines);
    size_t next = 0;
    for (const std::wstring& line : lines) {
        Check(line.find_first_of(L"\r\n") == std::wstring::npos);
        const size_t green = line.find(L"green");
        if (green == std::wstring::npos)
            continue;
        Check(next < logged.size());
        const std::wstring& log = logged[next++];
        Check(log.compare(0, prefix.size(), prefix) == 0);
        const std::wstring piece = log.substr(prefix.size());
        Check(piece.empty() || line.compare(green + 6, piece.size(), piece) == 0);
    }
    Check(next == logged.size());

    // The first three lines as what stands before the address, the address
    // and what follows it, on a line as the site writes it.
    const auto part = [&](size_t index) { return index < lines.size() ? Unmarked(lines[index]) : std::wstring(); };
    const std::wstring address = part(1);
    const std::wstring marked = part(0) + L"<td><font color=green>" + address + L"</font></td>" + part(2);
    Check(MyIpLogLines({marked}) == std::vector<std::wstring>{prefix + address});
    return 0;
}
