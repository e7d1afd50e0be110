// The saved page as the address reader takes it: any bytes, decoded by
// their byte-order mark (or as Latin-1 standing in for the default code
// page), cut into lines, and searched for "green". One log line per line
// that holds "green", each no longer than its line.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::wstring> lines = SplitLines(DecodeTextFile(bytes, Latin1));
    size_t greenLines = 0;
    for (const std::wstring& line : lines) {
        Check(line.find_first_of(L"\r\n") == std::wstring::npos);
        if (line.find(L"green") != std::wstring::npos)
            ++greenLines;
    }
    const std::vector<std::wstring> logged = MyIpLogLines(lines);
    Check(logged.size() == greenLines);
    const std::wstring prefix = L"我的IP：";
    for (const std::wstring& line : logged)
        Check(line.compare(0, prefix.size(), prefix) == 0);
    return 0;
}
