#include "rtl/StringList.h"

#include "rtl/FileStream.h"
#include "rtl/TextFile.h"

#include <windows.h>

#include <algorithm>

namespace {

// Text in the system's default code page (CP_ACP).
std::wstring DecodeDefaultCodePage(std::string_view bytes)
{
    if (bytes.empty())
        return std::wstring();
    const int size = static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), length);
    return text;
}

}  // namespace

void TStringList::LoadFromFile(const std::wstring& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    std::string bytes;
    char buffer[65536];
    while (const size_t read = stream.Read(buffer, sizeof(buffer)))
        bytes.append(buffer, read);
    lines_ = SplitLines(DecodeTextFile(bytes, DecodeDefaultCodePage));
}
