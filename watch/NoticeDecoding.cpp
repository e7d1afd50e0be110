#include "watch/NoticeDecoding.h"

#include <cstring>

namespace {

std::uint32_t ReadField(const unsigned char* at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof(value));  // the system's own byte order, as the records are written
    return value;
}

}  // namespace

std::vector<std::wstring> DecodeNoticeNames(const void* buffer, std::size_t bytes)
{
    std::vector<std::wstring> names;
    const auto* const begin = static_cast<const unsigned char*>(buffer);
    std::size_t offset = 0;
    while (buffer != nullptr && bytes >= notice::kNameOffset && offset <= bytes - notice::kNameOffset) {
        const unsigned char* record = begin + offset;
        const std::uint32_t next = ReadField(record);
        const std::uint32_t nameBytes = ReadField(record + 8);
        if (nameBytes > bytes - offset - notice::kNameOffset)
            break;
        std::wstring name(nameBytes / sizeof(char16_t), L'\0');
        for (std::size_t i = 0; i < name.size(); ++i) {
            char16_t unit = 0;
            std::memcpy(&unit, record + notice::kNameOffset + i * sizeof(char16_t), sizeof(unit));
            name[i] = static_cast<wchar_t>(unit);
        }
        names.push_back(std::move(name));
        if (next == 0 || next > bytes - offset)
            break;
        offset += next;
    }
    return names;
}

ReadCompletion KindOfCompletion(std::uint32_t error, std::uint32_t bytes)
{
    if (error == notice::kSuccess)
        return bytes == 0 ? ReadCompletion::Overflow : ReadCompletion::Names;
    if (error == notice::kNotifyEnumDir)
        return ReadCompletion::Overflow;
    return ReadCompletion::Failed;
}
